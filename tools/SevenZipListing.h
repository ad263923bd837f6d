// Reading 7-Zip's technical listing ("7zz l -slt") of a Mac disk image.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct SevenZipEntry {
  std::string path;  // inside the volume; "" for the volume's root
  bool folder = false;
  bool link = false;
  size_t size = 0;
  timespec modified{};
};

struct SevenZipListing {
  std::string volume;  // the volume's name, the first step of every path 7-Zip gives
  std::vector<SevenZipEntry> entries;
};

// Reads the listing text of a disk image that holds one HFS+ volume: every
// entry a Mac shows at the mount point, with the volume's name taken off the
// paths (no HFS+ private folders, resource forks or extended attributes).
// Answers none, or "image not recognized" / "no mountable file systems".
[[nodiscard]] std::optional<std::string> parseSevenZipListing(const std::string& text,
                                                              SevenZipListing& listing);

// True when no entry's path has a "." or ".." step.
bool namesStayInside(const SevenZipListing& listing);
