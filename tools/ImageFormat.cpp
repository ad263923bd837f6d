/*
 * Tells disk image kinds apart by a few signature bytes at fixed places, without reading the rest
 * of the file.
 */
#include "ImageFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "QXDescriptor.h"

namespace {

constexpr off_t kUdifTrailer = 512;          // the trailer is the file's last 512 bytes
constexpr off_t kIsoDescriptor = 16 * 2048;  // the primary volume descriptor's sector

// pread takes its own offset, so checks can come in any order. A signature must fit the 8-byte
// buffer; a file that ends too early simply does not match.
bool hasAt(int fd, off_t offset, std::string_view signature) {
  char buffer[8] = {};
  return pread(fd, buffer, signature.size(), offset) == static_cast<ssize_t>(signature.size()) &&
         std::string_view(buffer, signature.size()) == signature;
}

}  // namespace

std::optional<std::string> readImageFormat(const std::string& path, ImageFormat& format) {
  // Without O_NONBLOCK opening a FIFO would wait for a writer.
  const QXDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) return std::strerror(errno);
  // Opening a folder read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  format = ImageFormat::Unrecognised;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // The size test keeps the offset from going negative: 1000 bytes put the trailer at 488, 100
  // bytes would give -412.
  if (st.st_size >= kUdifTrailer && hasAt(fd.get(), st.st_size - kUdifTrailer, "koly"))
    format = ImageFormat::Udif;
  else if (hasAt(fd.get(), kIsoDescriptor + 1, "CD001"))
    format = ImageFormat::Iso9660;
  return std::nullopt;
}
