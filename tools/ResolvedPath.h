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
