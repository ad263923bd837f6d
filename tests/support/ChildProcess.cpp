// Its own fork and exec: the peers library, which the benchmarks use too, links no kit.
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Prepared before the fork, since the child of a program with several threads must not allocate
  // memory between fork and exec.
  const std::string out = outputPath.empty() ? "/dev/null" : outputPath;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    execvp(args[0], args.data());
    // Reached only when exec fails. The parent sees exit status 127, and _exit skips the exit
    // handlers and buffers copied from it.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  // Zero means the child still runs. Otherwise it has been reaped, and pid_ is cleared so that a
  // reused process id is never signalled.
  if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

int ChildProcess::stop(int signal) {
  if (pid_ > 0) kill(pid_, signal);
  return wait();
}

int ChildProcess::wait() {
  if (pid_ > 0) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // Once the child is reaped, later calls answer the stored status.
  return status_;
}

int runCommand(const std::vector<std::string>& argv, const std::string& outputPath) {
  ChildProcess child(argv, outputPath);
  const int status = child.wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
