/*
 * Makes a Mac path's folders one step at a time, checking where each really lies before going
 * deeper.
 */
#include "InstallTarget.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ResolvedPath.h"

std::optional<std::string> makeFolderInside(const std::string& root, std::string_view macPath,
                                            std::string& folder) {
  const auto realRoot = qx_real_path(root);
  if (!realRoot) return root + ": " + std::strerror(errno);
  folder = *realRoot;
  for (size_t start = 0; start < macPath.size();) {
    // "/Library//Receipts/" yields "Library" and "Receipts"; the empty steps are skipped.
    const size_t end = std::min(macPath.find('/', start), macPath.size());
    const std::string_view step = macPath.substr(start, end - start);
    start = end + 1;
    if (step.empty() || step == ".") continue;
    if (step == "..") return std::string(macPath) + " leads outside the target";
    folder += "/" + std::string(step);
    // EEXIST may also mean a symbolic link, so the step is resolved below before anything is made
    // beneath it. Folders made before a failure stay.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      return folder + ": " + std::strerror(errno);
    const auto real = qx_real_path(folder);
    if (!real) return folder + ": " + std::strerror(errno);
    if (!isInside(*real, *realRoot)) return std::string(macPath) + " leads outside the target";
  }
  return std::nullopt;
}
