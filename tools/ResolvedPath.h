// Paths with their symbolic links and "." or ".." steps resolved, and whether
// one lies inside another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The absolute path that path names once every link and "." or ".." step is
// resolved; none (errno set) when a step of it is missing.
std::optional<std::string> realPath(const std::string& path);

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
