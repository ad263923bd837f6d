/*
 * Copies a tree with its modes and times, and its owners when run as root, collecting failures
 * rather than stopping at the first. copyTree settles the destination and refuses a copy into the
 * source; copyTreeAt then runs a Copier, whose copy hands each entry to the function for its kind,
 * and copyFolder calls copy again for its children. Entries are named by an open folder and a name
 * in it, so below the top no long path is looked up again. Contents go in before attributes, since
 * writing changes times and the final mode may forbid writing.
 */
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
  // "a/b//" gives "b"; "/" keeps its only slash and gives "".
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A link or anything else that is no folder fails to open here instead of being followed.
QXDescriptor openFolder(int folder, const std::string& name) {
  return QXDescriptor(
      openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// One side of a copy: an entry of an opened folder, and its name in messages.
struct Entry {
  // The strings are only referred to, so they must outlive the entry; copyFolder keeps its labels
  // in locals for the length of each call.
  int folder;
  const std::string& name;
  const std::string& label;
};

class Copier {
 public:
  // Giving files to another owner takes root's rights, so otherwise the copies stay with whoever
  // runs the tool.
  explicit Copier(const CopySkip& skip) : skip_(skip), asRoot_(geteuid() == 0) {}

  // Copies from to to, noting what fails and going on.
  void copy(const Entry& from, const Entry& to, const std::string& relative) {
    // Asked before the entry is looked at, so a skipped folder is not entered either. The top of
    // the tree has the relative path "".
    if (skip_ && skip_(relative)) return;
    if (auto error = copyItem(from, to, relative)) failures_.push_back(std::move(*error));
  }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::optional<std::string> copyItem(const Entry& from, const Entry& to,
                                      const std::string& relative) {
    struct stat st {};
    if (fstatat(from.folder, from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return failure(from.label);
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to, relative);
    if (S_ISLNK(st.st_mode)) return copyLink(from, to, st);
    if (S_ISREG(st.st_mode)) return copyFile(from, to);
    return copySpecial(to, st);
  }

  // Makes room for a non-folder at to: whatever is there goes.
  static std::optional<std::string> clearForItem(const Entry& to) {
    struct stat st {};
    // A failed look counts as nothing being there; other trouble is left for the creation that
    // follows to meet.
    if (fstatat(to.folder, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return removeTreeAt(to.folder, to.name, to.label);
    if (unlinkat(to.folder, to.name.c_str(), 0) != 0) return failure(to.label);
    return std::nullopt;
  }

  // The folder at to, made (mode 0700 until its contents are in) or opened
  // up for writing when one is there; anything else there goes first.
  static QXDescriptor folderFor(const Entry& to) {
    // A folder already there is kept and merged into: entries that the source lacks stay.
    struct stat existing {};
    const bool exists = fstatat(to.folder, to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISDIR(existing.st_mode) && unlinkat(to.folder, to.name.c_str(), 0) != 0)
      return QXDescriptor();
    if ((!exists || !S_ISDIR(existing.st_mode)) &&
        mkdirat(to.folder, to.name.c_str(), S_IRWXU) != 0)
      return QXDescriptor();
    QXDescriptor folder = openFolder(to.folder, to.name);
    struct stat st {};
    // A folder of mode 0555 becomes 0755 for now, so that children can be made in it; finish sets
    // the source's mode at the end.
    if (folder &&
        (fstat(folder.get(), &st) != 0 || fchmod(folder.get(), st.st_mode | S_IRWXU) != 0))
      return QXDescriptor();
    return folder;
  }

  std::optional<std::string> copyFolder(const Entry& from, const Entry& to,
                                        const std::string& relative) {
    const QXDescriptor source = openFolder(from.folder, from.name);
    struct stat st {};
    // Taken from the opened folder and before it is read, as reading may move its access time.
    if (!source || fstat(source.get(), &st) != 0) return failure(from.label);
    const QXDescriptor target = folderFor(to);
    if (!target) return failure(to.label);
    const auto names = qx_folder_names(source.get());
    if (!names) return failure(from.label);
    for (const auto& name : *names) {
      const std::string fromLabel = from.label + "/" + name;
      const std::string toLabel = to.label + "/" + name;
      // Relative paths grow from the top: "" and "Contents" give "Contents", then
      // "Contents/Info.plist". A child's failure is noted by copy and does not stop its siblings.
      copy({source.get(), name, fromLabel}, {target.get(), name, toLabel},
           relative.empty() ? name : relative + "/" + name);
    }
    // Has to follow the children, since making each of them changes the folder's modification
    // time.
    return finish(target.get(), to.label, st);
  }

  // A FIFO, device file or socket, made anew as what it is.
  std::optional<std::string> copySpecial(const Entry& to, const struct stat& st) const {
    if (auto error = clearForItem(to)) return error;
    const char* name = to.name.c_str();
    if (mknodat(to.folder, name, st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0)
      return failure(to.label);
    // Owner before mode, because a change of owner can clear set-id bits. The mode is set again
    // below since mknodat lets the umask take bits away.
    if (asRoot_ && fchownat(to.folder, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
      return failure(to.label);
    if (fchmodat(to.folder, name, st.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0)
      return failure(to.label);
    return setTimes(to, st);
  }

  std::optional<std::string> copyLink(const Entry& from, const Entry& to,
                                      const struct stat& st) const {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t length = readlinkat(from.folder, from.name.c_str(), target.data(), target.size());
    if (length < 0) return failure(from.label);
    // readlinkat adds no terminator, so its count alone says where the target ends.
    target.resize(static_cast<size_t>(length));
    // Cleared only once the source link has been read, so an unreadable source does not cost the
    // destination its old entry.
    if (auto error = clearForItem(to)) return error;
    if (symlinkat(target.c_str(), to.folder, to.name.c_str()) != 0) return failure(to.label);
    if (asRoot_ &&
        fchownat(to.folder, to.name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
      return failure(to.label);
    return setTimes(to, st);
  }

  std::optional<std::string> copyFile(const Entry& from, const Entry& to) const {
    // Not blocking on a FIFO swapped in for the file; only a regular file is read.
    const QXDescriptor in(
        openat(from.folder, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in || fstat(in.get(), &st) != 0) return failure(from.label);
    // The name may have changed hands since copyItem looked, so the opened file itself is checked.
    if (!S_ISREG(st.st_mode)) return from.label + ": is no longer a file";
    if (auto error = clearForItem(to)) return error;
    // Always a new file: O_EXCL refuses one that appeared after the clearing, and other hard links
    // to the old file keep its contents. It is open to its owner alone until finish gives it the
    // source's mode.
    const QXDescriptor out(openat(to.folder, to.name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  S_IRUSR | S_IWUSR));
    if (!out) return failure(to.label);
    if (auto error = copyContent(in.get(), out.get(), from.label, to.label)) return error;
    return finish(out.get(), to.label, st);
  }

  static std::optional<std::string> copyContent(int in, int out, const std::string& src,
                                                const std::string& dst) {
    for (;;) {
      // With null offsets both files' own positions move along, so the loop below can take over
      // wherever this one stops.
      const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (moved == 0) return std::nullopt;
      if (moved > 0) continue;
      // These say the kernel cannot copy between this pair of files, not that the data is bad, so
      // plain reading and writing takes over.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return failure(src);
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = read(in, buffer.data(), buffer.size());
      if (got == 0) return std::nullopt;
      if (got < 0) return failure(src);
      // write may take less than it is given: of 65536 bytes it may take 40000, and the next round
      // then offers the remaining 25536.
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
        if (put < 0) return failure(dst);
        done += put;
      }
    }
  }

  // Owner, mode and times of an opened file or folder once its contents are in.
  std::optional<std::string> finish(int fd, const std::string& label, const struct stat& st) const {
    // Mode after owner, as a change of owner can clear set-id bits; times come after the contents,
    // whose writing moved them.
    if (asRoot_ && fchown(fd, st.st_uid, st.st_gid) != 0) return failure(label);
    if (fchmod(fd, st.st_mode & 07777) != 0) return failure(label);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(fd, times) != 0) return failure(label);
    return std::nullopt;
  }

  static std::optional<std::string> setTimes(const Entry& to, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Sets a link's own times, not those of what it points to.
    if (utimensat(to.folder, to.name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return failure(to.label);
    return std::nullopt;
  }

  // Refers to the caller's function, which must live as long as the copier.
  const CopySkip& skip_;
  const bool asRoot_;
  std::vector<std::string> failures_;
};

// True when destination is src itself or lies inside it, once the links on
// the way and the parts that exist are resolved.
bool isInsideSource(const std::string& src, const std::string& destination) {
  std::error_code error;
  const auto source = qx_real_path(src);
  // The destination may not exist yet, so only its existing part is resolved. If either path
  // cannot be resolved the answer is false, and the copy itself meets the trouble.
  const auto target = std::filesystem::weakly_canonical(destination, error);
  return source && !error && isInside(target.string(), *source);
}

}  // namespace

std::vector<std::string> copyTree(const std::string& src, const std::string& dst,
                                  const CopySkip& skip) {
  const auto source = qx_lstat(src);
  std::string destination = dst;
  // A file "a.txt" copied to the existing folder "out" lands at "out/a.txt", whereas a source
  // folder is merged into dst itself. A link counts as a non-folder even when it leads to one.
  if (source && !S_ISDIR(source->st_mode) && qx_is_folder(dst))
    destination = dst + "/" + lastComponent(src);
  // Checked on the final destination. copyFolder makes the target before it lists the source, so a
  // copy into itself would keep finding its own new folder and never end.
  if (isInsideSource(src, destination)) return {src + ": cannot be copied into itself"};
  return copyTreeAt(AT_FDCWD, src, AT_FDCWD, destination, src, destination, skip);
}

std::vector<std::string> copyTreeAt(int srcFolder, const std::string& srcName, int dstFolder,
                                    const std::string& dstName, const std::string& srcLabel,
                                    const std::string& dstLabel, const CopySkip& skip) {
  Copier copier(skip);
  copier.copy({srcFolder, srcName, srcLabel}, {dstFolder, dstName, dstLabel}, "");
  return copier.failures();
}
