// Administrator rights for a user who is not root: the root helper started
// through the elevation command (a set-user-id stand-in for pkexec, and the
// real pkexec), its frames, and its answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "MacTree.h"
#include "NVInstaller.h"
#include "QXFileSystem.h"
#include "QXMain.h"
#include "RecordingDelegate.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "Unprivileged.h"
#include "host/RootFrames.h"
#include "host/RootScripts.h"

namespace {

const std::string kWaiting = "Waiting for an administrator's name and password (-1)";

NVPackageRef package() {
  return std::make_shared<NVPackage>(QXMakeDict({{"id", "tool"}, {"version", "1.2"}}));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// In the child: asks for rights count times, and answers each sentence
// ("-" for granted) and then what the delegate heard.
std::string authorizeTimes(int count) {
  NVInstaller installer;
  RecordingDelegate delegate;
  installer.setDelegate(&delegate);
  std::string result;
  for (int i = 0; i < count; ++i) result += installer.authorize(package()).value_or("-") + "\n";
  QXMain::queue().pump();
  return result + joined(delegate.heard);
}

class RootHelper : public ::testing::Test {
 protected:
  FakeElevation elevation_;
};

}  // namespace

TEST_F(RootHelper, RunsEveryRootStepOfABatchAsRootAfterOnePrompt) {
  const std::vector<std::string> args{
      "with spaces", "it's \"quoted\"", "a; touch /x", "$(id -u) `id -u`", "two\nlines", "-n", ""};
  const auto outcome = runInChild([&] {
    NVInstaller installer;
    RecordingDelegate delegate;
    installer.setDelegate(&delegate);
    std::string result = "me " + std::to_string(getuid()) + "\n";
    for (int step = 0; step < 2; ++step) {
      result += installer.authorize(package()).value_or("-") + "\n";
      std::string output;
      const int status = installer.runAsRoot(
          "id -u; id -ru; printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; "
          "done; exit 3",
          args, &output);
      result += std::to_string(status) + "\n" + output;
    }
    installer.endBatch();
    QXMain::queue().pump();
    return result + joined(delegate.heard);
  });
  std::string once = "-\n3\n0\n0\n7\n";
  for (const auto& arg : args) once += "[" + arg + "]\n";
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.result, "me 65534\n" + once + once + kWaiting + "\n");
  EXPECT_EQ(elevation_.prompts(), 1);
}

TEST_F(RootHelper, AsksAgainInTheNextBatch) {
  const auto outcome = runInChild([] {
    NVInstaller installer;
    std::string result = installer.authorize(package()).value_or("-");
    installer.endBatch();
    result += installer.authorize(package()).value_or("-");
    std::string output;
    const int status = installer.runAsRoot("id -u", {}, &output);
    return result + output + std::to_string(status);
  });
  EXPECT_EQ(outcome.result, "--0\n0");
  EXPECT_EQ(elevation_.prompts(), 2);
}

TEST_F(RootHelper, ADismissedDialogReadsStoppedAndIsAskedAgain) {
  elevation_.answer(126);
  const auto outcome = runInChild([] { return authorizeTimes(2); });
  EXPECT_EQ(outcome.result, "stopped\nstopped\n" + kWaiting + "\n" + kWaiting + "\n");
  EXPECT_EQ(elevation_.prompts(), 2);
}

TEST_F(RootHelper, ARefusalGivesTheElevationCommandsStatus) {
  struct Case {
    int status;
    std::string sentence;
  };
  const Case cases[] = {
      {1, "no administrator's password was given (1)"},
      {127, "no way to ask for an administrator's password was found (127)"},
  };
  for (const Case& c : cases) {
    elevation_.answer(c.status);
    const auto outcome = runInChild([] { return authorizeTimes(1); });
    EXPECT_EQ(outcome.result, c.sentence + "\n" + kWaiting + "\n");
  }
}

TEST_F(RootHelper, RealPkexecWithoutAnAuthenticationAgentFindsNoWayToAsk) {
  const auto outcome = runInChild([] {
    unsetenv("NORVANE_ELEVATE");
    return authorizeTimes(1);
  });
  EXPECT_EQ(outcome.result,
            "no way to ask for an administrator's password was found (127)\n" + kWaiting + "\n");
}

TEST_F(RootHelper, AMissingElevationCommandFindsNoWayToAskAndAMissingHelperCannotRun) {
  struct Case {
    const char* variable;
    std::string sentence;
  };
  const Case cases[] = {
      {"NORVANE_ELEVATE", "no way to ask for an administrator's password was found (127)"},
      {"NORVANE_BUNDLE", "it could not run as root (2)"},
  };
  for (const Case& c : cases) {
    const auto outcome = runInChild([&] {
      setenv(c.variable, "/nonexistent", 1);
      return authorizeTimes(1);
    });
    EXPECT_EQ(outcome.result, c.sentence + "\n" + kWaiting + "\n") << c.variable;
  }
}

TEST_F(RootHelper, AGoneHelperCannotRunFurtherScripts) {
  const auto outcome = runInChild([] {
    NVInstaller installer;
    if (const auto refusal = installer.authorize(package())) return *refusal;
    std::string output;
    // The helper itself is the root shell's parent.
    const int killed = installer.runAsRoot("kill -9 $PPID; sleep 1", {}, &output);
    const int after = installer.runAsRoot("echo never", {}, &output);
    return std::to_string(killed) + " " + std::to_string(after) + " " + output;
  });
  EXPECT_EQ(outcome.result, "-1 -1 it could not run as root (32)");
}

TEST_F(RootHelper, RunsTheInstallerScriptOntoTheMacRoot) {
  MacTree mac;
  chmod(mac.root().c_str(), 0755);
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  dir.write("payload/usr/local/bin/tool", "#!/bin/sh\necho tool 1.2\n", 0755);
  MacTree::writePlist(dir / "Tool.pkg/Contents/Info.plist",
                      {{"CFBundleIdentifier", "org.example.tool"},
                       {"CFBundleShortVersionString", "1.2"},
                       {"IFPkgFlagDefaultLocation", "/"}});
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", dir / "Tool.pkg/Contents/Archive.pax.gz", "--format",
                          "cpio", "-C", dir / "payload", "."}));
  const auto outcome = runInChild([&] {
    NVInstaller installer;
    if (const auto refusal = installer.authorize(package())) return *refusal;
    std::string output;
    const int status = installer.runAsRoot(host::PKG_SCRIPT, {dir / "Tool.pkg"}, &output);
    return std::to_string(status) + " " + last_line(output);
  });
  EXPECT_EQ(outcome.result, "0 installer: The install was successful.");
  struct stat st {};
  ASSERT_EQ(stat((mac.root() + "/usr/local/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(qx_lexists(mac.root() + "/Library/Receipts/Tool.pkg/Contents/Info.plist"));
}

TEST(RootHelperProgram, SpeaksOnlyInFramesAndRefusesAnythingElse) {
  const std::string helper =
      std::string(NORVANE_TEST_BUNDLE_DIR) + "/Contents/MacOS/norvane-root-helper";
  TempDir dir;
  const auto feed = [&](const std::string& input) {
    const std::string path = dir.write("input", input);
    return runProgram({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", helper, path});
  };
  const host::RootRequest run{{"NORVANE_X=1"}, "echo \"hi $NORVANE_X $1\"; exit 5", {"there"}};
  auto answer = feed(host::runFrame(run) + host::endFrame());
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.output,
            host::readyFrame() + host::outputFrame("hi 1 there\n") + host::exitFrame(5 << 8));

  const host::RootRequest tainted{{"PATH=/tmp"}, "echo ran", {}};
  for (const std::string& bad : {std::string("echo ran\n"), host::runFrame(tainted)}) {
    answer = feed(bad);
    EXPECT_EQ(answer.status, 2);
    EXPECT_EQ(answer.output, host::readyFrame());
  }
  answer = feed("");
  EXPECT_EQ(answer.status, 0);

  const auto outcome = runInChild([&] { return std::to_string(runProgram({helper}).status); });
  EXPECT_EQ(outcome.result, "1");
}

TEST(RootFrames, ReadBackWhatWasWrittenAndNothingLess) {
  const host::RootRequest request{{"NORVANE_ROOT=/mac root"}, "echo \"$1\"", {"a b", "", "-x"}};
  const std::string frame = host::runFrame(request) + "rest";
  for (size_t length = 0; length < frame.size() - 4; ++length) {
    size_t used = 0;
    host::RootRequest read;
    bool ending = true;
    EXPECT_EQ(host::readRootRequest(std::string_view(frame).substr(0, length), used, read, ending),
              host::FrameRead::incomplete)
        << length;
  }
  size_t used = 0;
  host::RootRequest read;
  bool ending = true;
  ASSERT_EQ(host::readRootRequest(frame, used, read, ending), host::FrameRead::complete);
  EXPECT_EQ(used, frame.size() - 4);
  EXPECT_FALSE(ending);
  EXPECT_EQ(read.environment, request.environment);
  EXPECT_EQ(read.script, request.script);
  EXPECT_EQ(read.arguments, request.arguments);
}

TEST(RootFrames, RefuseWhatCouldReachTheShellWrongly) {
  const auto request = [](std::vector<std::string> environment, std::string script,
                          std::vector<std::string> arguments) {
    return host::runFrame({std::move(environment), std::move(script), std::move(arguments)});
  };
  const std::string huge = std::string("R") + std::string("\0\0\0\0\x7f\xff\xff\xff", 8);
  const std::string many = std::string("R") + std::string("\0\0\x10\x01", 4);
  const std::string cases[] = {
      "Z",
      request({"LD_PRELOAD=/tmp/x.so"}, "true", {}),
      request({"NORVANE_=1"}, "true", {}),
      request({"NORVANE_root=1"}, "true", {}),
      request({"NORVANE_ROOT"}, "true", {}),
      request({}, std::string("true\0rm -rf /", 13), {}),
      request({}, "true", {std::string("a\0b", 3)}),
      huge,
      many,
  };
  for (const auto& frame : cases) {
    size_t used = 0;
    host::RootRequest read;
    bool ending = false;
    EXPECT_EQ(host::readRootRequest(frame, used, read, ending), host::FrameRead::malformed)
        << testing::PrintToString(frame);
  }
}
