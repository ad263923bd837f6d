#include "host/FrameStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

ssize_t writeSome(int fd, const char* bytes, size_t n) {
  const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) return ::write(fd, bytes, n);
  return sent;
}

}  // namespace

bool FrameInput::readMore() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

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
