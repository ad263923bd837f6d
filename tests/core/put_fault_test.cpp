// Fault runs: the placing process is killed (SIGKILL) at every step of the
// user path and at every line of the root script, several times over. After
// each kill the destination is the complete old or the complete new copy,
// but for the moment between the two renames, when the complete old copy is
// where it was moved; and the next attempt cleans up and succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "NVInstaller.h"
#include "PlacementFixture.h"
#include "QXFileSystem.h"
#include "ToolRunner.h"
#include "Unprivileged.h"
#include "host/RootScripts.h"

namespace fs = std::filesystem;

namespace {

// Rounds of kills at every step; NORVANE_FAULT_ROUNDS asks for more.
int rounds() {
  const char* asked = std::getenv("NORVANE_FAULT_ROUNDS");
  return asked ? std::atoi(asked) : 2;
}

const std::map<std::string, std::string> kNew{
    {"bin/tool", "new tool"}, {"Settings.plist", "new settings"}, {"Data/default", "new data"}};
const std::map<std::string, std::string> kOld{{"bin/tool", "old tool"},
                                              {"Settings.plist", "my settings"},
                                              {"Data/mine", "my data"},
                                              {"gone", "old only"}};
const std::vector<std::string> kKeep{"Settings.plist", "Data/mine"};

class PutFaults : public ::testing::Test {
 protected:
  explicit PutFaults(const std::string& bundle = NORVANE_TEST_BUNDLE_DIR) : fix_(bundle) {
    src_ = fix_.image("Tools", kNew);
    dest_ = fix_.mac.mac("/Applications/Tools");
    fix_.install(dest_, kOld);
    old_ = stable(dest_);
  }

  // What the tree at path holds, without the times of folders, which change
  // whenever an item is copied into them.
  static Snapshot stable(const std::string& path) {
    Snapshot items = snapshotOf(path);
    for (auto& [name, item] : items)
      if (item.type == 'd') item.modified = 0;
    return items;
  }

  std::string trash() const { return fix_.mac.home() + "/.Trash"; }
  std::string applications() const { return fix_.mac.mac("/Applications"); }

  // The old copy at dest again; no staging, aside or trashed copies.
  void reset(bool trashIsAFile) {
    for (const auto& name : namesIn(applications())) fs::remove_all(applications() + "/" + name);
    fs::remove_all(trash());
    if (trashIsAFile) std::ofstream(trash()) << "no Trash here";
    runFixture({toolPath("ditto"), fix_.originals / "Tools", dest_});
  }

  // Whether the complete old copy is somewhere in folder.
  bool oldCopyIn(const std::string& folder) const {
    for (const auto& name : namesIn(folder))
      if (stable(folder + "/" + name) == old_) return true;
    return false;
  }

  void expectOldOrNew(const std::string& where, const std::vector<std::string>& movedTo) const {
    const Snapshot now = stable(dest_);
    if (now.empty()) {
      bool found = false;
      for (const auto& folder : movedTo) found = found || oldCopyIn(folder);
      EXPECT_TRUE(found) << where << ": dest is gone and so is the old copy";
    } else {
      EXPECT_TRUE(now == old_ || now == new_) << where << ": dest is neither old nor new";
    }
  }

  void expectNoLeftovers(const std::string& where) const {
    for (const auto& name : namesIn(applications()))
      EXPECT_FALSE(name.ends_with(".nv-new") || name.ends_with(".nv-old")) << where << ": " << name;
  }

  // After a kill: the next attempt makes the new copy, with the kept items
  // when the old copy is at dest or aside beside it, else (killed between
  // the renames, the old copy in the Trash or the per-run folder) without.
  void expectNextAttempt(const std::string& where,
                         const std::function<std::string()>& attempt) const {
    const bool keptItemsThere =
        !stable(dest_).empty() || qx_lexists(applications() + "/.Tools.nv-old");
    EXPECT_EQ(attempt(), "-") << where;
    EXPECT_EQ(stable(dest_), keptItemsThere ? new_ : stable(src_)) << where;
    expectNoLeftovers(where);
  }

  void killAtEveryStep(bool trashIsAFile);

  PlacementFixture fix_;
  std::string src_, dest_;
  Snapshot old_, new_;
};

std::optional<std::string> putTools(NVInstaller& installer, const std::string& src,
                                    const std::string& dest) {
  return installer.put(src, dest, kKeep, "65534:admin", "1.0", false, PlacementFixture::package());
}

}  // namespace

// Kills the user path at every step, with the Trash usable or (a file in
// its place) with the old copy going to the aside copy.
void PutFaults::killAtEveryStep(bool trashIsAFile) {
  reset(trashIsAFile);
  NVInstaller clean;
  ASSERT_EQ(putTools(clean, src_, dest_), std::nullopt);
  new_ = stable(dest_);
  for (int round = 1; round <= rounds(); ++round) {
    for (int step = 1;; ++step) {
      const std::string where = (trashIsAFile ? "aside, step " : "Trash, step ") +
                                std::to_string(step) + ", round " + std::to_string(round);
      reset(trashIsAFile);
      const auto killed = runInChild(
          [&] {
            NVInstaller installer;
            installer.setPutObserver([&](int at) {
              if (at == step) raise(SIGKILL);
            });
            return putTools(installer, src_, dest_).value_or("done");
          },
          false);
      if (killed.status == 0) {
        EXPECT_EQ(killed.result, "done") << where;
        EXPECT_GT(step, 8) << "every step was reached";
        break;
      }
      EXPECT_EQ(killed.status, -1) << where;
      expectOldOrNew(where, {trash(), applications()});
      expectNextAttempt(where, [&] {
        NVInstaller next;
        return putTools(next, src_, dest_).value_or("-");
      });
    }
  }
}

TEST_F(PutFaults, UserPathKilledAtEveryStepWithTheTrash) { killAtEveryStep(false); }

TEST_F(PutFaults, UserPathKilledAtEveryStepWithTheAsideCopy) { killAtEveryStep(true); }

namespace {

// Made before the fixture's trees, which use its bundle.
struct WithElevation {
  FakeElevation elevation_;
};

class RootScriptFaults : protected WithElevation, public PutFaults {
 protected:
  RootScriptFaults() : PutFaults(elevation_.bundle()) {
    chmod(fix_.mac.root().c_str(), 0755);
    chmod(fix_.images.path().c_str(), 0755);
    giveToNobody(fix_.mac.home());
  }

  // The whole script with "kill -9 0" (the root shell's process group: the
  // shell, its subshell and the tool running) after its first lines.
  static std::string killedAfter(size_t lines) {
    std::istringstream script{std::string(host::SWAP_SCRIPT)};
    std::string text;
    size_t count = 0;
    for (std::string line; std::getline(script, line); ++count) {
      if (count == lines) text += "kill -9 0\n";
      text += line + "\n";
    }
    if (lines >= count) text += "kill -9 0\n";
    return text;
  }

  // Where the root script is told to put the old copy; it goes into a
  // folder of this name with a random ending.
  std::string perRunPath(const std::string& pid) const {
    return fix_.mac.mac("/private/tmp/Norvane " + pid + "-1/Tools");
  }

  // An unprivileged put in a batch of its own; answers its sentence or "-".
  std::string putAsNobody() const {
    return runInChild([&] {
             NVInstaller installer;
             return putTools(installer, src_, dest_).value_or("-");
           })
        .result;
  }
};

}  // namespace

TEST_F(RootScriptFaults, KilledAtEveryLine) {
  reset(false);
  ASSERT_EQ(putAsNobody(), "-");
  new_ = stable(dest_);
  const std::string staging = applications() + "/.Tools.nv-new";
  size_t lines = 0;
  for (char c : host::SWAP_SCRIPT) lines += c == '\n';
  for (int round = 1; round <= rounds(); ++round) {
    for (size_t after = 0; after <= lines; ++after) {
      const std::string where =
          "after line " + std::to_string(after) + ", round " + std::to_string(round);
      reset(false);
      const auto killed = runInChild(
          [&] {
            NVInstaller installer;
            if (auto refusal = installer.authorize(PlacementFixture::package())) return *refusal;
            const std::string pid = std::to_string(getpid());
            std::vector<std::string> args{src_, dest_, staging, perRunPath(pid), "65534:nogroup"};
            args.insert(args.end(), kKeep.begin(), kKeep.end());
            std::string output;
            return pid + " " +
                   std::to_string(installer.runAsRoot(killedAfter(after), args, &output));
          },
          /*asNobody=*/false);  // as root itself: the helper runs only the whole script
      const std::string pid = killed.result.substr(0, killed.result.find(' '));
      EXPECT_EQ(killed.result, pid + " -1") << where;
      expectOldOrNew(where, fix_.perRunFolders(pid, 1));
      expectNextAttempt(where, [&] { return putAsNobody(); });
    }
  }
}
