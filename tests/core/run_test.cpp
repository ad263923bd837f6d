#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "MacRoman.h"
#include "NVRun.h"
#include "QXText.h"
#include "Subreaper.h"
#include "TempDir.h"
#include "TextDecoding.h"

namespace {

int shell(const std::string& script, std::string* out, int seconds = 0) {
  return NVRun({"/bin/sh", "-c", script}, out, seconds);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(NVRun, AnswersTheExitStatusAndTheInterleavedOutput) {
  struct Case {
    const char* script;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"echo one; echo two >&2; echo three", 0, "one\ntwo\nthree\n"},
      {"echo failing; exit 3", 3, "failing\n"},
      {"exit 255", 255, ""},
      {"echo before; kill -9 $$", -1, "before\n"},
      {"cat; echo no input", 0, "no input\n"},  // standard input is /dev/null
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(shell(c.script, &out), c.status) << c.script;
    EXPECT_EQ(out, c.output) << c.script;
  }
}

TEST(NVRun, AToolThatCannotBeExecutedGives127AndNoOutput) {
  const TempDir dir;
  const std::string notExecutable = dir.write("plain", "#!/bin/sh\necho hi\n", 0644);
  for (const std::string& path : {dir / "missing", notExecutable, std::string("relative/tool")}) {
    std::string out = "stale";
    EXPECT_EQ(NVRun({path, "--version"}, &out, 5), 127) << path;
    EXPECT_EQ(out, "") << path;
  }
  EXPECT_EQ(NVRun({}, nullptr, 0), 127);
}

TEST(NVRun, ArgumentsReachTheToolUnchangedWithoutAShell) {
  std::string out;
  EXPECT_EQ(NVRun({"/usr/bin/printf", "%s|", "a b", "$(id)", "; rm -rf x", "*"}, &out, 0), 0);
  EXPECT_EQ(out, "a b|$(id)|; rm -rf x|*|");
}

// The tool would end by itself (status 0) after a minute: -1 says it was
// killed. Not before its limit, and long before its own end, however loaded
// the machine.
TEST(NVRun, KillsAToolThatOutlivesItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  EXPECT_EQ(shell("echo started; exec sleep 60", &out, 1), -1);
  const double elapsed = secondsSince(start);
  EXPECT_GE(elapsed, 0.95);
  EXPECT_LT(elapsed, 30.0);
  EXPECT_EQ(out, "started\n");
}

// The installer runs its tools without a limit: their output is never cut.
// Under a limit it is cut at 16 MiB where a character begins, so that the
// rest still reads as UTF-8, and the run fails.
TEST(NVRun, CutsTheOutputOnlyUnderALimitAndBetweenCharacters) {
  std::string out;
  EXPECT_EQ(shell("head -c 20000000 /dev/zero", &out), 0);
  EXPECT_EQ(out.size(), 20000000u);

  // "é\n" is three bytes: 16 MiB ends one byte into an "é".
  EXPECT_EQ(shell("exec yes é", &out, 20), -1);
  EXPECT_EQ(out.size(), (size_t{16} << 20) - 1);
  EXPECT_EQ(out.substr(0, 6), "é\né\n");
  EXPECT_EQ(out.substr(out.size() - 3), "é\n");
}

// Whatever the tool started ends with it: when the tool ends by itself, with
// or without a limit, and when the limit runs out. The limits are long
// against starting the helper, so that even a loaded machine starts it in time.
TEST(NVRun, EndsEverythingTheToolStarted) {
  const Subreaper reaper;
  const TempDir dir;
  const struct {
    const char* then;
    int seconds;
    int status;
  } cases[] = {{"exit 0", 0, 0}, {"exit 4", 60, 4}, {"exec sleep 300", 10, -1}};
  for (const auto& c : cases) {
    const std::string pidFile = dir / ("helper" + std::to_string(c.seconds));
    EXPECT_EQ(shell("sleep 300 & echo $! > '" + pidFile + "'; " + c.then, nullptr, c.seconds),
              c.status);
    const pid_t helper = pidIn(pidFile);
    ASSERT_NE(helper, 0) << "the helper did not start: " << c.then;
    const auto status = reaper.waitFor(helper);
    ASSERT_TRUE(status) << "the helper outlived the tool: " << c.then;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << c.then;
  }
}

// A helper that leaves the tool's group still cannot grow the output file
// beyond the cap and one byte, nor any other file.
TEST(NVRun, UnderALimitNothingTheToolStartedCanFillTheDisk) {
  const Subreaper reaper;
  const TempDir dir;
  const std::string report = dir / "report";
  const std::string pidFile = dir / "helper.pid";
  // The helper names itself once it has left the tool's group, and the tool
  // ends only then: a helper still in the group would be killed with it.
  const std::string helper = dir.write(
      "helper",
      "#!/bin/sh\necho $$ > '" + pidFile + ".part'\nmv '" + pidFile + ".part' '" + pidFile +
          "'\nhead -c 20000000 /dev/zero\n"
          "echo $? $(stat -L -c %s /proc/self/fd/2) > '" +
          report + ".part'\nmv '" + report + ".part' '" + report + "'\n",
      0755);
  shell("setsid '" + helper + "' & while [ ! -e '" + pidFile + "' ]; do sleep 0.01; done; echo 1.0",
        nullptr, 60);
  ASSERT_TRUE(reaper.waitFor(pidIn(pidFile)));
  std::ifstream in(report);
  int status = 0;
  off_t size = 0;
  ASSERT_TRUE(in >> status >> size);
  EXPECT_NE(status, 0);  // head could not write it all
  EXPECT_EQ(size, (off_t{16} << 20) + 1);
}

TEST(NVRun, TheChildHoldsOnlyItsThreeStandardDescriptors) {
  const TempDir dir;
  const int leaked = ::open(dir.write("open", "x").c_str(), O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);
  std::string out;
  EXPECT_EQ(NVRun({"/bin/ls", "/proc/self/fd"}, &out, 0), 0);
  ::close(leaked);
  // ls itself holds one more: the descriptor of the folder it reads.
  EXPECT_EQ(out, "0\n1\n2\n3\n");
}

TEST(NVRun, CallsOnSeveralThreadsKeepTheirOwnOutput) {
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back(std::async(std::launch::async, [i] {
      std::string out;
      shell("echo run " + std::to_string(i), &out, 5);
      return out;
    }));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(runs[i].get(), "run " + std::to_string(i) + "\n");
}

TEST(NVRun, OutputThatIsNotUTF8IsReadAsMacOSRoman) {
  std::string out;
  EXPECT_EQ(shell("printf 'caf\\216 \\245 \\333'", &out), 0);
  EXPECT_EQ(out, "café • €");
  EXPECT_EQ(shell("printf 'caf\\303\\251'", &out), 0);
  EXPECT_EQ(out, "café");
}

TEST(TextDecoding, RefusesMalformedUTF8) {
  const std::string invalid[] = {"\x80",         "\xC0\xAF",         "\xE0\x80\xAF",
                                 "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                                 "ab\xE2\x82"};
  for (const auto& bytes : invalid) EXPECT_FALSE(qx_is_utf8(bytes)) << bytes;
  const std::string valid[] = {"",
                               "plain",
                               "\xC2\xA0",
                               "\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80",
                               "\xEF\xBF\xBF",
                               "\xF4\x8F\xBF\xBF"};
  for (const auto& bytes : valid) EXPECT_TRUE(qx_is_utf8(bytes)) << bytes;
}

// The host's iconv is the peer; it differs from Apple's table in two places:
// 0xC6 (U+2206 INCREMENT, iconv U+0394) and 0xF0 (the Apple logo U+F8FF).
TEST(MacRoman, MatchesTheHostConverterForEveryUpperByte) {
  iconv_t converter = iconv_open("UTF-8", "MACINTOSH");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (byte == 0xC6 || byte == 0xF0) continue;
    char in[1] = {static_cast<char>(byte)};
    char buffer[8];
    char* inPtr = in;
    char* outPtr = buffer;
    size_t inLeft = 1, outLeft = sizeof buffer;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    EXPECT_EQ(macRomanToUTF8(std::string_view(in, 1)), std::string(buffer, outPtr))
        << std::hex << byte;
  }
  iconv_close(converter);
  EXPECT_EQ(macRomanToUTF8("\xC6\xF0 A"), "\u2206\uF8FF A");
}
