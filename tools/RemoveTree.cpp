#include "RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>
#include <vector>

#include "QXDescriptor.h"
#include "QXFileSystem.h"

namespace {

std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

bool isFolder(int parent, const char* name, unsigned char type, mode_t& mode) {
  if (type != DT_DIR && type != DT_UNKNOWN) return false;
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  mode = st.st_mode;
  return S_ISDIR(st.st_mode);
}

std::optional<std::string> removeEntry(int parent, const char* name, unsigned char type,
                                       const std::string& path);

// Removes entries[first, first + count) of the folder fd at path; answers the
// first failure.
std::optional<std::string> removeEntries(int fd, const std::vector<QXFolderEntry>& entries,
                                         size_t first, size_t count, const std::string& path) {
  for (size_t i = first; i < first + count; ++i)
    if (auto error =
            removeEntry(fd, entries[i].name.c_str(), entries[i].type, path + "/" + entries[i].name))
      return error;
  return std::nullopt;
}

// Removes the entries of the folder fd at path. Most of what removing a file
// costs, freeing its pages and blocks, comes after the folder is let go, so a
// large folder's entries are removed by two threads, half each.
std::optional<std::string> removeAllEntries(int fd, const std::vector<QXFolderEntry>& entries,
                                            const std::string& path) {
  constexpr size_t kLargeFolder = 64;
  const size_t half = entries.size() / 2;
  if (entries.size() >= kLargeFolder) {
    try {
      auto secondHalf = std::async(std::launch::async, removeEntries, fd, std::cref(entries), half,
                                   entries.size() - half, std::cref(path));
      auto error = removeEntries(fd, entries, 0, half, path);
      auto secondError = secondHalf.get();
      return error ? error : secondError;
    } catch (const std::system_error&) {
      // No thread to be had: one does all.
    }
  }
  return removeEntries(fd, entries, 0, entries.size(), path);
}

// Empties the folder name of parent (opened up first when it lacks rights) and removes it.
std::optional<std::string> removeFolder(int parent, const char* name, mode_t mode,
                                        const std::string& path) {
  if ((mode & S_IRWXU) != S_IRWXU &&
      fchmodat(parent, name, mode | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
    return failure(path);
  const QXDescriptor fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return failure(path);
  // Read whole before any is removed, so that two threads may share them out.
  const std::optional<std::vector<QXFolderEntry>> entries = qx_folder_entries(fd.get());
  if (!entries) return failure(path);
  if (auto error = removeAllEntries(fd.get(), *entries, path)) return error;
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0) return failure(path);
  return std::nullopt;
}

std::optional<std::string> removeEntry(int parent, const char* name, unsigned char type,
                                       const std::string& path) {
  mode_t mode = 0;
  if (isFolder(parent, name, type, mode)) return removeFolder(parent, name, mode, path);
  if (unlinkat(parent, name, 0) != 0 && errno != ENOENT) return failure(path);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> removeTreeAt(int parent, const std::string& name,
                                        const std::string& label) {
  return removeEntry(parent, name.c_str(), DT_UNKNOWN, label);
}

std::optional<std::string> removeTree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? std::nullopt : std::optional(failure(path));
  if (!S_ISDIR(st.st_mode))
    return unlink(path.c_str()) == 0 ? std::nullopt : std::optional(failure(path));
  return removeFolder(AT_FDCWD, path.c_str(), st.st_mode, path);
}
