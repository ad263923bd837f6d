/*
 * Turns the listing's text into entries with paths relative to the volume. parseSevenZipListing
 * checks the header, then gathers "key = value" lines into one entry through readField until a
 * line without " = " ends it; placeInVolume then strips the volume's name and decides whether the
 * entry is kept. namesStayInside is a separate check that the caller must make before building
 * paths from the entries.
 */
#include "SevenZipListing.h"

#include <charconv>
#include <string_view>

namespace {

// The HFS+ volume's own bookkeeping folders, which a Mac never shows.
constexpr std::string_view kPrivateFolders[] = {
    "[HFS+ Private Data]", ".HFS+ Private Directory Data", ".HFS+ Private Directory Data\r"};

timespec parseTime(const std::string& text) {
  std::tm parts{};
  timespec time{};
  // Text after the seconds, such as a fraction, is ignored. Text that does not parse leaves the
  // time at zero.
  const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  if (!rest) return time;
  // Reads the parts as UTC, so the listing must have been printed in UTC.
  time.tv_sec = timegm(&parts);
  return time;
}

bool isPrivate(std::string_view path) {
  // Just the first step counts; a folder of the same name deeper down is kept.
  const std::string_view top = path.substr(0, path.find('/'));
  for (const auto name : kPrivateFolders)
    if (top == name) return true;
  return false;
}

// Fills entry from one "key = value" line of 7-Zip's technical listing.
void readField(SevenZipEntry& entry, std::string_view key, const std::string& value,
               bool& alternate) {
  if (key == "Path") entry.path = value;
  if (key == "Folder") entry.folder = value == "+";
  if (key == "Mode") entry.link = value.starts_with("l");
  if (key == "Size") std::from_chars(value.data(), value.data() + value.size(), entry.size);
  if (key == "Modified") entry.modified = parseTime(value);
  if (key == "Alternate Stream") alternate = value == "+";
}

// Takes the volume's name off an entry's path; false for entries a Mac does not show.
bool placeInVolume(SevenZipEntry& entry, SevenZipListing& listing) {
  // The first entry to arrive names the volume: "Disk/a.txt" sets "Disk".
  if (listing.volume.empty()) listing.volume = entry.path.substr(0, entry.path.find('/'));
  if (entry.path == listing.volume) {
    entry.path.clear();
    return true;
  }
  // The added slash keeps "Disk 2/x" from matching the volume "Disk".
  if (!entry.path.starts_with(listing.volume + "/")) return false;
  entry.path.erase(0, listing.volume.size() + 1);
  return !isPrivate(entry.path);
}

}  // namespace

std::optional<std::string> parseSevenZipListing(const std::string& text, SevenZipListing& listing) {
  const size_t start = text.find("\n----------\n");
  if (start == std::string::npos) return "image not recognized";
  const size_t type = text.rfind("\nType = ", start);
  // 8 is the length of "\nType = ". The line break in "HFS\n" makes the whole value match, so a
  // longer type starting with HFS is refused.
  if (type == std::string::npos || text.compare(type + 8, 4, "HFS\n") != 0)
    return "no mountable file systems";
  SevenZipEntry entry;
  bool alternate = false;
  // Skips the 12 characters of the separator: ten dashes and two line breaks.
  size_t pos = start + 12;
  // With <=, a text ending in a line break yields one more, empty line, which stores the last
  // entry.
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // The first " = " splits the line, so "Path = a = b" keeps "a = b" as its value.
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) {
      readField(entry, std::string_view(line).substr(0, equals), line.substr(equals + 3),
                alternate);
      continue;
    }
    if (!entry.path.empty() && !alternate && placeInVolume(entry, listing))
      listing.entries.push_back(entry);
    entry = SevenZipEntry();
    alternate = false;
  }
  return listing.volume.empty() ? std::optional<std::string>("no mountable file systems")
                                : std::nullopt;
}

bool namesStayInside(const SevenZipListing& listing) {
  for (const auto& entry : listing.entries) {
    // The added slashes let a first or last step match too: ".." becomes "/../", while "a..b" does
    // not match.
    const std::string path = "/" + entry.path + "/";
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
      return false;
  }
  return true;
}
