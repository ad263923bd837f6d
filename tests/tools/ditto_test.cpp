// The copy tool stand-in: whole copies, merges into existing folders, and
// sources with special or unreadable files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// Without AT_SYMLINK_NOFOLLOW the call would time a link's target, and it would fail on the
// dangling link in makeBundle.
void setModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// An application bundle with the kinds of items a copy must keep whole.
std::string makeBundle(const TempDir& temp) {
  const std::string app = temp / "Writer.app";
  temp.write("Writer.app/Contents/MacOS/Writer", "#!/bin/sh\n", 0755);
  temp.write("Writer.app/Contents/Resources/Read Me – Ünïcode.txt", "read me\n", 0444);
  temp.write("Writer.app/Contents/Resources/.hidden", "secret\n", 0600);
  fs::create_directories(app + "/Contents/Empty");
  fs::create_symlink("MacOS/Writer", app + "/Contents/Current");
  fs::create_symlink("/nowhere/at/all", app + "/Contents/Dangling");
  // Times are set after the last item is made, because adding an entry to a folder changes that
  // folder's own time. The iterator visits what lies below app but not app itself, which gets its
  // own later time at the end.
  for (const auto& entry : fs::recursive_directory_iterator(app))
    setModified(entry.path(), 1000000000);
  chmod((app + "/Contents/Resources").c_str(), 0555);
  setModified(app, 1100000000);
  return app;
}

ProgramRun ditto(const std::string& src, const std::string& dst) {
  return runTool("ditto", {src, dst});
}

// Runs ditto as a user who cannot read a file of mode 0, which root can.
ProgramRun dittoAsUser(const std::string& src, const std::string& dst) {
  std::vector<std::string> argv = {toolPath("ditto"), src, dst};
  // Root reads a file whatever its mode, so setpriv switches to user and group 65534 and drops the
  // extra groups. An ordinary user runs the tool directly, as mode 0 already stops them.
  if (geteuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return runProgram(argv);
}

}  // namespace

TEST(Ditto, CopiesATreeWhole) {
  const TempDir temp;
  const std::string app = makeBundle(temp);
  const ProgramRun run = ditto(app, temp / "Copy.app");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(snapshotTree(temp / "Copy.app"), snapshotTree(app));
  // A snapshot lists what is below the folder, not the folder, so the top folder's time is read
  // separately. Copying items into the new folder changes its time, so the tool has to set
  // 1100000000 after them.
  struct stat st {};
  ASSERT_EQ(stat((temp / "Copy.app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1100000000);
}

TEST(Ditto, MergesIntoAnExistingFolder) {
  const TempDir temp;
  temp.write("new/same.txt", "new\n", 0644);
  temp.write("new/sub/added.txt", "added\n");
  temp.write("new/was-a-link", "file now\n");
  temp.write("new/folder-over-link/inside.txt", "inside\n");
  // Mode 0444 keeps an ordinary user from opening the old file for writing, so the merge must cope
  // with a read-only file in its way and end with the source's mode 0644.
  temp.write("old/same.txt", "old\n", 0444);
  temp.write("old/only-old.txt", "kept\n");
  temp.write("old/sub/old-too.txt", "kept too\n");
  temp.write("elsewhere/untouched.txt", "untouched\n");
  // Both links point into elsewhere, at places where the source has a file and a folder. Writing
  // through them would change untouched.txt or add inside.txt there, which the size of 1 and the
  // content check below would show.
  fs::create_symlink(temp / "elsewhere/untouched.txt", temp / "old/was-a-link");
  fs::create_directory_symlink(temp / "elsewhere", temp / "old/folder-over-link");

  const ProgramRun run = ditto(temp / "new", temp / "old");
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto tree = snapshotTree(temp / "old");
  EXPECT_EQ(tree.at("same.txt").content, "new\n");
  EXPECT_EQ(tree.at("same.txt").mode, 0644u);
  EXPECT_EQ(tree.at("only-old.txt").content, "kept\n");
  EXPECT_EQ(tree.at("sub/old-too.txt").content, "kept too\n");
  EXPECT_EQ(tree.at("sub/added.txt").content, "added\n");
  EXPECT_EQ(tree.at("was-a-link").type, 'f');
  EXPECT_EQ(tree.at("folder-over-link").type, 'd');
  EXPECT_EQ(tree.at("folder-over-link/inside.txt").content, "inside\n");
  EXPECT_EQ(snapshotTree(temp / "elsewhere").size(), 1u)
      << "links in the way are replaced, not followed";
  EXPECT_EQ(snapshotTree(temp / "elsewhere").at("untouched.txt").content, "untouched\n");
}

TEST(Ditto, CopiesSingleFilesAndLinks) {
  const TempDir temp;
  const std::string file = temp.write("tool", "#!/bin/sh\n", 0751);
  setModified(file, 1200000000);
  fs::create_symlink("tool", temp / "link");
  fs::create_directory(temp / "bin");
  temp.write("old-tool", "old\n");

  EXPECT_EQ(ditto(file, temp / "old-tool").status, 0);
  EXPECT_EQ(ditto(file, temp / "bin").status, 0) << "a file onto a folder goes inside it";
  EXPECT_EQ(ditto(temp / "link", temp / "link-copy").status, 0);
  const auto tree = snapshotTree(temp.path());
  // Whole items are compared, so old-tool must take on mode 0751 and the time 1200000000 as well
  // as the text.
  EXPECT_EQ(tree.at("old-tool"), tree.at("tool"));
  EXPECT_EQ(tree.at("bin/tool"), tree.at("tool"));
  // A link given as the source is copied as a link: its content here is the target text, not the
  // script.
  EXPECT_EQ(tree.at("link-copy").type, 'l');
  EXPECT_EQ(tree.at("link-copy").content, "tool");
}

TEST(Ditto, KeepsOwnersWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are kept only by root";
  const TempDir temp;
  const std::string file = temp.write("tree/owned.txt", "owned\n");
  ASSERT_EQ(lchown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(ditto(temp / "tree", temp / "copy").status, 0);
  struct stat st {};
  ASSERT_EQ(lstat((temp / "copy/owned.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
}

TEST(Ditto, NamesThePathAndTheReasonWhenItFails) {
  const TempDir temp;
  // In the second case the destination's parent is missing too, and the source is still the path
  // that gets named.
  const struct {
    std::string src;
    std::string dst;
    std::string lastLine;
  } cases[] = {
      {temp / "missing", temp / "copy",
       "ditto: " + temp / "missing" + ": No such file or directory"},
      {temp / "missing", temp / "absent/deeper",
       "ditto: " + temp / "missing" + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = ditto(c.src, c.dst);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLine(run.errors), c.lastLine);
  }
  // Status 2 marks wrong arguments and 1 a failed copy. The path new does not exist, so 2 also
  // shows that the arguments are judged before the files.
  EXPECT_EQ(runTool("ditto", {temp / "new"}).status, 2);
  EXPECT_EQ(runTool("ditto", {"-rsrc", temp / "new", temp / "x"}).status, 2);
}

TEST(Ditto, CopiesFifosAndDeviceFilesAsThemselves) {
  const TempDir temp;
  const std::string tree = temp / "tree";
  temp.write("tree/a.txt", "first\n");
  temp.write("tree/z.txt", "last\n");
  ASSERT_EQ(mkfifo((tree + "/pipe").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((tree + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }

  const ProgramRun run = ditto(tree, temp / "copy");
  ASSERT_EQ(run.status, 0) << run.errors;
  struct stat st {};
  ASSERT_EQ(lstat((temp / "copy/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    ASSERT_EQ(lstat((temp / "copy/null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
  }
  // The special files have been checked by lstat, so they go from both trees and the snapshots
  // compare the regular files. Without root there is no null, and fs::remove then just returns
  // false.
  fs::remove(tree + "/pipe");
  fs::remove(temp / "copy/pipe");
  fs::remove(tree + "/null");
  fs::remove(temp / "copy/null");
  EXPECT_EQ(snapshotTree(temp / "copy"), snapshotTree(tree));
}

TEST(Ditto, GoesOnPastAnUnreadableFileAndNamesIt) {
  const TempDir temp;
  // User 65534 has to pass through the temp folder to reach both trees, and has to own out to
  // create the copy in it.
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  temp.write("tree/a.txt", "first\n");
  const std::string secret = temp.write("tree/secret", "hidden\n", 0);
  temp.write("tree/sub/z.txt", "last\n");
  fs::create_directory(temp / "out");
  ASSERT_EQ(chown((temp / "out").c_str(), 65534, 65534), 0);

  const ProgramRun run = dittoAsUser(temp / "tree", temp / "out/copy");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "ditto: " + secret + ": Permission denied\n");
  // With the secret gone from the source the trees must match, so the copy may hold no empty stub
  // for it and must have everything else.
  fs::remove(secret);
  EXPECT_EQ(snapshotTree(temp / "out/copy"), snapshotTree(temp / "tree"));
}

// Covers both directions at once: a file where a folder with content stands, and a folder where a
// file stands. Equal snapshots mean that the old item/inside.txt is gone as well.
TEST(Ditto, ReplacesAnItemOfAnotherType) {
  const TempDir temp;
  temp.write("new/item", "a file\n");
  temp.write("new/folder/inside.txt", "a folder\n");
  temp.write("old/item/inside.txt", "a folder\n");
  temp.write("old/folder", "a file\n");
  const ProgramRun run = ditto(temp / "new", temp / "old");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(snapshotTree(temp / "old"), snapshotTree(temp / "new"));
}

TEST(Ditto, RefusesADestinationInsideTheSource) {
  const TempDir temp;
  const std::string file = temp.write("tree/file.txt", "kept\n");
  temp.write("tree/sub/inner.txt", "inner\n");
  // The link's target is relative to the temp folder, so into-tree/copy is really tree/sub/copy.
  // The path's text does not show this, so comparing the two paths as text would miss the case.
  fs::create_directory_symlink("tree/sub", temp / "into-tree");
  const auto before = snapshotTree(temp / "tree");
  const struct {
    std::string src;
    std::string dst;
  } cases[] = {
      {temp / "tree", temp / "tree/sub/copy"},
      {temp / "tree", temp / "tree"},
      {temp / "tree", temp / "into-tree/copy"},
      {file, file},
      {file, temp / "tree"},  // a file onto a folder goes inside it: onto itself
  };
  for (const auto& c : cases) {
    const ProgramRun run = ditto(c.src, c.dst);
    EXPECT_EQ(run.status, 1) << c.dst;
    EXPECT_EQ(run.errors, "ditto: " + c.src + ": cannot be copied into itself\n") << c.dst;
  }
  EXPECT_EQ(snapshotTree(temp / "tree"), before);
}
