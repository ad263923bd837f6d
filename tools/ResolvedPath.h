// Paths with their symbolic links and "." or ".." steps resolved, and whether
// one lies inside another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QXFileSystem.h"

// True when path is root itself or lies under it; both must be resolved.
bool isInside(std::string_view path, std::string_view root);

// The path, relative to the resolved folder root, that the relative path
// reaches once the links on its way are followed: the steps that exist are
// resolved, the steps after the first missing one are kept as given. The last
// step is followed only when followLast and it leads to a folder. Answers
// none for a ".." step, a dangling link on the way, or a link that leads
// outside root; "." when the path is root itself.
std::optional<std::string> resolveInside(const std::string& root, std::string_view relative,
                                         bool followLast);

// resolveInside for many paths inside one root, one after the other, as an
// archive's entries are placed: when a path lies in the same folder as the
// path before, and that folder was reached through folders alone, no link
// on the way, only its last step is looked at again. Writing a symbolic link
// into the tree may change what a folder leads to: forget() must follow it.
class InsideResolver {
 public:
  explicit InsideResolver(std::string root);
  std::optional<std::string> resolve(std::string_view relative, bool followLast);
  void forget() { folderKnown_ = false; }

 private:
  std::string root_;
  bool folderKnown_ = false;
  std::string folder_;  // the steps of the folder known to be plain, relative to root
};
