// The copy tool stand-in: whole copies and merges into existing folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// Stamps the item itself, not what a link points to. Without AT_SYMLINK_NOFOLLOW the "Dangling"
// link of makeBundle could not be stamped, and "Current" would pass its time on to the program it
// names.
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
  // Times are set once everything exists, since adding an entry gives its folder a new
  // modification time. The iterator lists links but does not walk through them.
  for (const auto& entry : fs::recursive_directory_iterator(app))
    setModified(entry.path(), 1000000000);
  // Write permission goes last: without it, a user other than root could no longer add files to
  // the folder. Changing the mode leaves the modification time alone.
  chmod((app + "/Contents/Resources").c_str(), 0555);
  // The iteration above yields what lies below the bundle, not the bundle folder, so that gets its
  // own time here.
  setModified(app, 1100000000);
  return app;
}

ProgramRun ditto(const std::string& src, const std::string& dst) {
  return runTool("ditto", {src, dst});
}

}  // namespace

TEST(Ditto, CopiesATreeWhole) {
  const TempDir temp;
  const std::string app = makeBundle(temp);
  const ProgramRun run = ditto(app, temp / "Copy.app");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(snapshotTree(temp / "Copy.app"), snapshotTree(app));
  // A snapshot holds the items below its root and not the root itself, so the time of the copied
  // top folder is checked apart.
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
  // The file in the way is read-only and its replacement is 0644, so the merge has to get past the
  // old mode and then bring the new one.
  temp.write("old/same.txt", "old\n", 0444);
  temp.write("old/only-old.txt", "kept\n");
  temp.write("old/sub/old-too.txt", "kept too\n");
  temp.write("elsewhere/untouched.txt", "untouched\n");
  // Both links lead into "elsewhere". A copy that wrote through them would change untouched.txt or
  // add inside.txt there, and the last two checks look for exactly that.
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
  EXPECT_EQ(snapshotTree(temp / "elsewhere").size(), 1u) << "links in the way are replaced, not followed";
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
  // Items compare by type, mode, content and modification time, so the copy must bring 0751 and
  // 1200000000 along and keep nothing of the "old-tool" it replaced.
  EXPECT_EQ(tree.at("old-tool"), tree.at("tool"));
  EXPECT_EQ(tree.at("bin/tool"), tree.at("tool"));
  EXPECT_EQ(tree.at("link-copy").type, 'l');
  // For a link, content is the text of its target. The relative "tool" must arrive as written, not
  // resolved to a full path.
  EXPECT_EQ(tree.at("link-copy").content, "tool");
}

TEST(Ditto, KeepsOwnersWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are kept only by root";
  const TempDir temp;
  const std::string file = temp.write("tree/owned.txt", "owned\n");
  // Plain numbers do for owners; no account with these ids has to exist.
  ASSERT_EQ(lchown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(ditto(temp / "tree", temp / "copy").status, 0);
  struct stat st {};
  ASSERT_EQ(lstat((temp / "copy/owned.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
}

TEST(Ditto, NamesThePathAndTheReasonWhenItFails) {
  const TempDir temp;
  temp.write("new/item", "a file\n");
  temp.write("old/item/inside.txt", "a folder\n");
  // In each case lastLine names the path that failed, which may lie deeper than the arguments:
  // merging "new" into "old" stops at "old/item", where a file would land on a folder.
  const struct {
    std::string src;
    std::string dst;
    std::string lastLine;
  } cases[] = {
      {temp / "missing", temp / "copy", "ditto: " + temp / "missing" + ": No such file or directory"},
      {temp / "new", temp / "old", "ditto: " + temp / "old/item" + ": Is a directory"},
      {temp / "new", temp / "absent/deeper", "ditto: " + temp / "absent/deeper" + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = ditto(c.src, c.dst);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLine(run.errors), c.lastLine);
  }
  EXPECT_EQ(snapshotTree(temp / "old").at("item/inside.txt").content, "a folder\n");
  // A call with one path or with an option ends with 2, which sets wrong use apart from the 1 of a
  // copy that failed.
  EXPECT_EQ(runTool("ditto", {temp / "new"}).status, 2);
  EXPECT_EQ(runTool("ditto", {"-rsrc", temp / "new", temp / "x"}).status, 2);
}
