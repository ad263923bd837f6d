#include "host/RootShell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace host {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// In the child: only async-signal-safe calls from here to execve.
[[noreturn]] void execShell(char* const argv[], char* const envp[], int output) {
  setpgid(0, 0);
  umask(022);
  signal(SIGPIPE, SIG_DFL);
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  syscall(SYS_close_range, 3U, ~0U, 0U);
  execve(kShell, argv, envp);
  _exit(127);
}

// Appends one read of fd to buffer; false at its end, on failure, or when a
// descriptor without blocking holds nothing.
bool readOnce(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// Waits until the output is readable or the shell has ended. Answers whether
// the shell has ended with nothing left to read.
bool endedWithNothingLeft(const StartedShell& shell) {
  pollfd watched[2] = {{shell.output.get(), POLLIN, 0}, {shell.ended.get(), POLLIN, 0}};
  while (poll(watched, 2, -1) < 0)
    if (errno != EINTR) return false;
  if (watched[0].revents != 0) return false;
  // The shell's last output reached the pipe before its end was seen.
  pollfd left{shell.output.get(), POLLIN, 0};
  return poll(&left, 1, 0) == 0;
}

}  // namespace

bool readShellOutput(const StartedShell& shell, std::string& buffer) {
  if (shell.ended && endedWithNothingLeft(shell)) return false;
  return readOnce(shell.output.get(), buffer);
}

std::optional<StartedShell> startRootShell(const RootRequest& request) {
  std::vector<std::string> args{kShell, "-c", request.script, "norvane"};
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment{kPath};
  environment.insert(environment.end(), request.environment.begin(), request.environment.end());
  const std::vector<char*> argv = pointers(args);
  const std::vector<char*> envp = pointers(environment);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  QXDescriptor readEnd(ends[0]);
  const QXDescriptor writeEnd(ends[1]);
  const pid_t pid = fork();
  if (pid == 0) execShell(argv.data(), envp.data(), writeEnd.get());
  if (pid < 0) return std::nullopt;
  // Without a pidfd (an old kernel) the output ends only when the pipe closes.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return StartedShell{pid, std::move(readEnd), QXDescriptor(ended)};
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace host
