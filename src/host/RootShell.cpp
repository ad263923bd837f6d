#include "host/RootShell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "QXChild.h"
#include "QXFileContents.h"

namespace host {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// NAME=value as the plan's name and value.
std::pair<std::string, std::string> variable(const std::string& entry) {
  const size_t equals = entry.find('=');
  if (equals == std::string::npos) return {entry, ""};
  return {entry.substr(0, equals), entry.substr(equals + 1)};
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
  return qx_read_once(shell.output.get(), buffer);
}

// The shell is released at once: its owner reaps it (waitForChild), and its
// group is not ended with it, so a tool it left running goes on.
std::optional<StartedShell> startRootShell(const RootRequest& request) {
  QXChildPlan plan;
  plan.argv = {kShell, "-c", request.script, "norvane"};
  plan.argv.insert(plan.argv.end(), request.arguments.begin(), request.arguments.end());
  plan.environment = {{"PATH", kPath}};
  for (const std::string& entry : request.environment) plan.environment.push_back(variable(entry));
  plan.replaceEnvironment = true;
  plan.fileMask = 022;
  plan.ownGroup = true;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  QXDescriptor readEnd(ends[0]);
  const QXDescriptor writeEnd(ends[1]);
  plan.output = plan.errors = writeEnd.get();
  QXChild shell(plan);
  if (!shell.started()) {
    errno = shell.startError();
    return std::nullopt;
  }
  const pid_t pid = shell.release();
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
