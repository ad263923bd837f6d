#include "CopyTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "QXDescriptor.h"
#include "QXFileSystem.h"
#include "RemoveTree.h"
#include "ResolvedPath.h"

namespace {

std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string lastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

class Copier {
 public:
  explicit Copier(const CopySkip& skip) : skip_(skip), asRoot_(geteuid() == 0) {}

  // Copies src to dst, noting what fails and going on.
  void copy(const std::string& src, const std::string& dst, const std::string& relative) {
    if (skip_ && skip_(relative)) return;
    if (auto error = copyItem(src, dst, relative)) failures_.push_back(std::move(*error));
  }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::optional<std::string> copyItem(const std::string& src, const std::string& dst,
                                      const std::string& relative) {
    struct stat st {};
    if (lstat(src.c_str(), &st) != 0) return failure(src);
    if (S_ISDIR(st.st_mode)) return copyFolder(src, dst, relative, st);
    if (S_ISLNK(st.st_mode)) return copyLink(src, dst, st);
    if (S_ISREG(st.st_mode)) return copyFile(src, dst, st);
    return copySpecial(dst, st);
  }

  // Makes room for a non-folder at dst: whatever is there goes.
  static std::optional<std::string> clearForItem(const std::string& dst) {
    struct stat st {};
    if (lstat(dst.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return removeTree(dst);
    if (unlink(dst.c_str()) != 0) return failure(dst);
    return std::nullopt;
  }

  std::optional<std::string> copyFolder(const std::string& src, const std::string& dst,
                                        const std::string& relative, const struct stat& st) {
    struct stat existing {};
    const bool exists = lstat(dst.c_str(), &existing) == 0;
    if (exists && !S_ISDIR(existing.st_mode) && unlink(dst.c_str()) != 0) return failure(dst);
    if (!exists || !S_ISDIR(existing.st_mode)) {
      if (mkdir(dst.c_str(), S_IRWXU) != 0) return failure(dst);
    } else if (chmod(dst.c_str(), existing.st_mode | S_IRWXU) != 0) {
      return failure(dst);
    }
    const auto names = qx_folder_names(src);
    if (!names) return failure(src);
    for (const auto& name : *names)
      copy(src + "/" + name, dst + "/" + name, relative.empty() ? name : relative + "/" + name);
    return finish(dst, st);
  }

  // A FIFO, device file or socket, made anew as what it is.
  std::optional<std::string> copySpecial(const std::string& dst, const struct stat& st) const {
    if (auto error = clearForItem(dst)) return error;
    if (mknod(dst.c_str(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) return failure(dst);
    return finish(dst, st);
  }

  std::optional<std::string> copyLink(const std::string& src, const std::string& dst,
                                      const struct stat& st) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t length = readlink(src.c_str(), target.data(), target.size());
    if (length < 0) return failure(src);
    target.resize(static_cast<size_t>(length));
    if (auto error = clearForItem(dst)) return error;
    if (symlink(target.c_str(), dst.c_str()) != 0) return failure(dst);
    if (asRoot_ && lchown(dst.c_str(), st.st_uid, st.st_gid) != 0) return failure(dst);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return failure(dst);
    return std::nullopt;
  }

  std::optional<std::string> copyFile(const std::string& src, const std::string& dst,
                                      const struct stat& st) {
    const QXDescriptor in(open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return failure(src);
    if (auto error = clearForItem(dst)) return error;
    const QXDescriptor out(
        open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!out) return failure(dst);
    if (auto error = copyContent(in.get(), out.get(), src, dst)) return error;
    if (asRoot_ && fchown(out.get(), st.st_uid, st.st_gid) != 0) return failure(dst);
    if (fchmod(out.get(), st.st_mode & 07777) != 0) return failure(dst);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out.get(), times) != 0) return failure(dst);
    return std::nullopt;
  }

  static std::optional<std::string> copyContent(int in, int out, const std::string& src,
                                                const std::string& dst) {
    for (;;) {
      const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (moved == 0) return std::nullopt;
      if (moved > 0) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return failure(src);
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = read(in, buffer.data(), buffer.size());
      if (got == 0) return std::nullopt;
      if (got < 0) return failure(src);
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
        if (put < 0) return failure(dst);
        done += put;
      }
    }
  }

  // Owner, mode and times of a folder once its contents are in, or of a special file.
  std::optional<std::string> finish(const std::string& dst, const struct stat& st) const {
    if (asRoot_ && lchown(dst.c_str(), st.st_uid, st.st_gid) != 0) return failure(dst);
    if (chmod(dst.c_str(), st.st_mode & 07777) != 0) return failure(dst);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return failure(dst);
    return std::nullopt;
  }

  const CopySkip& skip_;
  const bool asRoot_;
  std::vector<std::string> failures_;
};

// True when destination is src itself or lies inside it, once the links on
// the way and the parts that exist are resolved.
bool isInsideSource(const std::string& src, const std::string& destination) {
  std::error_code error;
  const auto source = qx_real_path(src);
  const auto target = std::filesystem::weakly_canonical(destination, error);
  return source && !error && isInside(target.string(), *source);
}

}  // namespace

std::vector<std::string> copyTree(const std::string& src, const std::string& dst,
                                  const CopySkip& skip) {
  const auto source = qx_lstat(src);
  std::string destination = dst;
  if (source && !S_ISDIR(source->st_mode) && qx_is_folder(dst))
    destination = dst + "/" + lastComponent(src);
  if (isInsideSource(src, destination)) return {src + ": cannot be copied into itself"};
  Copier copier(skip);
  copier.copy(src, destination, "");
  return copier.failures();
}
