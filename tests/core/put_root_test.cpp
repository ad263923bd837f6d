// Putting copies in place where the user may not write: one root script run
// through the root helper, really as root, from an unprivileged user.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "NVInstaller.h"
#include "PlacementFixture.h"
#include "QXDescriptor.h"
#include "QXFileContents.h"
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

const std::string kRootOnly = "root only";

mode_t modeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Whether a file under folder (links not followed) holds bytes.
bool holds(const std::string& folder, const std::string& bytes) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink() &&
        qx_read_file(entry.path().string(), bytes.size() + 1, false).value_or("") == bytes)
      return true;
  return false;
}

// An attacker of uid 65534 that, as soon as name appears in folder, moves
// it aside and puts a link to target in its place. Watching starts before
// the constructor returns; the destructor ends a watcher still waiting.
class SwapForALink {
 public:
  SwapForALink(const std::string& folder, const std::string& name, const std::string& target) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
      watch(folder, name, target, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the watcher did not start";
    close(ready[0]);
  }
  ~SwapForALink() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SwapForALink(const SwapForALink&) = delete;
  SwapForALink& operator=(const SwapForALink&) = delete;

 private:
  [[noreturn]] static void watch(const std::string& folder, const std::string& name,
                                 const std::string& target, int ready) {
    const QXDescriptor events(inotify_init1(IN_CLOEXEC));
    if (!events || inotify_add_watch(events.get(), folder.c_str(), IN_CREATE) < 0) _exit(121);
    if (write(ready, "r", 1) != 1) _exit(122);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(events.get(), buffer, sizeof buffer);
      if (got <= 0) _exit(123);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) {
          const std::string path = folder + "/" + name;
          rename(path.c_str(), (folder + "/moved aside").c_str());
          symlink(target.c_str(), path.c_str());
          _exit(0);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  pid_t pid_ = -1;
};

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
  // before runs in the child first.
  std::vector<std::string> putAsNobody(
      const std::vector<
          std::tuple<std::string, std::string, std::vector<std::string>, std::string>>& puts,
      const std::function<void()>& before = {}) {
    const auto outcome = runInChild([&] {
      if (before) before();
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

  // A folder only root may enter, holding a file only root may read.
  std::string rootOnlyFolder(const std::string& macPath) const {
    const std::string folder = fix_.mac.mac(macPath);
    fs::create_directories(folder);
    std::ofstream(folder + "/file") << kRootOnly;
    chmod((folder + "/file").c_str(), 0600);
    chmod(folder.c_str(), 0700);
    return folder;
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

// The staging copy, beside dest in a folder the user may write, is swapped
// for a link to a root-only folder while it is being made: root neither
// follows nor installs the link, and the next honest attempt works.
TEST_F(PutAsRoot, AStagingCopySwappedForALinkIsNeverFollowed) {
  const std::string secret = rootOnlyFolder("/Library/Secret");
  const Snapshot secretBefore = snapshotOf(secret);
  const std::string games = applications("Games");
  fs::create_directories(games);
  giveToNobody(games);
  const std::string dest = games + "/App.app";
  fix_.install(dest, kOldApp);
  const Snapshot old = snapshotOf(dest);
  const std::string src = fix_.image("App.app", kNewApp);
  {
    const SwapForALink attacker(games, ".App.app.nv-new", secret);
    const auto said = putAsNobody({{src, dest, {}, "root:admin"}});
    EXPECT_TRUE(said.at(1).starts_with("the copy failed: ")) << said.at(1);
  }
  EXPECT_TRUE(fs::is_symlink(games + "/.App.app.nv-new")) << "the swap happened";
  EXPECT_EQ(snapshotOf(dest), old);
  EXPECT_EQ(snapshotOf(secret), secretBefore);
  EXPECT_EQ(modeOf(secret), 0700u);
  EXPECT_FALSE(holds(games, kRootOnly));
  fs::remove(games + "/.App.app.nv-new");
  EXPECT_EQ(putAsNobody({{src, dest, {}, "root:admin"}}).at(1), "-");
  EXPECT_EQ(snapshotOf(dest), snapshotOf(src));
}

// "/private/tmp/Norvane PID-1", made beforehand by the user as a link, as
// a folder of the user's or as a file, with the caller's umask 000: the old
// copy goes into a new folder only root can enter, whatever stood there.
TEST_F(PutAsRoot, ThePerRunFolderIsAlwaysANewPrivateOne) {
  const std::string tmp = fix_.mac.mac("/private/tmp");
  fs::create_directories(tmp);
  chmod(tmp.c_str(), 01777);
  const std::string mine = fix_.mac.home() + "/mine";
  fs::create_directories(mine);
  giveToNobody(mine);
  const std::string src = fix_.image("App.app", kNewApp);
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> plants{
      {"a link", [&](const std::string& at) { fs::create_directory_symlink(mine, at); }},
      {"a folder", [&](const std::string& at) { fs::create_directory(at); }},
      {"a file", [&](const std::string& at) { std::ofstream(at) << "mine"; }}};
  for (const auto& [what, plant] : plants) {
    fix_.install(applications("App.app"), kOldApp);
    const Snapshot old = snapshotOf(applications("App.app"));
    const auto said = putAsNobody({{src, applications("App.app"), {}, "root:admin"}}, [&] {
      umask(0);
      plant(tmp + "/Norvane " + std::to_string(getpid()) + "-1");
    });
    const std::string planted = tmp + "/Norvane " + said.at(0) + "-1";
    EXPECT_EQ(said.at(1), "-") << what;
    EXPECT_EQ(snapshotOf(applications("App.app")), snapshotOf(src)) << what;
    const std::string folder = fix_.perRunFolder(said[0], 1);
    ASSERT_FALSE(folder.empty()) << what;
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << what;
    struct stat st {};
    lstat(folder.c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u) << what;
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"App.app"}) << what;
    EXPECT_EQ(snapshotOf(folder + "/App.app"), old) << what;
    EXPECT_TRUE(namesIn(mine).empty()) << what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << what;
    EXPECT_FALSE(fs::is_directory(fs::symlink_status(planted)) && !namesIn(planted).empty())
        << what;
  }
}

// Kept items whose way runs through a link: in the user's old copy to a
// root-only folder, or in the new copy from the image to a folder elsewhere.
// Root refuses both before copying anything, and dest keeps its old copy.
TEST_F(PutAsRoot, KeptItemsThroughALinkInEitherCopyAreRefused) {
  const std::string secret = rootOnlyFolder("/Library/Secret");
  const Snapshot secretBefore = snapshotOf(secret);
  const std::string elsewhere = fix_.mac.mac("/Library/Elsewhere");
  fs::create_directories(elsewhere);
  // In the old copy, the user's: Data leads to the root-only folder.
  const std::string oldSrc = fix_.image("Tools", {{"bin/tool", "new"}});
  const std::string oldLinked = applications("Tools");
  fix_.install(oldLinked, {{"bin/tool", "old"}});
  fs::create_symlink(secret, oldLinked + "/Data");
  giveToNobody(oldLinked);
  // In the new copy: the image's Data leads elsewhere.
  const std::string newSrc = fix_.image("Gadgets", {{"bin/tool", "new"}});
  fs::create_symlink(elsewhere, newSrc + "/Data");
  const std::string newLinked = applications("Gadgets");
  fix_.install(newLinked, {{"Data/file", "mine"}});
  giveToNobody(newLinked);
  const Snapshot oldBefore = snapshotOf(oldLinked);
  const Snapshot newBefore = snapshotOf(newLinked);
  const auto said = putAsNobody({{oldSrc, oldLinked, {"Data/file"}, "65534:admin"},
                                 {newSrc, newLinked, {"Data/file"}, "65534:admin"}});
  const std::string refused = "the copy failed: ditto: Data/file runs through a symbolic link";
  EXPECT_EQ(said.at(1), refused);
  EXPECT_EQ(said.at(2), refused);
  EXPECT_EQ(snapshotOf(oldLinked), oldBefore);
  EXPECT_EQ(snapshotOf(newLinked), newBefore);
  EXPECT_EQ(snapshotOf(secret), secretBefore);
  EXPECT_TRUE(namesIn(elsewhere).empty());
  EXPECT_FALSE(holds(applications(""), kRootOnly));
}
