#include "QXChild.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "QXDescriptor.h"

extern char** environ;

namespace {

constexpr int kPollsPerSecond = 20;
constexpr long kPollNanoseconds = 50'000'000;

// The highest descriptor number the child may hold, found before forking.
int descriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(limit.rlim_cur);
}

// This process's environment with the plan's variables set over it.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& variable : variables) replaced = replaced || variable.first == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// The plan's variables alone.
std::vector<std::string> environmentOf(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// What the child needs from the plan, in the shapes exec takes.
struct Prepared {
  explicit Prepared(const QXChildPlan& plan)
      : path(plan.argv.empty() ? "" : plan.argv.front().c_str()),
        ownEnvironment(plan.replaceEnvironment || !plan.environment.empty()),
        environmentEntries(plan.replaceEnvironment ? environmentOf(plan.environment)
                           : ownEnvironment        ? environmentWith(plan.environment)
                                                   : std::vector<std::string>()),
        failurePrefix(std::string(path) + ": "),
        highestDescriptor(descriptorLimit()) {
    for (const auto& arg : plan.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (auto& entry : environmentEntries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  char* const* environment() const { return ownEnvironment ? envp.data() : environ; }

  const char* path;
  bool ownEnvironment;
  std::vector<char*> argv;
  std::vector<std::string> environmentEntries;
  std::vector<char*> envp;
  std::string failurePrefix;
  int highestDescriptor;
};

void writeText(int fd, std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

// Writing beyond size fails with EFBIG instead of ending the writer with
// SIGXFSZ; the hard limit keeps the program from raising it.
void limitFileSize(off_t size) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
  const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A descriptor of the plan above standard input, output and error, so that
// placing one of them cannot close another.
int aboveStandard(int fd) { return fd >= 0 && fd < 3 ? fcntl(fd, F_DUPFD, 3) : fd; }

// Gives the child's standard descriptors, and marks every other one to close
// at the exec: report must stay open until then.
void placeDescriptors(const QXChildPlan& plan, int highestDescriptor) {
  const int output = aboveStandard(plan.output);
  const int errors = aboveStandard(plan.errors);
  const int input = plan.input >= 0 ? aboveStandard(plan.input) : ::open("/dev/null", O_RDONLY);
  if (input >= 0) dup2(input, STDIN_FILENO);
  if (output >= 0) dup2(output, STDOUT_FILENO);
  if (errors >= 0) dup2(errors, STDERR_FILENO);
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < highestDescriptor; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void restoreDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

// Ends the child for a failed exec or change of folder, saying why as the
// plan asks; report is -1 unless the parent waits for the reason.
[[noreturn]] void failChild(const QXChildPlan& plan, const Prepared& prepared, int report) {
  const int reason = errno;
  if (report >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(report, &reason, sizeof reason);
  }
  if (plan.sayWhyExecFailed) {
    writeText(STDERR_FILENO, prepared.failurePrefix);
    writeText(STDERR_FILENO, strerrordesc_np(reason));
    writeText(STDERR_FILENO, "\n");
  }
  _exit(127);
}

// In the child: only async-signal-safe calls from here to the exec.
[[noreturn]] void runChild(const QXChildPlan& plan, const Prepared& prepared, int report) {
  report = aboveStandard(report);
  placeDescriptors(plan, prepared.highestDescriptor);
  if (plan.ownSession)
    setsid();
  else if (plan.ownGroup)
    setpgid(0, 0);
  if (plan.fileMask) umask(*plan.fileMask);
  restoreDefault(SIGPIPE);
  if (plan.largestFile > 0) limitFileSize(plan.largestFile);
  if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) failChild(plan, prepared, report);
  if (plan.searchPath)
    execvpe(prepared.path, prepared.argv.data(), prepared.environment());
  else
    execve(prepared.path, prepared.argv.data(), prepared.environment());
  failChild(plan, prepared, report);
}

// The errno value the child wrote before it ended, or 0 once its exec
// closed the pipe.
int reportedFailure(int report) {
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(report, &error, sizeof error);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

}  // namespace

QXChild::QXChild(const QXChildPlan& plan) : ownGroup_(plan.ownGroup) {
  const Prepared prepared(plan);
  int report[2] = {-1, -1};
  if (plan.reportExecFailure && pipe2(report, O_CLOEXEC) != 0) {
    startError_ = errno;
    return;
  }
  const QXDescriptor reportRead(report[0]);
  QXDescriptor reportWrite(report[1]);
  const pid_t pid = fork();
  if (pid == 0) runChild(plan, prepared, reportWrite.get());
  if (pid < 0) {
    startError_ = errno;
    return;
  }
  pid_ = pid;
  // The child does so too; whichever runs first. A session leader makes its
  // own group, which it cannot do once it leads one.
  if (ownGroup_ && !plan.ownSession) setpgid(pid, pid);
  if (plan.reportExecFailure) {
    reportWrite.reset();
    startError_ = reportedFailure(reportRead.get());
    if (startError_ != 0) {
      reap();
      return;
    }
  }
  started_ = true;
}

QXChild::~QXChild() {
  if (pid_ <= 0) return;
  kill();
  reap();
}

pid_t QXChild::release() { return std::exchange(pid_, -1); }

// Looks for the program's end without reaping it, so that its number stays
// taken while its group is killed.
QXChild::End QXChild::awaitEnd(bool block) const {
  siginfo_t info{};
  const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, options) != 0)
    if (errno != EINTR) return End::Failed;
  return info.si_pid == pid_ ? End::Ended : End::Running;
}

// Ends whatever is left of the program's group, then reaps the program.
std::optional<int> QXChild::reap() {
  if (ownGroup_) ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (reaped < 0) return std::nullopt;
  return status;
}

void QXChild::kill() const {
  if (ownGroup_ && ::kill(-pid_, SIGKILL) == 0) return;
  ::kill(pid_, SIGKILL);
}

std::optional<int> QXChild::wait() {
  if (pid_ <= 0) return std::nullopt;
  if (awaitEnd(true) == End::Failed) {
    pid_ = -1;
    return std::nullopt;
  }
  return reap();
}

std::optional<int> QXChild::waitAtMost(int seconds, const std::function<bool()>& stopEarly) {
  if (pid_ <= 0) return std::nullopt;
  const long polls = static_cast<long>(seconds) * kPollsPerSecond;
  for (long done = 0;; ++done) {
    const End end = awaitEnd(false);
    if (end == End::Ended) return reap();
    if (end == End::Failed) {
      pid_ = -1;
      return std::nullopt;
    }
    if (done >= polls || (stopEarly && stopEarly())) break;
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  kill();
  reap();
  return std::nullopt;
}
