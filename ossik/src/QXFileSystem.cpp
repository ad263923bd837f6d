#include "QXFileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "QXFileHandles.h"

std::string qx_home_folder() {
  std::string home = "/";
  if (const char* env = std::getenv("HOME"); env && *env)
    home = env;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
    home = pw->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::optional<struct stat> qx_stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<struct stat> qx_lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool qx_exists(const std::string& path) { return qx_stat(path).has_value(); }

bool qx_lexists(const std::string& path) { return qx_lstat(path).has_value(); }

bool qx_is_folder(const std::string& path) {
  const auto st = qx_stat(path);
  return st && S_ISDIR(st->st_mode);
}

bool qx_is_file(const std::string& path) {
  const auto st = qx_stat(path);
  return st && S_ISREG(st->st_mode);
}

std::optional<timespec> qx_modification_time(const std::string& path) {
  const auto st = qx_stat(path);
  if (!st) return std::nullopt;
  return st->st_mtim;
}

std::optional<std::string> qx_real_path(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool qx_same_time(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

namespace {

std::optional<std::vector<std::string>> namesOf(DIR* opened) {
  const QXDir folder(opened);
  if (!folder) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> qx_folder_names(const std::string& path) {
  return namesOf(opendir(path.c_str()));
}

std::optional<std::vector<std::string>> qx_folder_names(int folder) {
  const int own = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::nullopt;
  DIR* opened = fdopendir(own);
  if (!opened) close(own);
  return namesOf(opened);
}
