// The host's running applications (processes run from a bundle's
// Contents/MacOS) and the relaunch script that opens a new copy once the
// old process has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "MacTree.h"
#include "TempDir.h"
#include "host/Relaunch.h"
#include "host/RunningApplications.h"

namespace fs = std::filesystem;

namespace {

bool listed(const std::string& identifier) {
  const std::vector<std::string> running = host::runningApplications();
  return std::find(running.begin(), running.end(), identifier) != running.end();
}

}  // namespace

TEST(RunningApplications, FindsTheBundleAroundAnExecutable) {
  const std::pair<const char*, const char*> cases[] = {
      {"/A/Editor.app/Contents/MacOS/Editor", "/A/Editor.app"},
      {"/A/Editor.app/Contents/MacOS/sub/tool", ""},
      {"/A/Editor.app/Contents/Resources/tool", ""},
      {"/usr/bin/sleep", ""},
      {"/Contents/MacOS/x", ""},
  };
  for (const auto& [path, bundle] : cases)
    EXPECT_EQ(host::bundleOfExecutable(path), bundle) << path;
}

TEST(RunningApplications, ListsAProcessRunFromABundleByItsIdentifier) {
  const TempDir dir;
  const std::string bundle =
      MacTree::bundle(dir / "Sleeper.app", {{"CFBundleIdentifier", "org.test.sleeper"}});
  const std::string executable = bundle + "/Contents/MacOS/Sleeper";
  fs::create_directories(fs::path(executable).parent_path());
  fs::copy_file("/bin/sleep", executable);
  EXPECT_FALSE(listed("org.test.sleeper"));
  ChildProcess sleeper({executable, "600"});
  // Between its fork and its exec the child still runs this test's program.
  const std::string exe = "/proc/" + std::to_string(sleeper.pid()) + "/exe";
  for (int wait = 0; wait < 3000 && fs::read_symlink(exe) != executable; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(listed("org.test.sleeper"));
  sleeper.stop(SIGTERM);
  EXPECT_FALSE(listed("org.test.sleeper"));
}

TEST(Relaunch, OpensTheNewCopyOnlyAfterTheOldProcessEnded) {
  const TempDir dir;
  const std::string marker = dir / "opened";
  // A name that would run a command if it were pasted into the script.
  const std::string bundle =
      MacTree::bundle(dir / "New $(touch gone) Copy.app", {{"CFBundleExecutable", "Start"}});
  MacTree::program(bundle + "/Contents/MacOS/Start", "echo \"$0\" > '" + marker + "'");

  ChildProcess old({"sleep", "600"});
  const pid_t shell = host::relaunchAfter(old.pid(), bundle);
  ASSERT_GT(shell, 0);
  EXPECT_FALSE(fs::exists(marker)) << "the old process still runs";
  old.stop(SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(marker), bundle + "/Contents/MacOS/Start\n");
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_FALSE(fs::exists("gone"));
}
