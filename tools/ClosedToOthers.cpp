/*
 * Walks a folder's tree and changes the mode of just those entries that carry an unwanted bit,
 * stopping at the first failure.
 */
#include "ClosedToOthers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOpenBits = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;

}  // namespace

std::optional<std::string> closeToOthers(const std::string& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    // chmod follows links, so a link must not reach it. A mode of 04775 becomes 0755.
    if (S_ISLNK(st.st_mode) || (st.st_mode & kOpenBits) == 0) continue;
    if (chmod(path.c_str(), st.st_mode & 07777 & ~kOpenBits) != 0)
      return path + ": " + std::strerror(errno);
  }
  if (error) return folder + ": " + error.message();
  return std::nullopt;
}
