/*
 * Lists folders and reads modification times through POSIX calls, reporting a failure as an empty
 * list, none or false. stat follows links, so a link to a folder counts as a folder.
 */
#include "host/Folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace host {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, DirClose> dir(opendir(path.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // readdir gives no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<timespec> modificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

std::optional<timespec> folderModificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_mtim;
}

// Two missing times are equal, so a folder that stays missing counts as unchanged, while one that
// appears or goes does not.
bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host
