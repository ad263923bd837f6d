// Putting copies in place as the user: staging copy, kept items, the Trash
// and its names, the aside copy, and every failure with its sentence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "NVInstaller.h"
#include "PlacementFixture.h"
#include "QXFileSystem.h"
#include "QXMain.h"
#include "RecordingDelegate.h"
#include "TempDir.h"
#include "TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// Runs the installer's put with the rights of the process running the tests, inside a throwaway
// folder tree, and checks the disk afterwards. Most tests build a new copy with image and an old
// one with install, take a snapshot of the old one, call put, then compare dest and the Trash with
// those snapshots. An empty optional from put means success; otherwise it holds the sentence for
// the user, and the old copy must still be at dest. Some tests use the put observer, which is told
// the number of each step, to disturb the disk halfway through.
class Put : public ::testing::Test {
 protected:
  // Drains what is already queued, so that a delegate set in the test body hears only about its
  // own puts.
  Put() { QXMain::queue().pump(); }

  // An empty name gives the folder itself, which is how the tests list what lies beside dest.
  std::string applications(const std::string& name) const {
    return fix_.mac.mac("/Applications/" + name);
  }
  // Only builds the path. Some tests rely on the folder being absent until put makes it.
  std::string trash() const { return fix_.mac.home() + "/.Trash"; }

  // A put of a bundle with nothing to keep; old is the version that goes into the name of the
  // trashed copy.
  std::optional<std::string> putApp(const std::string& src, const std::string& dest,
                                    std::optional<std::string> old) {
    return installer_.put(src, dest, {}, "root:admin", old, true, PlacementFixture::package());
  }

  // No staging or aside copy is left beside dest.
  void expectNoLeftovers(const std::string& folder) const {
    for (const auto& name : namesIn(folder))
      EXPECT_FALSE(name.ends_with(".nv-new") || name.ends_with(".nv-old")) << name;
  }

  // Declared before the installer, so the folder tree is there first and is destroyed last.
  PlacementFixture fix_;
  NVInstaller installer_;
};

}  // namespace

TEST_F(Put, ReplacesAnApplicationAndTrashesTheOldOneUnderItsVersion) {
  RecordingDelegate delegate;
  installer_.setDelegate(&delegate);
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  std::vector<std::string> trashed;
  for (int round = 1; round <= 3; ++round) {
    // The previous round moved the old copy to the Trash and left the new one at dest, so each
    // round needs an old copy again.
    fix_.install(dest, kOldApp);
    const Snapshot old = snapshotOf(dest);
    EXPECT_EQ(putApp(src, dest, "1.2"), std::nullopt);
    EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
    // Gives "App 1.2.app", then "App 1.2 2.app" and "App 1.2 3.app": the counter starts at 2 and
    // follows the version.
    trashed.push_back(round == 1 ? "App 1.2.app" : "App 1.2 " + std::to_string(round) + ".app");
    // Sorting changes the order, because a space comes before a dot: "App 1.2 2.app" precedes "App
    // 1.2.app".
    std::vector<std::string> sorted = trashed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(namesIn(trash()), sorted);
    EXPECT_EQ(snapshotOf(trash() + "/" + trashed.back()), old);
  }
  struct stat st {};
  ASSERT_EQ(stat(trash().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  expectNoLeftovers(applications(""));
  // What the delegate hears arrives through the queue, so without this pump the empty list would
  // prove nothing.
  QXMain::queue().pump();
  EXPECT_TRUE(delegate.heard.empty()) << "the user path asks for nothing and says nothing";
}

TEST_F(Put, NamesTheTrashedCopyWithoutVersionOrExtensionAsAsked) {
  struct Case {
    std::string name;
    // Decides whether the ending stays last: "Data.v2" with version 1 becomes "Data 1.v2" as a
    // bundle, but "Data.v2 1" otherwise.
    bool bundle;
    std::optional<std::string> old;
    std::vector<std::string> names;  // in the Trash after three replacements
  };
  // The expected names are in sorted order, not in the order they were made: "App.app" comes first
  // in time but last in the list.
  const Case cases[] = {
      {"Tools", false, std::nullopt, {"Tools", "Tools 2", "Tools 3"}},
      {"Tools", false, "3.1", {"Tools 3.1", "Tools 3.1 2", "Tools 3.1 3"}},
      {"App.app", true, std::nullopt, {"App 2.app", "App 3.app", "App.app"}},
      {"Data.v2", false, "1", {"Data.v2 1", "Data.v2 1 2", "Data.v2 1 3"}},
      {"Data.v2", true, "1", {"Data 1 2.v2", "Data 1 3.v2", "Data 1.v2"}},
  };
  for (const auto& c : cases) {
    // An empty Trash restarts the numbering, and the comparison below covers the whole folder.
    fs::remove_all(trash());
    const std::string src = fix_.image(c.name, kNewApp);
    const std::string dest = applications(c.name);
    for (int round = 0; round < 3; ++round) {
      fix_.install(dest, kOldApp);
      EXPECT_EQ(installer_.put(src, dest, {}, "root:admin", c.old, c.bundle, fix_.package()),
                std::nullopt);
    }
    EXPECT_EQ(namesIn(trash()), c.names) << c.name;
    // The next case may use the same name, and must build its image from nothing.
    fs::remove_all(fix_.images.path() + "/" + c.name);
  }
}

TEST_F(Put, CreatesWhatWasNotThereWithoutTouchingTheTrash) {
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  EXPECT_EQ(putApp(src, dest, std::nullopt), std::nullopt);
  EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(Put, CarriesKeptItemsOverAndDropsThoseThatLeaveTheFolder) {
  const std::string src = fix_.image(
      "Tools",
      {{"bin/tool", "new tool"}, {"Settings.plist", "new settings"}, {"Data/default", "new data"}});
  // A link in the new copy would lead a kept "Link/../../escape" elsewhere.
  const std::string elsewhere = fix_.mac.root() + "/Elsewhere/a/b";
  // Two levels deep on purpose: from a/b, "../../escape" lands in Elsewhere, where the check below
  // would find it if the link were followed.
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, src + "/Link");
  const std::string dest = applications("Tools");
  fix_.install(dest, {{"bin/tool", "old tool"},
                      {"Settings.plist", "my settings"},
                      {"Data/mine", "my data"},
                      {"Deep/er/file", "kept deep"},
                      {"Deep/other", "not kept"},
                      {"Link/", ""}});
  const Snapshot old = snapshotOf(dest);
  // Seen from the old Tools folder, both "../escape" and "Link/../../escape" lead here. It has to
  // exist, so that those items are dropped for leaving the folder and not merely for being
  // missing.
  fs::create_directories(fix_.mac.root() + "/Applications/escape");
  std::ofstream(fix_.mac.root() + "/Applications/escape/secret") << "outside";
  const std::vector<std::string> keep{"Settings.plist", "Data", "Missing.txt",      "Deep/er/file",
                                      "../escape",      "/etc", "Link/../../escape"};
  EXPECT_EQ(installer_.put(src, dest, keep, "0:admin", "1.0", false, fix_.package()), std::nullopt);
  // Starts from the new copy, so "Data/default" must survive beside the kept "Data/mine", and
  // "Deep/other" must not appear.
  Snapshot expected = snapshotOf(src);
  for (const char* kept : {"Settings.plist", "Data/mine", "Deep/er/file"})
    expected[kept] = old.at(kept);
  // A kept folder is copied into the new one's, as the copy tool merges.
  for (const char* folder : {"Deep", "Deep/er"}) expected[folder] = snapshotOf(dest).at(folder);
  EXPECT_EQ(snapshotOf(dest), expected);
  EXPECT_FALSE(fs::exists(fix_.mac.root() + "/Elsewhere/escape"));
  EXPECT_FALSE(fs::exists(dest + "/Missing.txt"));
  // The trashed copy is still complete: kept items are copied out of it, not moved.
  EXPECT_EQ(snapshotOf(trash() + "/Tools 1.0"), old);
}

TEST_F(Put, FailsWithDittosReasonAndLeavesTheOldCopyWhenTheNewOneCannotBeCopied) {
  const std::string dest = applications("App.app");
  fix_.install(dest, kOldApp);
  const Snapshot old = snapshotOf(dest);
  const auto error = putApp(fix_.images / "Missing.app", dest, "1.2");
  ASSERT_TRUE(error);
  // Only the beginning is compared, since the rest is the tool's own wording.
  EXPECT_TRUE(error->starts_with("the copy failed: ditto: ")) << *error;
  EXPECT_EQ(snapshotOf(dest), old);
  expectNoLeftovers(applications(""));
  // The staging copy is made before the Trash is looked at, so a failure there leaves no Trash
  // folder behind.
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(Put, FailsWhenAKeptItemCannotBeCopiedAndChangesNothing) {
  // Data is a file here, so "Data/settings" has no folder to go into and copying it must fail.
  const std::string src = fix_.image("Tools", {{"Data", "a file where the old copy has a folder"}});
  const std::string dest = applications("Tools");
  fix_.install(dest, {{"Data/settings", "mine"}});
  const Snapshot old = snapshotOf(dest);
  const auto error =
      installer_.put(src, dest, {"Data/settings"}, "0:admin", "1", false, fix_.package());
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with(
      "Data/settings could not be copied into the new folder, so nothing was changed: ditto: "))
      << *error;
  EXPECT_EQ(snapshotOf(dest), old);
  expectNoLeftovers(applications(""));
}

// A kept item whose way runs through a link, in the old copy or in the new
// one from the image, is refused before anything is copied through it.
TEST_F(Put, RefusesKeptItemsThatRunThroughALinkInEitherCopy) {
  const std::string outside = fix_.mac.root() + "/Outside/Data";
  fs::create_directories(outside);
  std::ofstream(outside + "/file") << "outside";
  const Snapshot outsideBefore = snapshotOf(outside);
  // In the old copy: its Data is a link to outside.
  const std::string oldSrc = fix_.image("Tools", {{"bin/tool", "new"}});
  const std::string oldLinked = applications("Tools");
  fix_.install(oldLinked, {{"bin/tool", "old"}});
  fs::create_symlink(outside, oldLinked + "/Data");
  // In the new copy: the image's Data is a link to outside.
  const std::string newSrc = fix_.image("Gadgets", {{"bin/tool", "new"}});
  fs::create_symlink(outside, newSrc + "/Data");
  const std::string newLinked = applications("Gadgets");
  fix_.install(newLinked, {{"Data/file", "mine"}});
  // In the first pair, following the link would read the outside file into the new copy; in the
  // second it would write "mine" over that file.
  for (const auto& [src, dest] : {std::pair{oldSrc, oldLinked}, std::pair{newSrc, newLinked}}) {
    const Snapshot old = snapshotOf(dest);
    EXPECT_EQ(installer_.put(src, dest, {"Data/file"}, "0:admin", "1", false, fix_.package()),
              "Data/file could not be copied into the new folder, so nothing was changed: it "
              "runs through a symbolic link")
        << dest;
    EXPECT_EQ(snapshotOf(dest), old) << dest;
    EXPECT_EQ(snapshotOf(outside), outsideBefore) << dest;
  }
  expectNoLeftovers(applications(""));
}

TEST_F(Put, UsesTheAsideCopyWhenTheTrashIsOnAnotherFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  TempDir elsewhere("/dev/shm");
  struct stat here {
  }, there{};
  stat(fix_.mac.root().c_str(), &here);
  stat(elsewhere.path().c_str(), &there);
  // Equal device numbers mean a single file system, and then the situation this test needs cannot
  // be set up.
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system here";
  fs::create_symlink(elsewhere.path(), trash());
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  fix_.install(dest, kOldApp);
  std::vector<std::string> seen;
  // Each call overwrites the list, so after put it holds what the last call saw.
  installer_.setPutObserver([&](int) { seen = namesIn(applications("")); });
  EXPECT_EQ(putApp(src, dest, "1.2"), std::nullopt);
  EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
  EXPECT_TRUE(namesIn(elsewhere.path()).empty());
  EXPECT_EQ(seen, std::vector<std::string>{"App.app"}) << "the aside copy is gone at the end";
  expectNoLeftovers(applications(""));
}

// A Trash that is a link, or another user's folder, is not the caller's:
// the old copy takes the aside name and nothing lands where it leads.
TEST_F(Put, PassesOverATrashThatIsALinkOrAnotherUsers) {
  const TempDir elsewhere;
  const std::string theirs = fix_.mac.home() + "/theirs";
  fs::create_directories(theirs);
  chown(theirs.c_str(), 65534, 65534);
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  for (const std::string& target : {elsewhere.path(), theirs}) {
    // If the Trash is a link, this removes the link and leaves its target alone.
    fs::remove_all(trash());
    fs::create_directory_symlink(target, trash());
    // The link has to come first, because the second pass replaces it with a real folder owned by
    // uid 65534.
    for (const bool linked : {true, false}) {
      if (!linked) {
        fs::remove(trash());
        fs::create_directory(trash());
        chown(trash().c_str(), 65534, 65534);
      }
      fix_.install(dest, kOldApp);
      EXPECT_EQ(putApp(src, dest, "1.2"), std::nullopt);
      EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
      EXPECT_TRUE(namesIn(target).empty()) << target;
      // In the first pass this looks through the link, in the second into the other user's folder
      // itself.
      EXPECT_TRUE(namesIn(trash()).empty());
      expectNoLeftovers(applications(""));
    }
  }
}

TEST_F(Put, UsesTheAsideCopyWhenNoTrashNameIsFree) {
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  fs::create_directories(trash() + "/App 1.2.app");
  // Together with the unnumbered name this takes 99 names, up to "App 1.2 99.app", after which put
  // gives up on the Trash.
  for (int i = 2; i <= 99; ++i)
    fs::create_directories(trash() + "/App 1.2 " + std::to_string(i) + ".app");
  // The second version holds slashes: ".Trash/App 1/../../x.app" would come out as "x.app" in the
  // home folder, which is checked at the end.
  for (const auto& old :
       {std::optional<std::string>("1.2"), std::optional<std::string>("1/../../x")}) {
    fix_.install(dest, kOldApp);
    EXPECT_EQ(putApp(src, dest, old), std::nullopt);
    EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
    EXPECT_EQ(namesIn(trash()).size(), 99u);
    expectNoLeftovers(applications(""));
  }
  EXPECT_FALSE(fs::exists(fix_.mac.home() + "/x.app"));
}

TEST_F(Put, SaysWhyTheOldCopyCouldNotBeMoved) {
  std::ofstream(trash()) << "a file where the Trash should be";
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  fix_.install(dest, kOldApp);
  const Snapshot old = snapshotOf(dest);
  const std::string aside = applications(".App.app.nv-old");
  // Steps: remove staging, copy, look for the Trash (a file: not used),
  // remove the aside copy, rename to the aside copy.
  installer_.setPutObserver([&](int step) {
    // The observer runs before the step it announces. Step 4 has just cleared the aside name, so a
    // folder with something in it made now is still there for the rename, which cannot replace it.
    if (step == 5) PlacementFixture::makeTree(aside, {{"blocker", "x"}});
  });
  EXPECT_EQ(putApp(src, dest, "1.2"), "the old copy could not be moved: Directory not empty");
  EXPECT_EQ(snapshotOf(dest), old);
  EXPECT_FALSE(fs::exists(applications(".App.app.nv-new")));
}

TEST_F(Put, PutsTheOldCopyBackWhenTheNewOneCannotTakeItsPlace) {
  const std::string src = fix_.image("App.app", kNewApp);
  const std::string dest = applications("App.app");
  fix_.install(dest, kOldApp);
  const Snapshot old = snapshotOf(dest);
  const std::string staging = applications(".App.app.nv-new");
  // Steps: remove staging, copy, make the Trash, rename into it, final rename.
  installer_.setPutObserver([&](int step) {
    // By now the old copy is in the Trash. Without the staging copy the last rename finds nothing
    // to move, and put has to bring the old copy back from there.
    if (step == 5) fs::remove_all(staging);
  });
  EXPECT_EQ(putApp(src, dest, "1.2"),
            "the new copy could not be put in place: No such file or directory");
  EXPECT_EQ(snapshotOf(dest), old);
  EXPECT_TRUE(namesIn(trash()).empty());
}

TEST(PutExists, LooksAtTheLinkItself) {
  TempDir dir;
  // A check that followed links would call this one missing, although its name is taken.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(dir.path(), dir / "folder link");
  dir.write("file", "x");
  EXPECT_TRUE(qx_lexists(dir / "dangling"));
  EXPECT_TRUE(qx_lexists(dir / "folder link"));
  EXPECT_TRUE(qx_lexists(dir / "file"));
  EXPECT_FALSE(qx_lexists(dir / "missing"));
  // A path below a plain file cannot exist, so the failed lookup must count as absent.
  EXPECT_FALSE(qx_lexists(dir / "file/below"));
}
