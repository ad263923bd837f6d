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

std::optional<std::string> resolveInside(const std::string& root, std::string_view relative,
                                         bool followLast) {
  const std::string base = root == "/" ? "" : root;
  const auto steps = stepsOf(relative);
  std::string resolved = base;
  bool exists = true;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == "..") return std::nullopt;
    resolved += "/" + std::string(steps[i]);
    struct stat st {};
    if (!exists || lstat(resolved.c_str(), &st) != 0) {
      exists = false;
      continue;
    }
    const bool last = i + 1 == steps.size();
    if (!S_ISLNK(st.st_mode) || (last && !(followLast && qx_is_folder(resolved)))) continue;
    auto real = qx_real_path(resolved);
    if (!real || !isInside(*real, root)) return std::nullopt;
    resolved = *real == "/" ? "" : std::move(*real);
  }
  return resolved.size() <= base.size() ? "." : resolved.substr(base.size() + 1);
}
