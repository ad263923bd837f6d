#include "RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QXFileHandles.h"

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

// Empties the folder name of parent (opened up first when it lacks rights) and removes it.
std::optional<std::string> removeFolder(int parent, const char* name, mode_t mode,
                                        const std::string& path) {
  if ((mode & S_IRWXU) != S_IRWXU &&
      fchmodat(parent, name, mode | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
    return failure(path);
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure(path);
  {
    const QXDir dir(fdopendir(fd));
    if (!dir) {
      close(fd);
      return failure(path);
    }
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view child = entry->d_name;
      if (child == "." || child == "..") continue;
      if (auto error = removeEntry(fd, entry->d_name, entry->d_type, path + "/" + entry->d_name))
        return error;
    }
  }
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
