/*
 * Reads frame bytes into pending_ one read at a time and writes whole frames, going on after
 * partial writes and interruptions until done or failed.
 */
#include "host/FrameStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "QXFileContents.h"

namespace host {

namespace {

ssize_t writeSome(int fd, const char* bytes, size_t n) {
  // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE; with it send fails with EPIPE.
  const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) return ::write(fd, bytes, n);
  return sent;
}

}  // namespace

bool FrameInput::readMore() { return qx_read_once(fd_, pending_); }

int writeFrame(int fd, std::string_view frame) {
  while (!frame.empty()) {
    const ssize_t n = writeSome(fd, frame.data(), frame.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    frame.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace host
