// Unpacking an archive read through libarchive into a folder, safely.
#pragma once

#include <archive.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ArchiveReadFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// Unpacks every entry of reader (opened, positioned before its first header)
// under folder, keeping modes, times and symbolic links, and owners when
// withOwners. Entries are never written outside folder: an absolute name, a
// ".." step or a path through a symbolic link stops the unpacking. The entry
// "." (the folder itself) is left out. Answers none, or the reason it stopped.
std::optional<std::string> extractArchive(archive* reader, const std::string& folder,
                                          bool withOwners);

// name (an archive entry's path) without its leading "./" steps; none when it
// is absolute or has a ".." step, so that it could lead outside a folder.
std::optional<std::string> insideName(std::string_view name);

// Makes libarchive give and take file names as UTF-8, as the Mac's file
// systems store them; a tool calls it once at its start.
void useUtf8FileNames();

// The reason libarchive gives for the last failure of a, or "unknown error".
std::string archiveReason(archive* a);
