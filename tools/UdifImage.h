// Unpacking the Mac's own disk images (UDIF, compressed or not, holding
// HFS+) through 7-Zip.
#pragma once

#include <optional>
#include <string>

// Unpacks the volume of the UDIF image at image into folder (an empty folder
// on the disk of its own parent) so that folder shows what a Mac shows at the
// mount point: the volume's files, folders and symbolic links (kept exactly),
// with their modes and modification times; no HFS+ private folders, resource
// forks or extended attributes. Answers none, or the reason it failed.
[[nodiscard]] std::optional<std::string> unpackUdif(const std::string& image,
                                                    const std::string& folder);
