// Copying a file or a folder tree the way the Mac's copy tool does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Answers true for a path (relative to the copy's source, "" for the source
// itself) that the copy leaves out.
using CopySkip = std::function<bool(std::string_view relative)>;

// Copies src to dst keeping modes, symbolic links (as links), FIFOs and
// device files (as themselves), modification times and, when run as root,
// owners. A folder at dst is merged into: items of the same name are
// replaced, also by an item of another type, others kept. A file copied onto
// an existing folder goes inside it. A destination that is the source or lies
// inside it is refused. The copy goes on past items that fail; answers their
// failures in the order met, "PATH: REASON" each, none when all was copied.
std::vector<std::string> copyTree(const std::string& src, const std::string& dst,
                                  const CopySkip& skip = {});

// The same from the entry srcName of the opened folder srcFolder to the entry
// dstName of the opened folder dstFolder (AT_FDCWD with paths for names
// works too). Every item below is reached relative to its opened folder and
// no symbolic link is followed, the two names included, so an entry swapped
// for a link during the copy is copied or replaced as a link, never followed.
// srcLabel and dstLabel name the two entries in failures.
std::vector<std::string> copyTreeAt(int srcFolder, const std::string& srcName, int dstFolder,
                                    const std::string& dstName, const std::string& srcLabel,
                                    const std::string& dstLabel, const CopySkip& skip = {});
