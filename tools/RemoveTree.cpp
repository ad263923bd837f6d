#include "RemoveTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

std::optional<std::string> removeFolder(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU && chmod(path.c_str(), st.st_mode | S_IRWXU) != 0)
    return failure(path);
  {
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) return failure(path);
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (auto error = removeTree(path + "/" + std::string(name))) return error;
    }
  }
  if (rmdir(path.c_str()) != 0) return failure(path);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> removeTree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return failure(path);
  }
  if (S_ISDIR(st.st_mode)) return removeFolder(path, st);
  if (unlink(path.c_str()) != 0) return failure(path);
  return std::nullopt;
}
