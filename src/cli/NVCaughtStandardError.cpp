/*
 * Swaps descriptor 2 for a pipe and lets one thread cut what arrives into lines for the main
 * queue. A second pipe tells that thread to stop.
 */
#include "NVCaughtStandardError.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "QXMain.h"

NVCaughtStandardError::NVCaughtStandardError(Show show) {
  int ends[2];
  int wake[2];
  // Any early return leaves reader_ unstarted, which the destructor takes as nothing to undo.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  QXDescriptor readEnd(ends[0]);
  // Closes when the constructor ends, so descriptor 2 and its copies are the only writers.
  const QXDescriptor writeEnd(ends[1]);
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  original_.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  // Only the read end is non-blocking: a writer waits for room as it would
  // on a slow terminal, and children inherit descriptor 2 as they did.
  if (!original_ || fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0 ||
      dup2(writeEnd.get(), STDERR_FILENO) < 0)
    return;
  caught_ = std::move(readEnd);
  show_ = std::move(show);
  reader_ = std::thread(&NVCaughtStandardError::forward, this);
}

NVCaughtStandardError::~NVCaughtStandardError() {
  if (!reader_.joinable()) return;
  dup2(original_.get(), STDERR_FILENO);
  // A child may still hold the pipe open, so end of file cannot be relied on to end the thread.
  [[maybe_unused]] const ssize_t woken = ::write(wakeWrite_.get(), "", 1);
  reader_.join();
}

void NVCaughtStandardError::forward() {
  std::string pending;
  const auto post = [this](std::string line) {
    // Captures copies, since the call may run after this object is gone.
    QXMain::post([show = show_, line = std::move(line)] { show(line); });
  };
  for (bool ending = false; !ending;) {
    pollfd ends[2] = {{caught_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (poll(ends, 2, -1) < 0 && errno != EINTR) break;
    // Noted before reading, so the pipe is drained once more before the loop ends.
    ending = ends[1].revents != 0;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(caught_.get(), chunk, sizeof chunk)) > 0) pending.append(chunk, got);
    if (got == 0) ending = true;  // no writer left
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      post(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) post(pending);
}
