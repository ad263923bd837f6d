#include "ResolvedPath.h"

#include <sys/stat.h>

#include <vector>

namespace {

// The steps of path, without empty and "." ones.
std::vector<std::string_view> stepsOf(std::string_view path) {
  std::vector<std::string_view> steps;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != ".") steps.push_back(step);
    start = end + 1;
  }
  return steps;
}

}  // namespace

bool isInside(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with("/");
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

namespace {

// Resolves steps[first...] from resolved, an absolute path at or under root
// whose own steps are resolved already; *plain (when given) tells whether
// every step before the last was there as a folder, not a link. Answers the
// absolute result, or none as resolveInside does.
std::optional<std::string> walk(const std::string& root, std::string resolved,
                                const std::vector<std::string_view>& steps, size_t first,
                                bool followLast, bool* plain) {
  bool exists = true;
  if (plain) *plain = true;
  for (size_t i = first; i < steps.size(); ++i) {
    if (steps[i] == "..") return std::nullopt;
    resolved += '/';
    resolved += steps[i];
    const bool last = i + 1 == steps.size();
    struct stat st {};
    if (!exists || lstat(resolved.c_str(), &st) != 0) {
      exists = false;
      if (plain && !last) *plain = false;
      continue;
    }
    if (plain && !last && !S_ISDIR(st.st_mode)) *plain = false;
    if (!S_ISLNK(st.st_mode) || (last && !(followLast && qx_is_folder(resolved)))) continue;
    auto real = qx_real_path(resolved);
    if (!real || !isInside(*real, root)) return std::nullopt;
    resolved = *real == "/" ? "" : std::move(*real);
  }
  return resolved;
}

// The absolute resolved path as resolveInside answers it: relative to root.
std::string relativeResult(const std::string& base, const std::string& resolved) {
  return resolved.size() <= base.size() ? "." : resolved.substr(base.size() + 1);
}

}  // namespace

std::optional<std::string> resolveInside(const std::string& root, std::string_view relative,
                                         bool followLast) {
  const std::string base = root == "/" ? "" : root;
  const auto resolved = walk(root, base, stepsOf(relative), 0, followLast, nullptr);
  if (!resolved) return std::nullopt;
  return relativeResult(base, *resolved);
}

InsideResolver::InsideResolver(std::string root) : root_(std::move(root)) {}

std::optional<std::string> InsideResolver::resolve(std::string_view relative, bool followLast) {
  const std::string base = root_ == "/" ? "" : root_;
  const auto steps = stepsOf(relative);
  std::string folder;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    if (i) folder += '/';
    folder += steps[i];
  }
  std::optional<std::string> resolved;
  if (folderKnown_ && steps.size() > 1 && folder == folder_) {
    resolved = walk(root_, base + "/" + folder_, steps, steps.size() - 1, followLast, nullptr);
  } else {
    bool plain = false;
    resolved = walk(root_, base, steps, 0, followLast, &plain);
    folderKnown_ = resolved && plain && steps.size() > 1;
    if (folderKnown_) folder_ = std::move(folder);
  }
  if (!resolved) return std::nullopt;
  return relativeResult(base, *resolved);
}
