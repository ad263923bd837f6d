/*
 * Checks how the host layer places Mac paths under the root folder named by NORVANE_ROOT, takes
 * that root off again, and reads the home folder from HOME. The tests change these variables
 * between calls, so each call has to see the current value.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "MacTree.h"
#include "host/MacRoot.h"

struct RootCase {
  const char* root;
  const char* hostPath;
  const char* relative;
};

TEST(MacRoot, FormsMacPathsUnderTheRootAndTakesItOff) {
  // The root must match whole path components: "/tmp/mac" is no prefix of "/tmp/machine". Paths
  // outside the root come back unchanged, and the root itself becomes "/".
  const RootCase cases[] = {
      {"/", "/Applications/A.app", "/Applications/A.app"},
      {"/tmp/mac", "/tmp/mac/Applications/A.app", "/Applications/A.app"},
      {"/tmp/mac/", "/tmp/mac/usr/local/bin/x", "/usr/local/bin/x"},
      {"/tmp/mac", "/tmp/mac", "/"},
      {"/tmp/mac", "/tmp/machine/Applications", "/tmp/machine/Applications"},
      {"/tmp/mac", "/home/u/Applications/B.app", "/home/u/Applications/B.app"},
  };
  for (const auto& c : cases) {
    setenv("NORVANE_ROOT", c.root, 1);
    EXPECT_EQ(host::rootRelative(c.hostPath), c.relative) << c.root << " " << c.hostPath;
  }
  setenv("NORVANE_ROOT", "/tmp/mac/", 1);
  EXPECT_EQ(host::macPath("/Library/Receipts"), "/tmp/mac/Library/Receipts");
  unsetenv("NORVANE_ROOT");
  EXPECT_EQ(host::macPath("/Library/Receipts"), "/Library/Receipts");
}

TEST(MacRoot, TheHomeFolderEndsWithoutASlash) {
  const MacTree restoresHome;
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u", "/home/u"},
      {"/home/u/", "/home/u"},
      {"/home/u//", "/home/u"},
      {"/", "/"},
  };
  for (const auto& [set, folder] : cases) {
    setenv("HOME", set, 1);
    EXPECT_EQ(host::homeFolder(), folder) << set;
  }
}
