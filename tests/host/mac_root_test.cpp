/*
 * Runs the host path functions over tables of paths, with NORVANE_ROOT and HOME set to made-up
 * folders. The functions follow the variables as they stand at each call, so a test sets them
 * first and calls after. Both variables belong to the whole process, so what one test leaves set
 * would reach the next. The tables use EXPECT, which lets a test with a failing case still reach
 * the lines that restore them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Environment.h"
#include "MacTree.h"
#include "host/MacPlaces.h"
#include "host/MacRoot.h"

struct RootCase {
  const char* root;
  const char* hostPath;
  const char* relative;
};

TEST(MacRoot, FormsMacPathsUnderTheRootAndTakesItOff) {
  // The root is taken off only where a path component ends: "/tmp/mac" is no prefix of
  // "/tmp/machine/Applications". A path outside the root comes back unchanged, and the root itself
  // becomes "/".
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
  // The slash that ends the root must not be doubled in the joined path. With the variable unset,
  // Mac paths are host paths as they stand.
  setenv("NORVANE_ROOT", "/tmp/mac/", 1);
  EXPECT_EQ(host::macPath("/Library/Receipts"), "/tmp/mac/Library/Receipts");
  unsetenv("NORVANE_ROOT");
  EXPECT_EQ(host::macPath("/Library/Receipts"), "/Library/Receipts");
}

// Which fixed places a path lies in, with the Mac root at /tmp/mac and the
// home folder at /home/u.
struct PlaceCase {
  const char* path;
  // The flags are independent of each other: "/tmp/mac/Volumes/Disk/.Trashes/501/A.app" is both on
  // a volume and in a trash.
  bool volume, temporary, trash, usrLocal, frameworks, homeLocal;
};

TEST(MacPlaces, TestsMacWidePlacesWithoutTheRootAndTheHomeFolderAsItIs) {
  const auto home = environmentValue("HOME");
  setenv("NORVANE_ROOT", "/tmp/mac", 1);
  setenv("HOME", "/home/u", 1);
  // The root comes off before a Mac-wide place is tested. So "/tmp/mac/Applications/A.app" is not
  // temporary although the host has it under /tmp, while "/tmp/machine/A.app" lies outside the
  // root and is. The home folder never gets the root put before it, hence
  // "/tmp/mac/home/u/local/bin/mine" is not in the home's local folder.
  const PlaceCase cases[] = {
      {"/tmp/mac/Volumes/Disk/A.app", true, false, false, false, false, false},
      {"/Volumes/Disk/A.app", true, false, false, false, false, false},
      {"/tmp/mac/Volumes", false, false, false, false, false, false},
      {"/tmp/mac/tmp/A.app", false, true, false, false, false, false},
      {"/tmp/mac/private/tmp/A.app", false, true, false, false, false, false},
      {"/tmp/machine/A.app", false, true, false, false, false, false},
      {"/tmp/mac/Applications/A.app", false, false, false, false, false, false},
      {"/home/u/.Trash/A.app", false, false, true, false, false, false},
      {"/tmp/mac/Volumes/Disk/.Trashes/501/A.app", true, false, true, false, false, false},
      {"/tmp/mac/usr/local/bin/tool", false, false, false, true, false, false},
      {"/usr/local/bin/tool", false, false, false, true, false, false},
      {"/tmp/mac/usr/localbin/tool", false, false, false, false, false, false},
      {"/tmp/mac/Library/Frameworks/K.framework/k", false, false, false, false, true, false},
      {"/home/u/Library/Frameworks/K.framework/k", false, false, false, false, false, false},
      {"/home/u/local/bin/mine", false, false, false, false, false, true},
      {"/tmp/mac/home/u/local/bin/mine", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::isOnMountedVolume(c.path), c.volume) << c.path;
    EXPECT_EQ(host::isInTemporaryFolder(c.path), c.temporary) << c.path;
    EXPECT_EQ(host::isInTrash(c.path), c.trash) << c.path;
    EXPECT_EQ(host::isInUsrLocal(c.path), c.usrLocal) << c.path;
    EXPECT_EQ(host::isInLibraryFrameworks(c.path), c.frameworks) << c.path;
    EXPECT_EQ(host::isInHomeLocal(c.path), c.homeLocal) << c.path;
  }
  EXPECT_EQ(host::receiptsFolder(), "/tmp/mac/Library/Receipts");
  // The Mac-wide folder comes first and the user's second, and the comparison holds them to that
  // order.
  EXPECT_EQ(host::applicationsFolders(),
            (std::vector<std::string>{"/tmp/mac/Applications", "/home/u/Applications"}));
  EXPECT_EQ(host::installRecordsFile(),
            "/home/u/Library/Application Support/Norvane/Installed.plist");
  EXPECT_EQ(host::cachesFolder(), "/home/u/Library/Caches/Norvane");
  EXPECT_EQ(host::trashFolder(), "/home/u/.Trash");
  EXPECT_EQ(host::privateTmpFolder(), "/tmp/mac/private/tmp");
  unsetenv("NORVANE_ROOT");
  setEnvironmentValue("HOME", home);
}

TEST(MacRoot, TheHomeFolderEndsWithoutASlash) {
  const MacTree restoresHome;
  // Slashes at the end are dropped however many there are, but "/" stays, since dropping it would
  // leave no path.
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
