/*
 * Answers questions about paths with small wrappers over stat, lstat, realpath and readdir, and
 * picks the user's home folder. The most involved part is the walk in qx_root_alone_controls,
 * which resolves a path one component at a time, checking owner and mode as it goes;
 * qx_home_folder puts $HOME through it when the effective user is root. Folder listings go through
 * entriesOf, which owns the stream it is given, and namesOf sorts the names from it.
 */
#include "QXFileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "QXFileHandles.h"

namespace {

// Bounds the links followed in one walk, so that links leading in a circle end in none instead of
// looping forever.
constexpr int kMostLinks = 40;

// The home folder of uid in the password database, or none.
std::optional<std::string> passwordHome(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  if (!pw || !pw->pw_dir || !*pw->pw_dir) return std::nullopt;
  return std::string(pw->pw_dir);
}

bool othersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The components of path, last first, so that the next one is at the back.
std::vector<std::string> componentsLastFirst(std::string_view path) {
  std::vector<std::string> parts;
  // Works back from the end and skips empty pieces: "/usr//lib/" gives "lib", then "usr".
  for (size_t end = path.size(); end > 0;) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > begin) parts.emplace_back(path.substr(begin, end - begin));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return parts;
}

}  // namespace

std::optional<std::string> qx_root_alone_controls(const std::string& path) {
  if (!path.starts_with("/")) return std::nullopt;
  const auto top = qx_lstat("/");
  if (!top || top->st_uid != 0 || othersMayWrite(*top)) return std::nullopt;
  std::vector<std::string> pending = componentsLastFirst(path);
  std::string resolved;
  struct stat last = *top;
  // Before each step, last is the status of the folder that resolved names, the empty string
  // standing for "/". Both must change together, or the checks would judge the wrong folder.
  for (int links = 0; !pending.empty();) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    // The walk keeps no status of earlier folders to step back to, so ".." is refused, in a link's
    // target too.
    if (part == "..") return std::nullopt;
    // Only a folder that no one else may change holds entries that stay root's.
    if (othersMayWrite(last) && !(last.st_mode & S_ISVTX)) return std::nullopt;
    const std::string next = resolved + "/" + part;
    const auto st = qx_lstat(next);
    if (!st) {
      // The sticky bit is not enough here: it protects existing entries, but anyone who may write
      // the folder could create the missing one.
      if (errno != ENOENT || othersMayWrite(last)) return std::nullopt;
      resolved = next;
      for (; !pending.empty(); pending.pop_back()) resolved += "/" + pending.back();
      return resolved;
    }
    if (st->st_uid != 0) return std::nullopt;
    if (S_ISLNK(st->st_mode)) {
      if (++links > kMostLinks) return std::nullopt;
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n <= 0) return std::nullopt;
      target.resize(static_cast<size_t>(n));
      // An absolute target starts again from "/"; a relative one goes on from the link's own
      // folder, which resolved and last still describe.
      if (target.starts_with("/")) {
        resolved.clear();
        last = *top;
      }
      const auto steps = componentsLastFirst(target);
      // The target's steps go on top of what was pending: with "e" left and a link to "c/d", the
      // walk takes c, d, then e.
      pending.insert(pending.end(), steps.begin(), steps.end());
      continue;
    }
    resolved = next;
    last = *st;
  }
  // The loop checks a folder only when stepping into it, so the final item is checked here,
  // without the sticky exception: a root-owned folder of mode 1777 may be passed through but is
  // not itself accepted.
  if (othersMayWrite(last)) return std::nullopt;
  return resolved.empty() ? "/" : resolved;
}

std::string qx_home_folder() {
  std::string home = "/";
  if (const char* env = std::getenv("HOME"); env && *env)
    home = env;
  else if (auto entry = passwordHome(getuid()))
    home = std::move(*entry);
  if (geteuid() == 0) {
    const auto controlled = qx_root_alone_controls(home);
    home = controlled ? *controlled : passwordHome(0).value_or("/");
  }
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
  // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
  // deleter.
  const std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool qx_same_time(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

namespace {

std::optional<std::vector<QXFolderEntry>> entriesOf(DIR* opened) {
  // Owned from the start, so every return closes the stream.
  const QXDir folder(opened);
  if (!folder) return std::nullopt;
  std::vector<QXFolderEntry> entries;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    // The name is copied because the next readdir may overwrite the entry.
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  return entries;
}

std::optional<std::vector<std::string>> namesOf(DIR* opened) {
  const auto entries = entriesOf(opened);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (const QXFolderEntry& entry : *entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The opened folder read through a descriptor of its own, so that the
// caller's stays open; null when that cannot be had.
DIR* openedCopy(int folder) {
  const int own = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  DIR* opened = fdopendir(own);
  // fdopendir takes over the descriptor only when it succeeds.
  if (!opened) close(own);
  return opened;
}

}  // namespace

std::optional<std::vector<std::string>> qx_folder_names(const std::string& path) {
  return namesOf(opendir(path.c_str()));
}

std::optional<std::vector<std::string>> qx_folder_names(int folder) {
  return namesOf(openedCopy(folder));
}

std::optional<std::vector<QXFolderEntry>> qx_folder_entries(int folder) {
  return entriesOf(openedCopy(folder));
}
