/*
 * Copies a disk image into a fresh folder while hashing it, and removes both copy and folder when
 * the object is destroyed. copyOf opens the source once and checks that same descriptor, then
 * makes the folder and the object and passes the descriptor to copyFrom. The object exists before
 * the first byte is copied, so a failed copy is cleaned up by the destructor.
 */
#include "PrivateImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "QXDescriptor.h"
#include "QXFileContents.h"
#include "QXFormat.h"
#include "QXSHA256.h"

namespace {

constexpr size_t kBlock = 65536;

// Reads errno, so call it directly after the failing call, before another one can overwrite the
// value.
std::string failed(const char* what, const std::string& path) {
  return QXPrintf("cannot %s %s: %s", what, path.c_str(), std::strerror(errno));
}

}  // namespace

std::unique_ptr<NVPrivateImage> NVPrivateImage::copyOf(const std::string& path,
                                                       const std::string& under,
                                                       std::string& error) {
  // Without following a link, and without waiting for a writer of a FIFO.
  const QXDescriptor image(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!image || fstat(image.get(), &st) != 0) {
    error = failed("read", path);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = QXPrintf("the disk image %s is no regular file", path.c_str());
    return nullptr;
  }
  std::string folder = under + "/image.XXXXXX";
  // mkdtemp replaces the X characters in place, so folder holds the real name afterwards.
  if (!mkdtemp(folder.data())) {
    error = failed("make", folder);
    return nullptr;
  }
  // The image keeps its file name: the disk image tool may go by it.
  const std::string copyPath = folder + path.substr(path.rfind('/'));
  std::unique_ptr<NVPrivateImage> copy(new NVPrivateImage(folder, copyPath));
  if (auto failure = copy->copyFrom(image.get(), path)) {
    error = std::move(*failure);
    return nullptr;
  }
  return copy;
}

// The file goes first, since rmdir removes only an empty folder.
NVPrivateImage::~NVPrivateImage() {
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

std::optional<std::string> NVPrivateImage::copyFrom(int image, const std::string& name) {
  QXDescriptor copy(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!copy) return failed("write", path_);
  QXSHA256 sha;
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t n = ::read(image, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) return failed("read", name);
    sha.update(block.data(), static_cast<size_t>(n));
    if (!qx_write_all(copy.get(), std::string_view(block.data(), static_cast<size_t>(n))))
      return failed("write", path_);
  }
  // Closed by hand because close can report a late write error. release() gives up ownership, so
  // the descriptor is not closed twice.
  if (::close(copy.release()) != 0) return failed("write", path_);
  // Set only after the whole copy succeeded.
  sha256_ = sha.hex();
  return std::nullopt;
}
