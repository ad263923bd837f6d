// Small questions about folders of the host file system.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The names in the folder at path, sorted by byte order (as a Mac lists
// them), without "." and ".."; empty when the folder cannot be read.
std::vector<std::string> folderEntries(const std::string& path);

// The modification time of path, following symbolic links, or none when it
// does not exist.
std::optional<timespec> modificationTime(const std::string& path);

// The modification time of path when it is a folder (following symbolic
// links), else none.
std::optional<timespec> folderModificationTime(const std::string& path);

// Whether a and b are the same time, or both none.
bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b);

// Whether path exists and is a folder (following symbolic links).
bool isFolder(const std::string& path);

}  // namespace host
