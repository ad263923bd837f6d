/*
 * Runs a program with its standard output and error going to one unnamed temporary file, waits for
 * it, and reads the file back as text. A file, unlike a pipe, does not fill up and stall the
 * child, so the parent can wait first and read afterwards. Whatever needs memory is prepared
 * before the fork, leaving the child only system calls up to execv.
 */
#include "NVRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "QXDescriptor.h"
#include "TextDecoding.h"

namespace {

// 16 MiB, both the size beyond which a time-limited child is killed and the most that is read
// back.
constexpr off_t kLargestOutput = 16 << 20;
constexpr int kPollsPerSecond = 20;
// Must agree with kPollsPerSecond: 20 pauses of 50 ms make one second.
constexpr long kPollNanoseconds = 50'000'000;

// The highest descriptor number the child may hold, found before forking.
int descriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(limit.rlim_cur);
}

// In the child: only async-signal-safe calls from here to execv.
[[noreturn]] void execChild(const char* path, char* const argv[], int output, int highest) {
  // If the caller had closed a standard descriptor, output could itself be 0, 1 or 2 and be
  // overwritten below; a copy at 3 or higher avoids that.
  if (output < 3) output = fcntl(output, F_DUPFD, 3);
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  // Closes everything from 3 upwards; where the kernel refuses the call, the loop closes them one
  // by one.
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
    for (int fd = 3; fd < highest; ++fd) ::close(fd);
  execv(path, argv);
  // _exit skips the exit handlers and stdio buffers copied from the parent. NVRun's caller sees
  // 127.
  _exit(127);
}

std::optional<int> waitBlocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  return status;
}

bool outputTooLarge(int output) {
  struct stat st {};
  return fstat(output, &st) == 0 && st.st_size > kLargestOutput;
}

// Polls every 50 ms; a child still running after the limit, or one that has
// written too much, is killed and gives no status. A failing wait also ends
// the waiting without a status.
std::optional<int> waitWithLimit(pid_t pid, int seconds, int output) {
  // A limit of 3 seconds gives 60 pauses. The child is checked once more after the last pause,
  // before it is killed.
  const long polls = static_cast<long>(seconds) * kPollsPerSecond;
  for (long done = 0;; ++done) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (done >= polls || outputTooLarge(output)) break;
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  // Reaps the killed child, which would otherwise remain a zombie.
  waitBlocking(pid);
  return std::nullopt;
}

std::string readOutput(int output) {
  std::string bytes;
  // The child shares this descriptor's file offset and has left it where its writing ended.
  if (lseek(output, 0, SEEK_SET) != 0) return bytes;
  char chunk[4096];
  while (bytes.size() < static_cast<size_t>(kLargestOutput)) {
    const ssize_t n = ::read(output, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  // Short reads can carry the last chunk past the cap.
  if (bytes.size() > static_cast<size_t>(kLargestOutput)) bytes.resize(kLargestOutput);
  return decodeUTF8OrMacRoman(bytes);
}

}  // namespace

int NVRun(const std::vector<std::string>& args, std::string* out, int seconds) {
  char name[] = "/tmp/norvane.XXXXXX";
  const QXDescriptor output(mkostemp(name, O_CLOEXEC));
  if (!output) {
    if (out) *out = "no temporary file";
    return -1;
  }
  ::unlink(name);

  // execv wants writable strings; argv points into these copies, which must stay unchanged until
  // the fork.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* path = copies.empty() ? "" : copies.front().c_str();
  const int highest = descriptorLimit();

  std::optional<int> status;
  const pid_t pid = fork();
  if (pid == 0) execChild(path, argv.data(), output.get(), highest);
  if (pid > 0)
    status = seconds > 0 ? waitWithLimit(pid, seconds, output.get()) : waitBlocking(pid);

  if (out) *out = readOutput(output.get());
  // A failed fork, a lost or killed child and death by signal all give -1, though out has been
  // filled by then.
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}
