/*
 * Checks how the version of a command-line program is found by running it and reading what it
 * prints. Two tests cover the text steps alone, removing escapes and finding a dotted number. The
 * others write small shell scripts into a temporary folder and ask a ProgramVersions about them.
 * Scripts that add a line to a counter file show whether a question really ran the program or was
 * answered from memory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "ProgramVersions.h"
#include "Subreaper.h"
#include "TempDir.h"

namespace {

// Writes an executable script and gives its path. The first line and the 0755 mode let it be
// started directly, like a real program.
std::string program(const TempDir& dir, const std::string& name, const std::string& body) {
  return dir.write(name, "#!/bin/sh\n" + body + "\n", 0755);
}

// Counts the runs a script has noted. A file that was never made cannot be opened and counts as 0.
size_t lines(const std::string& path) {
  std::ifstream in(path);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

}  // namespace

TEST(ProgramVersions, CleansTerminalEscapes) {
  // A bracket sequence goes up to its final letter, as in "[38;5;208m". For other kinds just the
  // escape and one character go, so the rest of a title sequence stays in the text.
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[1;32m2.0.1\x1b[0m", "2.0.1"},
      {"a\x1b[38;5;208mb", "ab"},
      {"a\x1b(Bb", "aBb"},  // ESC and one more character
      {"a\x1b", "a"},       // a final lone ESC
      {"a\x1b[12;3", "a"},  // a sequence cut off by the end
      {"\x1b]0;t\x07x", "0;t\x07x"},
      {"plain 1.0", "plain 1.0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(withoutEscapes(in), out) << in;
}

TEST(ProgramVersions, FindsTheFirstDottedNumber) {
  // A match starts with a digit and has a dot with a digit somewhere after it. Dots at the end are
  // left off, so "3.0." gives "3.0" and "3.." gives nothing, while the doubled dot inside
  // "10.4..2" stays. The run of 100,000 digits has no dot and must be passed over as a whole.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"tool version 2 (build 1.4.2)", "1.4.2"},
      {"tool 2024", std::nullopt},
      {"v 3", std::nullopt},
      {"version 3.0.", "3.0"},
      {"3..", std::nullopt},
      {"x 12 .5 1.2.3-beta", "1.2.3"},
      {"10.4..2 and more", "10.4..2"},
      {"", std::nullopt},
      {std::string(100000, '7') + " 1.0", "1.0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dottedVersionIn(in), out) << in.substr(0, 40);
}

TEST(ProgramVersions, AsksAProgramWithVersionAndReadsItsAnswer) {
  const TempDir dir;
  struct Case {
    const char* body;
    std::optional<std::string> version;
  };
  // Printing a number is not enough: the program must also end with status 0. Error output counts
  // as well, and the answer after three million characters is found only if reading goes on that
  // far.
  const Case cases[] = {
      {"[ \"$1\" = --version ] && echo \"tool 1.2.3\"", "1.2.3"},
      {"printf '\\033[1;32mtool 2.0.1\\033[0m\\n'", "2.0.1"},
      {"echo tool 2024", std::nullopt},
      {"echo v; echo 3", std::nullopt},
      {"echo 1.0; exit 1", std::nullopt},
      {"echo 'version 3.0.' >&2", "3.0"},
      {"printf 'caf\\216 4.1\\n'", "4.1"},  // not UTF-8
      {"head -c 3000000 /dev/zero | tr '\\0' x; echo ' 5.6'", "5.6"},
  };
  int n = 0;
  ProgramVersions versions;
  for (const auto& c : cases) {
    // The number gives each script a path of its own, so the shared object cannot reuse an earlier
    // script's answer.
    const std::string path = program(dir, "bin/tool" + std::to_string(n++), c.body);
    EXPECT_EQ(versions.versionOf(path), c.version) << c.body;
  }
  EXPECT_EQ(versions.versionOf(dir / "bin/missing"), std::nullopt);
}

// A program that leaves a writer behind: the writer ends with the answer.
TEST(ProgramVersions, NothingAProgramStartsOutlivesTheQuestion) {
  // This has to exist before the question is asked, so that the orphaned writer passes to this
  // process, which can then wait for it.
  const Subreaper reaper;
  const TempDir dir;
  const std::string pidFile = dir / "writer";
  const std::string path =
      program(dir, "tool",
              "(while :; do echo more; sleep 1; done) & echo $! > '" + pidFile + "'; echo 1.0");
  EXPECT_EQ(ProgramVersions().versionOf(path), "1.0");
  const auto status = reaper.waitFor(pidIn(pidFile));
  ASSERT_TRUE(status) << "the writer outlived the question";
  // The signal matters: a writer that merely ran into a closed output would end in another way, so
  // SIGKILL shows it was stopped on purpose.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST(ProgramVersions, AsksAgainOnlyWhenTheFileChanges) {
  const TempDir dir;
  const std::string counter = dir / "runs";
  const std::string path = program(dir, "tool", "echo run >> '" + counter + "'; echo 1.0");
  const std::string link = dir / "link";
  std::filesystem::create_symlink(path, link);
  ProgramVersions versions;
  EXPECT_EQ(versions.versionOf(path), "1.0");
  EXPECT_EQ(versions.versionOf(path), "1.0");
  EXPECT_EQ(lines(counter), 1u);
  EXPECT_EQ(versions.versionOf(link), "1.0");  // the key holds the path as given
  EXPECT_EQ(lines(counter), 2u);

  // "1.10" makes the script one byte longer, so the change shows even if both writes carry the
  // same time.
  program(dir, "tool", "echo run >> '" + counter + "'; echo 1.10");  // another size
  EXPECT_EQ(versions.versionOf(path), "1.10");
  EXPECT_EQ(lines(counter), 3u);
  // The access time is left alone and the modification time is set to a fixed moment in 2001, far
  // from when the script was written. The answer stays the same, so the count of runs is what
  // shows the new question.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);  // the same size, another time
  EXPECT_EQ(versions.versionOf(path), "1.10");
  EXPECT_EQ(lines(counter), 4u);
}

TEST(ProgramVersions, ASymbolicLinkLoopIsNotAProgram) {
  const TempDir dir;
  // Each link points to the other, so following them never reaches a file. The result must be no
  // version, not an exception or an endless search.
  std::filesystem::create_symlink(dir / "b", dir / "a");
  std::filesystem::create_symlink(dir / "a", dir / "b");
  ProgramVersions versions;
  EXPECT_EQ(versions.versionOf(dir / "a"), std::nullopt);
}

// The program would answer "1.0" by itself after a minute: none says it was
// stopped, and not before its five seconds. Its runs are counted, so that the
// second question shows it was not asked again without timing it.
TEST(ProgramVersions, ASlowProgramIsStoppedAfterFiveSecondsAndNotAskedAgain) {
  const TempDir dir;
  const std::string counter = dir / "runs";
  // With exec the sleep takes the shell's place, so the process that is asked is itself the one
  // that waits.
  const std::string path =
      program(dir, "slow", "echo run >> '" + counter + "'; echo 1.0; exec sleep 60");
  ProgramVersions versions;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(versions.versionOf(path), std::nullopt);
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - start;
  EXPECT_GE(first.count(), 4.9);
  const size_t runs = lines(counter);
  // Zero is allowed too, since on a busy machine the script may be stopped before it notes its
  // run. The last check therefore compares with this count and not with 1.
  EXPECT_LE(runs, 1u);
  EXPECT_EQ(versions.versionOf(path), std::nullopt);
  EXPECT_EQ(lines(counter), runs);
}
