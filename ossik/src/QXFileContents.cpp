/*
 * Moves whole contents between descriptors and memory. qx_read_file opens and vets a path, then
 * hands the descriptor to qx_read_all, which repeats qx_read_once until errno tells it whether the
 * input ended or failed; the atomic writer fills its temporary file through qx_write_all.
 */
#include "QXFileContents.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "QXDescriptor.h"

bool qx_read_once(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // read need not touch errno at the end of the input, so a stale value would look like an error
    // to qx_read_all.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

std::optional<std::string> qx_read_all(int fd, size_t limit) {
  std::string content;
  for (;;) {
    if (!qx_read_once(fd, content)) {
      if (errno != 0) return std::nullopt;
      return content;
    }
    // Checked after each piece, so content outgrows limit by at most 65536 bytes before it is
    // dropped.
    if (content.size() > limit) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

// O_NONBLOCK keeps a FIFO from blocking the open; fstat then refuses
// everything but a regular file.
std::optional<std::string> qx_read_file(const std::string& path, size_t limit, bool followLinks) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
  const QXDescriptor fd(::open(path.c_str(), flags));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return qx_read_all(fd.get(), limit);
}

bool qx_write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: if 4 of 10 bytes went, the last 6 are tried next.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool qx_write_file_atomically(const std::string& path, std::string_view text, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  QXDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  // The flush comes before the rename, so the new name never precedes its data.
  const bool written = ::fchmod(fd.get(), mode) == 0 && qx_write_all(fd.get(), text) &&
                       ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 &&
                       ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) {
    // unlink may change errno, and the caller needs the first failure.
    const int reason = errno;
    ::unlink(temporary.c_str());
    errno = reason;
  }
  return written;
}
