// Unpacking an archive read through libarchive into a folder, safely.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ResolvedPath.h"

struct ArchiveReadFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// What an unpacking takes over from an archive besides names and contents.
struct ExtractRules {
  bool owners = false;  // the entries' owners (taken only by root)
  // As a Mac mounts a disk image: no set-id bits, and no device files, FIFOs
  // or sockets; each entry left out is told to leftOut with its kind.
  bool asImage = false;
  std::function<void(const std::string& name, const std::string& kind)> leftOut;
  // The folder that symbolic links met on the way may lead into; empty: the
  // folder unpacked into.
  std::string root;
  // No one else can reach the folder while it is filled, nor change a folder
  // on the way to it: nothing but the entries changes the tree, and every
  // entry's path has been resolved through the links on its way already, so
  // libarchive does not look at each step of it again.
  bool privateFolder = false;
};

// Unpacks every entry of reader (opened, positioned before its first header)
// under folder, keeping modes, times and symbolic links, as rules say.
// Entries are never written outside the rules' root: an absolute name, a
// ".." step or a link on the way that leads outside stops the unpacking;
// links that stay inside are followed. The entry "." (the folder itself) is
// left out. Answers none, or the reason it stopped.
[[nodiscard]] std::optional<std::string> extractArchive(archive* reader, const std::string& folder,
                                                        const ExtractRules& rules);

// The checks extractArchive makes on each entry, before it is written: sets
// the entry's name (and hard link target) to where it goes, relative to the
// resolved root, and takes off what rules do not honour; prefix is the
// folder's path relative to root. Sets keep to false for an entry that is
// left out, the folder itself included. Answers none, or the reason the entry
// stops the unpacking.
[[nodiscard]] std::optional<std::string> admitEntry(archive_entry* entry, const std::string& root,
                                                    const std::string& prefix,
                                                    const ExtractRules& rules, bool& keep);
// The same for one of many entries placed in turn through resolver.
[[nodiscard]] std::optional<std::string> admitEntry(archive_entry* entry, InsideResolver& resolver,
                                                    const std::string& prefix,
                                                    const ExtractRules& rules, bool& keep);

// name (an archive entry's path) without its leading "./" steps; none when it
// is absolute or has a ".." step, so that it could lead outside a folder.
std::optional<std::string> insideName(std::string_view name);

// Makes libarchive give and take file names as UTF-8, as the Mac's file
// systems store them; a tool calls it once at its start.
void useUtf8FileNames();

// The reason libarchive gives for the last failure of a, or "unknown error".
std::string archiveReason(archive* a);
