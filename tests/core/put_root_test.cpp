// Putting copies in place where the user may not write: one root script run
// through the root helper, really as root, from an unprivileged user.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "NVInstaller.h"
#include "PlacementFixture.h"
#include "QXMain.h"
#include "RecordingDelegate.h"
#include "Unprivileged.h"
#include "host/Administrators.h"

namespace fs = std::filesystem;

namespace {

const std::string kWaiting = "Waiting for an administrator's name and password (-1)";
const std::string kInstalling = "Installing App 2.0 (-1)";

// The owners met in the tree at path, the path itself included.
std::set<std::pair<uid_t, gid_t>> ownersIn(const std::string& path) {
  std::set<std::pair<uid_t, gid_t>> owners;
  struct stat st {};
  lstat(path.c_str(), &st);
  owners.insert({st.st_uid, st.st_gid});
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    lstat(entry.path().c_str(), &st);
    owners.insert({st.st_uid, st.st_gid});
  }
  return owners;
}

gid_t administratorsGid() { return getgrnam(host::administratorsGroup().c_str())->gr_gid; }

class PutAsRoot : public ::testing::Test {
 protected:
  PutAsRoot() : fix_(elevation_.bundle()) {
    chmod(fix_.mac.root().c_str(), 0755);
    chmod(fix_.images.path().c_str(), 0755);
    giveToNobody(fix_.mac.home());
  }

  std::string applications(const std::string& name) const {
    return fix_.mac.mac("/Applications/" + name);
  }
  // Where the old copy of name went in placement count of process pid; ""
  // when no per-run folder was made for it.
  std::string perRun(const std::string& pid, int count, const std::string& name) const {
    const std::string folder = fix_.perRunFolder(pid, count);
    return folder.empty() ? "" : folder + "/" + name;
  }

  // Runs puts as the unprivileged user in one batch; answers its process id,
  // then each put's sentence ("-" for none), then what the delegate heard.
  std::vector<std::string> putAsNobody(
      const std::vector<
          std::tuple<std::string, std::string, std::vector<std::string>, std::string>>& puts) {
    const auto outcome = runInChild([&] {
      NVInstaller installer;
      RecordingDelegate delegate;
      installer.setDelegate(&delegate);
      std::string result = std::to_string(getpid()) + "\n";
      for (const auto& [src, dest, keep, owner] : puts)
        result += installer.put(src, dest, keep, owner, "1.2", true, PlacementFixture::package())
                      .value_or("-") +
                  "\n";
      installer.endBatch();
      QXMain::queue().pump();
      for (const auto& line : delegate.heard) result += line + "\n";
      return result;
    });
    EXPECT_EQ(outcome.status, 0);
    std::vector<std::string> lines;
    std::istringstream text(outcome.result);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  FakeElevation elevation_;
  PlacementFixture fix_;
};

}  // namespace

TEST_F(PutAsRoot, ReplacesRootOwnedCopiesAsRootAfterOnePromptPerBatch) {
  const std::string app = fix_.image("App.app", kNewApp);
  const std::string other = fix_.image("Other.app", {{"Contents/Info.plist", "other"}});
  fix_.install(applications("App.app"), kOldApp);
  const Snapshot old = snapshotOf(applications("App.app"));
  const auto said = putAsNobody({{app, applications("App.app"), {}, "root:admin"},
                                 {other, applications("Other.app"), {}, "root:admin"}});
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(said.begin() + 1, said.end()),
            (std::vector<std::string>{"-", "-", kWaiting, kInstalling, kInstalling}));
  EXPECT_EQ(elevation_.prompts(), 1);
  EXPECT_EQ(snapshotOf(applications("App.app")), snapshotOf(app));
  EXPECT_EQ(snapshotOf(applications("Other.app")), snapshotOf(other));
  const std::set<std::pair<uid_t, gid_t>> rootAdmin{{0, administratorsGid()}};
  EXPECT_EQ(ownersIn(applications("App.app")), rootAdmin);
  EXPECT_EQ(snapshotOf(perRun(said[0], 1, "App.app")), old);
  const std::set<std::pair<uid_t, gid_t>> root{{0, 0}};
  EXPECT_EQ(ownersIn(fix_.perRunFolder(said[0], 1)), root);
  // Nothing was there to move away; the counter still counted.
  EXPECT_TRUE(fix_.perRunFolders(said[0], 2).empty());
  EXPECT_TRUE(namesIn(fix_.mac.home() + "/.Trash").empty());
}

TEST_F(PutAsRoot, AsksTheItemItselfWhetherTheUserMayWriteIt) {
  const std::string src = fix_.image("App.app", kNewApp);
  lchown(applications("").c_str(), kNobody, kNobody);
  fix_.install(applications("App.app"), kOldApp);
  // The folder is the user's, the copy in it root's: root replaces it.
  auto said = putAsNobody({{src, applications("App.app"), {}, "root:admin"}});
  EXPECT_EQ(said.at(1), "-");
  EXPECT_EQ(elevation_.prompts(), 1);
  EXPECT_TRUE(fs::exists(perRun(said[0], 1, "App.app")));
  // Both the user's: the user replaces it, the old copy goes to the Trash.
  giveToNobody(applications("App.app"));
  giveToNobody(src);
  said = putAsNobody({{src, applications("App.app"), {}, "root:admin"}});
  EXPECT_EQ(said, (std::vector<std::string>{said[0], "-"}));
  EXPECT_EQ(elevation_.prompts(), 1);
  EXPECT_EQ(namesIn(fix_.mac.home() + "/.Trash"), std::vector<std::string>{"App 1.2.app"});
  EXPECT_EQ(ownersIn(applications("App.app")),
            (std::set<std::pair<uid_t, gid_t>>{{kNobody, kNobody}}));
}

TEST_F(PutAsRoot, GivesAFolderToTheUserAndCarriesKeptItemsOver) {
  const std::string src = fix_.image("Tools", {{"bin/tool", "new"}, {"Settings.plist", "new"}});
  const std::string dest = applications("Tools");
  fix_.install(dest, {{"bin/tool", "old"}, {"Settings.plist", "mine"}, {"Data/file", "mine too"}});
  const Snapshot old = snapshotOf(dest);
  const auto said = putAsNobody(
      {{src, dest, {"Settings.plist", "Data/file", "Missing", "../escape"}, "65534:admin"}});
  EXPECT_EQ(said.at(1), "-");
  Snapshot expected = snapshotOf(src);
  for (const char* kept : {"Settings.plist", "Data/file"}) expected[kept] = old.at(kept);
  expected["Data"] = snapshotOf(dest).at("Data");
  EXPECT_EQ(snapshotOf(dest), expected);
  EXPECT_EQ(ownersIn(dest), (std::set<std::pair<uid_t, gid_t>>{{kNobody, administratorsGid()}}));
}

TEST_F(PutAsRoot, FailsWithTheScriptsLastLineAndKeepsTheOldCopy) {
  fix_.install(applications("App.app"), kOldApp);
  const Snapshot old = snapshotOf(applications("App.app"));
  const auto said =
      putAsNobody({{fix_.images / "Missing.app", applications("App.app"), {}, "root:admin"}});
  EXPECT_TRUE(said.at(1).starts_with("the copy failed: ditto: ")) << said.at(1);
  EXPECT_EQ(snapshotOf(applications("App.app")), old);
  EXPECT_TRUE(fix_.perRunFolders(said[0], 1).empty());
}

TEST_F(PutAsRoot, ADismissedDialogStopsBeforeAnythingIsTouched) {
  elevation_.answer(126);
  const std::string src = fix_.image("App.app", kNewApp);
  fix_.install(applications("App.app"), kOldApp);
  const Snapshot old = snapshotOf(applications("App.app"));
  const auto said = putAsNobody({{src, applications("App.app"), {}, "root:admin"}});
  EXPECT_EQ(std::vector<std::string>(said.begin() + 1, said.end()),
            (std::vector<std::string>{"stopped", kWaiting}));
  EXPECT_EQ(snapshotOf(applications("App.app")), old);
  EXPECT_EQ(namesIn(applications("")), std::vector<std::string>{"App.app"});
}

TEST_F(PutAsRoot, AnUnreadableNewItemFailsAsTheUserWithDestUntouched) {
  lchown(applications("").c_str(), kNobody, kNobody);
  const std::string src = fix_.image("App.app", kNewApp);
  chmod(src.c_str(), 0700);
  fix_.install(applications("App.app"), kOldApp);
  giveToNobody(applications("App.app"));
  const Snapshot old = snapshotOf(applications("App.app"));
  const auto said = putAsNobody({{src, applications("App.app"), {}, "root:admin"}});
  EXPECT_TRUE(said.at(1).starts_with("the copy failed: ditto: ")) << said.at(1);
  EXPECT_EQ(elevation_.prompts(), 0);
  EXPECT_EQ(snapshotOf(applications("App.app")), old);
  EXPECT_EQ(namesIn(applications("")), std::vector<std::string>{"App.app"});
}
