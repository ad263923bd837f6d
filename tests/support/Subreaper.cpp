/*
 * Switches the process's adoption of orphans on and off, and reaps an adopted child by polling for
 * it every 10 ms.
 */
#include "Subreaper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <fstream>

Subreaper::Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

Subreaper::~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }

std::optional<int> Subreaper::waitFor(pid_t pid) const {
  // waitpid would take 0 or a negative number as a group of children, and pidIn gives 0 for an
  // unreadable file.
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  // Collects the killed child, so that no zombie is left.
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

pid_t pidIn(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}
