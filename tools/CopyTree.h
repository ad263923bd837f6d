// Copying a file or a folder tree the way the Mac's copy tool does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Answers true for a path (relative to the copy's source, "" for the source
// itself) that the copy leaves out.
using CopySkip = std::function<bool(std::string_view relative)>;

// Copies src to dst keeping modes, symbolic links (as links), modification
// times and, when run as root, owners. A folder at dst is merged into: files
// of the same name are replaced, others kept. A file copied onto an existing
// folder goes inside it. Answers none, or "PATH: REASON" for the first item
// that failed (what was copied before it stays).
std::optional<std::string> copyTree(const std::string& src, const std::string& dst,
                                    const CopySkip& skip = {});
