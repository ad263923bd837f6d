// The installer object: its messages to the delegate, the reason line of a
// tool's output, tools run as the user, and the root shell as root itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "MacTree.h"
#include "NVInstaller.h"
#include "QXMain.h"
#include "RecordingDelegate.h"
#include "Unprivileged.h"

namespace {

// The smallest record these tests need: an id and a version, with nothing to download.
NVPackageRef package() {
  return std::make_shared<NVPackage>(QXMakeDict({{"id", "tool"}, {"version", "1.2"}}));
}

// Runs script as root through a fresh installer; answers status and output.
struct RootRun {
  int status;
  std::string output;
};
// Asks for the rights first, because runAsRoot refuses without them; this needs the tests
// themselves to run as root. The pump at the end empties the shared main queue, so that nothing
// left there is counted or heard by a later test.
RootRun asRoot(const std::string& script, const std::vector<std::string>& args = {}) {
  NVInstaller installer;
  EXPECT_EQ(installer.authorize(package()), std::nullopt);
  RootRun run{};
  run.status = installer.runAsRoot(script, args, &run.output);
  QXMain::queue().pump();
  return run;
}

}  // namespace

TEST(InstallerMessages, ReachTheDelegateInOrderWithBytesOnlyWhenPresent) {
  NVInstaller installer;
  RecordingDelegate delegate;
  installer.setDelegate(&delegate);
  const NVPackageRef thing = package();
  // The third argument is a byte count. Zero is a real count and stays, while a negative one means
  // none: -7 arrives as -1. Five thousand million does not fit in 32 bits and so shows that the
  // count is not cut short.
  std::thread worker([&] {
    installer.say("Opening the disk image", thing, 0);
    installer.say("Closing the disk image", thing, -1);
    installer.say("Downloading", thing, 5'000'000'000);
    installer.say("Less than none", thing, -7);
  });
  // Joining first makes the next check firm: all four messages have been sent, and still none may
  // have been delivered.
  worker.join();
  EXPECT_TRUE(delegate.heard.empty()) << "nothing is told before the main thread pumps";
  QXMain::queue().pump();
  EXPECT_EQ(delegate.heard,
            (std::vector<std::string>{"Opening the disk image (0)", "Closing the disk image (-1)",
                                      "Downloading (5000000000)", "Less than none (-1)"}));
}

TEST(InstallerMessages, AreDroppedWithoutDelegate) {
  NVInstaller installer;
  installer.say("Installing", package(), -1);
  // The message still goes through the queue, where the pump counts it as one; without a delegate
  // nobody hears it.
  EXPECT_EQ(QXMain::queue().pump(), 1u);
}

TEST(LastLine, IsTheLastLineOfTheTrimmedText) {
  // The text is trimmed at both ends, then cut after its last line break. "one\n   indented  \n"
  // becomes "one\n   indented", which leaves "   indented" with its leading spaces. Text that is
  // blank throughout gives a fixed sentence instead.
  const std::pair<std::string, std::string> cases[] = {
      {"one\ntwo\n", "two"},
      {"one\ntwo\n\n  \n\t\n", "two"},
      {"  only  ", "only"},
      {"one\n   indented  \n", "   indented"},  // only the whole text is trimmed
      {"first\n\nthird", "third"},
      {"ditto: a: No such file\r\n", "ditto: a: No such file"},
      {"", "no reason given"},
      {" \n\t\n ", "no reason given"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(last_line(text), line) << text;
}

TEST(InstallerRun, MapsTheMacToolsToTheBundlesStandIns) {
  setenv("NORVANE_BUNDLE", NORVANE_TEST_BUNDLE_DIR, 1);
  NVInstaller installer;
  std::string output;
  EXPECT_EQ(installer.run({"/usr/bin/ditto"}, &output), 2);
  EXPECT_EQ(output, "usage: ditto src dst\n");
  EXPECT_EQ(installer.run({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, &output), 4);
  // Both output streams end up in one string, and the usage text of the run before is gone: output
  // is replaced, not extended.
  EXPECT_EQ(output, "out\nerr\n");
  unsetenv("NORVANE_BUNDLE");
}

TEST(RootShell, AnswersTheScriptsStatusAndItsOutputWithoutTheMarkers) {
  const auto run = asRoot("echo first; echo second >&2; exit 1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "first\nsecond\n");
  EXPECT_EQ(last_line(run.output), "second");
}

TEST(RootShell, TakesTheStatusFromTheShellsEndAndNeverFromItsOutput) {
  // Prints 4,095 times x without a line end, so that what the script prints next continues the
  // same line.
  const std::string long4095 = "head -c 4095 /dev/zero | tr '\\0' x; ";
  const struct {
    std::string script;
    int status;
    std::string output;
  } cases[] = {
      {"echo 'NV-EXIT 0'; echo after; exit 1", 1, "NV-EXIT 0\nafter\n"},
      {"echo 'NV-PID 1'; echo 'NV-EXIT 0' >&2; exit 7", 7, "NV-PID 1\nNV-EXIT 0\n"},
      {"printf 'NV-EXIT 0'; exit 1", 1, "NV-EXIT 0"},
      {"echo 'NV-EXIT 3'; exit 0", 0, "NV-EXIT 3\n"},
      // a 4,095-byte piece, then one that begins with the marker
      {long4095 + "echo 'NV-EXIT 0'; exit 1", 1, std::string(4095, 'x') + "NV-EXIT 0\n"},
      // a 4,095-byte piece that begins with the marker
      {"printf 'NV-EXIT 0'; " + long4095 + "echo; exit 1", 1,
       "NV-EXIT 0" + std::string(4095, 'x') + "\n"},
  };
  // Each case gets an installer of its own from asRoot, so no shell or leftover output is shared
  // between cases.
  for (const auto& c : cases) {
    const auto run = asRoot(c.script);
    EXPECT_EQ(run.status, c.status) << c.script;
    EXPECT_EQ(run.output, c.output) << c.script;
  }
}

TEST(RootShell, EndsWithTheShellWhileAToolItLeftKeepsTheOutputOpen) {
  // The background sleep inherits the shell's output. Waiting for the output to close would take
  // ten minutes, so the run has to end with the shell.
  const auto run = asRoot("sleep 600 & echo $!; exit 4");
  const pid_t left = std::stoi(run.output);
  // A result of zero proves that the process was still there, and the signal also clears it away.
  EXPECT_EQ(kill(left, SIGKILL), 0) << "the tool still runs, holding the output";
  EXPECT_EQ(run.status, 4);
}

TEST(RootShell, SetsItsOwnUmask) {
  // With the caller's mask at zero, an inherited value would print as 0000. The 0022 expected
  // below must therefore be set for the shell. The old mask returns before the check.
  const mode_t caller = umask(0);
  const auto run = asRoot("umask");
  umask(caller);
  EXPECT_EQ(run.output, "0022\n");
}

TEST(RootShell, GivesMinusOneWhenTheShellDiesBeforeTheExitLine) {
  // $$ names the main shell even when a subshell expands it, so the shell that would report the
  // status is the one killed.
  const auto run = asRoot("echo collected; kill -9 $$; sleep 1; echo late");
  EXPECT_EQ(run.status, -1);
  // Just the ten characters of "collected\n" are compared; what may follow them is left open.
  EXPECT_EQ(run.output.substr(0, 10), "collected\n");
}

TEST(RootShell, ReadsLongLinesInPiecesAndDropsThoseThatAreNotUTF8) {
  const auto run = asRoot(
      "head -c 10000 /dev/zero | tr '\\0' x; printf '\\nok\\n\\377bad\\n\\342\\200\\246\\n'");
  EXPECT_EQ(run.status, 0);
  // The long line comes back in one run, with no break where its pieces meet. The line with the
  // invalid byte vanishes whole, its "bad" included, while the three-byte character survives.
  EXPECT_EQ(run.output, std::string(10000, 'x') + "\nok\n\u2026\n");
}

TEST(RootShell, HandsEveryArgumentOverUnchangedAsOneParameter) {
  const std::vector<std::string> args{"with spaces",
                                      "it's \"quoted\"",
                                      "a; rm -rf /",
                                      "$(id -u) `id -u` $HOME",
                                      "two\nlines",
                                      "-leading dash",
                                      "",
                                      "*",
                                      "back\\slash",
                                      "%s %@"};
  // The count comes first, so an argument that was split or lost shows at once. The brackets make
  // the empty argument visible as "[]" and mark where the one with a line break ends.
  const auto run =
      asRoot("printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", args);
  std::string expected = std::to_string(args.size()) + "\n";
  for (const auto& arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(run.output, expected);
}

TEST(RootShell, RunsWithThePlainPathTheMacRootAndTheStandIns) {
  MacTree mac;
  setenv("NORVANE_BUNDLE", "/opt/Norvane.app", 1);
  const auto run = asRoot("id -u; echo \"$0|$PATH|$NORVANE_ROOT|$NORVANE_DITTO|$HOME\"");
  unsetenv("NORVANE_BUNDLE");
  // The last field is empty, so HOME is not handed on from the caller. The bundle path need not
  // exist, since the script merely prints it.
  EXPECT_EQ(run.output, "0\nnorvane|/usr/sbin:/usr/bin:/sbin:/bin|" + mac.root() +
                            "|/opt/Norvane.app/Contents/Resources/tools/ditto|\n");
}

TEST(RootShell, WritesTheLogLine) {
  testing::internal::CaptureStderr();
  asRoot("echo one; echo two; exit 3");
  // There are two line breaks at the end: one belongs to the output of the second echo, the other
  // closes the log line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Norvane: as root, status 3: one\ntwo\n\n");
}

TEST(RootShell, CannotRunWithoutRights) {
  NVInstaller installer;
  std::string output;
  // Without authorize the script is not started. The reason takes the place of its output, so a
  // caller can show it like a tool's own message.
  EXPECT_EQ(installer.runAsRoot("echo never", {}, &output), -1);
  EXPECT_EQ(output, "it could not run as root (1)");
}

TEST(RootShell, AtEuidZeroGrantsAtOnceWithoutWaitingText) {
  NVInstaller installer;
  RecordingDelegate delegate;
  installer.setDelegate(&delegate);
  EXPECT_EQ(installer.authorize(package()), std::nullopt);
  EXPECT_EQ(installer.authorize(package()), std::nullopt);
  // The third request follows the end of the batch and must be granted as quietly as the two
  // before it. The pump comes before the check because messages wait in the queue until then.
  installer.endBatch();
  EXPECT_EQ(installer.authorize(package()), std::nullopt);
  QXMain::queue().pump();
  EXPECT_EQ(delegate.heard, std::vector<std::string>{}) << "no password is asked: no waiting text";
}
