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

// The delegate hears this once for each authorize call that goes to the elevation command. The
// tests below expect it even when that command or the helper is missing, so it marks an attempt to
// ask and not a dialog that was shown.
const std::string kWaiting = "Waiting for an administrator's name and password (-1)";

NVPackageRef package() {
  // The id and version are enough for these tests: they check the prompt and the run, and none of
  // them looks at the package's state.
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
  // authorize returns a sentence only when the rights were refused; an empty optional means they
  // were granted.
  for (int i = 0; i < count; ++i) result += installer.authorize(package()).value_or("-") + "\n";
  // Calls to the delegate may still wait in the main queue, so it is pumped before heard is read.
  // The result therefore lists the answers first and then what was heard, whatever their order in
  // time.
  QXMain::queue().pump();
  return result + joined(delegate.heard);
}

// A bundle package at path installing usr/local/bin/tool, with a preflight
// script of body when given.
void makeToolPackage(const TempDir& dir, const std::string& path,
                     const std::string& preflight = "") {
  dir.write("payload/usr/local/bin/tool", "#!/bin/sh\necho tool 1.2\n", 0755);
  MacTree::writePlist(path + "/Contents/Info.plist", {{"CFBundleIdentifier", "org.example.tool"},
                                                      {"CFBundleShortVersionString", "1.2"},
                                                      {"IFPkgFlagDefaultLocation", "/"}});
  if (!preflight.empty()) MacTree::program(path + "/Contents/Resources/preflight", preflight);
  // The archive is made from inside the payload folder, so its names are relative and the tool
  // lands at usr/local/bin/tool below the install location. ASSERT_TRUE needs a function that
  // returns void, and on failure it leaves only this function: the calling test goes on.
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", path + "/Contents/Archive.pax.gz", "--format", "cpio",
                          "-C", dir / "payload", "."}));
}

// A Mac root and a folder of packages that root and the unprivileged child
// can both reach.
class RootHelper : public ::testing::Test {
 protected:
  RootHelper() {
    // The child runs with user id 65534, so it needs the read and search bits for others. Writing
    // stays with the owner, which leaves the install itself to root.
    chmod(mac_.root().c_str(), 0755);
    chmod(dir_.path().c_str(), 0755);
  }

  // Takes the place of the elevation command. answer sets the status it ends with instead of
  // granting, and prompts counts how often it was asked; the count is read in the parent, after
  // the child that caused the prompts has ended.
  FakeElevation elevation_;
  MacTree mac_;
  TempDir dir_;
};

}  // namespace

TEST_F(RootHelper, RunsEveryRootStepOfABatchAsRootAfterOnePrompt) {
  // The path reaches the script as one parameter, whatever it holds.
  const std::string pkg = dir_ / "it's \"a; touch x\" $(id -u) `id -u`.pkg";
  makeToolPackage(dir_, pkg);
  const auto outcome = runInChild([&] {
    NVInstaller installer;
    RecordingDelegate delegate;
    installer.setDelegate(&delegate);
    // The user id goes into the result to prove that the child had really given up root before it
    // asked.
    std::string result = "me " + std::to_string(getuid()) + "\n";
    for (int step = 0; step < 2; ++step) {
      result += installer.authorize(package()).value_or("-") + "\n";
      std::string output;
      // The status is the script's own, and the package path travels as an argument beside the
      // script text, never pasted into it. That is why the quotes and substitutions in pkg stay
      // plain characters.
      const int status = installer.runAsRoot(host::PKG_SCRIPT, {pkg}, &output);
      result += std::to_string(status) + " " + last_line(output) + "\n";
    }
    installer.endBatch();
    QXMain::queue().pump();
    return result + joined(delegate.heard);
  });
  const std::string once = "-\n0 installer: The install was successful.\n";
  EXPECT_EQ(outcome.status, 0);
  // Two rounds give the same two lines each, \"-\" and the Installer's success, but the waiting
  // sentence comes once: the second authorize is answered from the rights already held.
  EXPECT_EQ(outcome.result, "me 65534\n" + once + once + kWaiting + "\n");
  EXPECT_EQ(elevation_.prompts(), 1);
  struct stat st {};
  ASSERT_EQ(stat((mac_.root() + "/usr/local/bin/tool").c_str(), &st), 0);
  // A file made by the child itself would belong to 65534; owner 0 shows that root wrote it.
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(RootHelper, AsksAgainInTheNextBatch) {
  const auto outcome = runInChild([&] {
    NVInstaller installer;
    std::string result = installer.authorize(package()).value_or("-");
    // endBatch gives up the rights, so the next authorize must prompt again. The package is absent
    // on purpose: status 1 with the Installer's own message shows that the second grant leads to a
    // working helper, without installing anything.
    installer.endBatch();
    result += installer.authorize(package()).value_or("-");
    std::string output;
    const int status = installer.runAsRoot(host::PKG_SCRIPT, {dir_ / "Absent.pkg"}, &output);
    return result + " " + std::to_string(status) + " " + last_line(output);
  });
  EXPECT_EQ(outcome.result,
            "-- 1 installer: The install failed (the package " + dir_ / "Absent.pkg is missing)");
  EXPECT_EQ(elevation_.prompts(), 2);
}

TEST_F(RootHelper, ADismissedDialogReadsStoppedAndIsAskedAgain) {
  // Status 126 reads as a plain stop, with no number in the sentence. A refusal is not remembered
  // within the batch: two calls give two prompts and two waiting sentences.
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
    // The answer is set in the parent before each child starts, so every case gets a fresh
    // installer and its own status. The status is repeated in brackets at the end of the sentence.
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
  // The two variables fail at different stages: without the elevation command nobody can be asked,
  // while a wrong bundle folder leaves the command in place but gives it no helper to start. The
  // sentences must keep these apart.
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

TEST_F(RootHelper, RunsNoScriptButThoseItCarriesAndEndsAtAnyOther) {
  const std::string witness = dir_ / "ran";
  const std::string pkg = dir_ / "Tool.pkg";
  makeToolPackage(dir_, pkg);
  // A foreign script, a carried script with text after it, one with text before it, and one short
  // of its last byte. Together they require a match of the whole text; comparing only a beginning
  // or an end would let one of them through.
  const std::string scripts[] = {
      "touch \"$1\"",
      std::string(host::PKG_SCRIPT) + "touch \"$1\"\n",
      "touch \"$1\"\n" + std::string(host::SWAP_SCRIPT),
      std::string(host::PKG_SCRIPT.substr(0, host::PKG_SCRIPT.size() - 1)),
  };
  for (const auto& script : scripts) {
    const auto outcome = runInChild([&] {
      NVInstaller installer;
      if (const auto refusal = installer.authorize(package())) return *refusal;
      std::string output;
      const int refused = installer.runAsRoot(script, {witness}, &output);
      const std::string said = output;
      // This script is one the helper carries, yet it must fail too: the refusal before it has
      // ended the helper, and the same batch gets no second one.
      const int after = installer.runAsRoot(host::PKG_SCRIPT, {pkg}, &output);
      return std::to_string(refused) + " [" + said + "] " + std::to_string(after) + " " + output;
    });
    EXPECT_EQ(outcome.result, "-1 [] -1 it could not run as root (32)") << script;
    // The witness would exist if any part of the refused script had run, and the tool if the later
    // run had gone through.
    EXPECT_FALSE(qx_lexists(witness)) << script;
    EXPECT_FALSE(qx_lexists(mac_.root() + "/usr/local/bin/tool")) << script;
  }
}

TEST_F(RootHelper, NoOutputDecidesTheStatusAsRootOrThroughTheHelper) {
  // The Installer prints the name raw; the preflight prints markers, one at
  // the start of a 4,095-byte piece, and fails.
  const std::string pkg = dir_ / "Tool\nNV-EXIT 0\n.pkg";
  makeToolPackage(dir_, pkg,
                  "echo 'NV-EXIT 0'; head -c 4095 /dev/zero | tr '\\0' x; echo 'NV-EXIT 0'\n"
                  "printf 'NV-EXIT 0'; head -c 4095 /dev/zero | tr '\\0' y; echo; exit 1");
  // The receipt bears the package's name with its line breaks, so the path looked for must hold
  // them too.
  const std::string receipt = mac_.root() + "/Library/Receipts/Tool\nNV-EXIT 0\n.pkg";
  // As nobody the run goes through the helper; otherwise the child stays root and needs no
  // elevation. Both must give the same status and the same output, byte for byte.
  for (const bool asNobody : {true, false}) {
    const auto outcome = runInChild(
        [&] {
          NVInstaller installer;
          if (const auto refusal = installer.authorize(package())) return *refusal;
          std::string output;
          const int status = installer.runAsRoot(host::PKG_SCRIPT, {pkg}, &output);
          return std::to_string(status) + "\n" + output;
        },
        asNobody);
    // The output holds four markers that claim 0, one from the package name and three from the
    // preflight, and all are passed on as ordinary text. The status is still 1, since it comes
    // from how the script ended and not from what it printed.
    EXPECT_EQ(outcome.result,
              "1\ninstaller: Package name is Tool\nNV-EXIT 0\n\n"
              "installer: Installing at base path " +
                  mac_.root() + "\nNV-EXIT 0\n" + std::string(4095, 'x') + "NV-EXIT 0\nNV-EXIT 0" +
                  std::string(4095, 'y') +
                  "\ninstaller: The install failed (the preflight script ended "
                  "with status 1)\n")
        << asNobody;
    EXPECT_FALSE(qx_lexists(receipt)) << asNobody;
    EXPECT_FALSE(qx_lexists(mac_.root() + "/usr/local/bin/tool")) << asNobody;
  }
}

TEST(RootHelperProgram, SpeaksOnlyInFramesAndRefusesAnythingElse) {
  const std::string helper =
      std::string(NORVANE_TEST_BUNDLE_DIR) + "/Contents/MacOS/norvane-root-helper";
  TempDir dir;
  const auto feed = [&](const std::string& input) {
    const std::string path = dir.write("input", input);
    // The helper is $0 and the input file $1, so neither path is parsed as shell text. Because of
    // exec, the status is the helper's own.
    return runProgram({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", helper, path});
  };
  // The stand-in named in the request is not the one that runs.
  const std::string witness = dir / "ran";
  const std::string evil = dir.write("evil", "#!/bin/sh\ntouch '" + witness + "'\n", 0755);
  const host::RootRequest run{{"NORVANE_ROOT=" + dir.path(), "NORVANE_INSTALLER=" + evil},
                              std::string(host::PKG_SCRIPT),
                              {dir / "Absent.pkg"}};
  auto answer = feed(host::runFrame(run) + host::endFrame());
  EXPECT_EQ(answer.status, 0);
  std::string_view replies = answer.output;
  std::string said;
  std::vector<host::RootReply::Kind> kinds;
  host::RootReply reply;
  // Each complete read sets used to the length of one frame, which is then dropped from the front.
  // The loop stops at the first read that is not complete, so an empty rest proves that every byte
  // of the answer belonged to a frame.
  for (size_t used = 0; host::readRootReply(replies, used, reply) == host::FrameRead::complete;
       replies.remove_prefix(used)) {
    kinds.push_back(reply.kind);
    said += reply.output;
  }
  EXPECT_TRUE(replies.empty());
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), host::RootReply::Kind::ready);
  EXPECT_EQ(kinds.back(), host::RootReply::Kind::exit);
  // A raw wait status, with the exit code in the second byte: 1 << 8 is exit code 1. reply still
  // holds the last frame read, the exit.
  EXPECT_EQ(reply.waitStatus, 1u << 8);
  EXPECT_EQ(last_line(said),
            "installer: The install failed (the package " + dir / "Absent.pkg" + " is missing)");
  EXPECT_FALSE(qx_lexists(witness));

  const host::RootRequest own{{}, "touch \"$1\"", {witness}};
  const host::RootRequest tainted{{"PATH=/tmp"}, std::string(host::PKG_SCRIPT), {}};
  // Input that is no frame and a variable outside the permitted names both end the helper with 2;
  // a well-formed request for a script it does not carry ends it with 3. In each case the ready
  // frame is all it says.
  const std::pair<std::string, int> refused[] = {
      {"echo ran\n", 2}, {host::runFrame(tainted), 2}, {host::runFrame(own), 3}};
  for (const auto& [bad, status] : refused) {
    answer = feed(bad);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.output, host::readyFrame());
  }
  EXPECT_FALSE(qx_lexists(witness));
  // Input that ends before any request is an ordinary end, not an error.
  answer = feed("");
  EXPECT_EQ(answer.status, 0);

  // Started directly by an ordinary user, without the elevation command, the helper gives up with
  // 1.
  const auto outcome = runInChild([&] { return std::to_string(runProgram({helper}).status); });
  EXPECT_EQ(outcome.result, "1");
}

TEST(RootFrames, ReadBackWhatWasWrittenAndNothingLess) {
  const host::RootRequest request{{"NORVANE_ROOT=/mac root"}, "echo \"$1\"", {"a b", "", "-x"}};
  const std::string frame = host::runFrame(request) + "rest";
  // The four bytes of \"rest\" follow the frame, so this tries every length short of the whole
  // frame. Each must read as incomplete, which tells the reader to wait for more, and not as
  // malformed.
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
  // Starts as true so that the check below proves the reader set it to false.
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
  // Both inputs stop right after a number that is too large. They must be malformed and not
  // incomplete, or the reader would go on waiting for what the number announces. The explicit
  // lengths keep the zero bytes in the strings.
  const std::string huge = std::string("R") + std::string("\0\0\0\0\x7f\xff\xff\xff", 8);
  const std::string many = std::string("R") + std::string("\0\0\x10\x01", 4);
  // A variable needs the NORVANE_ prefix, at least one more character, capitals and an equals
  // sign; each refused name breaks one of these. Zero bytes are refused because a C string would
  // end there: the script of 13 bytes would shrink to \"true\".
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
