// Placing many paths in turn inside one folder: the resolver that remembers
// the last folder it found answers what resolving each path anew answers,
// for paths through links inside and outside, missing steps, files on the
// way and ".." steps; once a folder on the way has become a link, forget()
// makes it look again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ResolvedPath.h"
#include "TempDir.h"

namespace fs = std::filesystem;

TEST(InsideResolver, AnswersAsResolvingEachPathAnew) {
  const TempDir temp;
  temp.write("root/a/b/file", "x");
  temp.write("root/c/file", "x");
  temp.write("outside/file", "x");
  fs::create_symlink("a/b", temp / "root/inner");
  fs::create_symlink(temp / "outside", temp / "root/out");
  fs::create_symlink("c/file", temp / "root/tofile");
  const std::string root = fs::canonical(temp / "root");
  const char* const paths[] = {
      "a/b/one",     "a/b/two",   "a/b/file", "a/b",        "a/b/file/x", "a/b/file/y",
      "inner/one",   "inner/two", "a/b/one",  "out/one",    "out/two",    "a/missing/x",
      "a/missing/y", "a/../c/x",  "c/x",      "c/./y",      "tofile/x",   "tofile/y",
      "c/x",         "a/b/inner", "inner",    "new/deep/x", "new/deep/y", "a/b/three",
  };
  InsideResolver resolver(root);
  for (const bool followLast : {false, true}) {
    for (const char* path : paths)
      EXPECT_EQ(resolver.resolve(path, followLast), resolveInside(root, path, followLast))
          << path << (followLast ? ", last followed" : "");
  }
}

TEST(InsideResolver, LooksAgainAfterAFolderOnTheWayBecameALink) {
  const TempDir temp;
  temp.write("root/d/file", "x");
  temp.write("outside/file", "x");
  const std::string root = fs::canonical(temp / "root");
  InsideResolver resolver(root);
  EXPECT_EQ(resolver.resolve("d/one", false), "d/one");
  fs::remove_all(temp / "root/d");
  fs::create_symlink(temp / "outside", temp / "root/d");
  resolver.forget();
  EXPECT_EQ(resolver.resolve("d/two", false), std::nullopt);
}
