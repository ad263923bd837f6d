#include "UdifImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

#include "RemoveTree.h"
#include "Subprocess.h"

namespace {

constexpr const char* kSevenZip = "7zz";
// Where 7-Zip unpacks before the volume's contents move up to the mount point.
constexpr const char* kUnpackFolder = ".hdiutil-unpack";
// The HFS+ volume's own bookkeeping folders, which a Mac never shows.
constexpr std::string_view kPrivateFolders[] = {"[HFS+ Private Data]",
                                                ".HFS+ Private Directory Data",
                                                ".HFS+ Private Directory Data\r"};

struct Entry {
  std::string path;  // inside the volume; "" for the volume's root
  bool folder = false;
  bool link = false;
  size_t size = 0;
  timespec modified{};
};

struct Listing {
  std::string volume;  // the volume's name, the first step of every path 7-Zip gives
  std::vector<Entry> entries;
};

std::string sevenZipReason(const ProgramRun& run) {
  if (run.errors.find("Cannot open the file as") != std::string::npos)
    return "image not recognized";
  std::string line = lastLine(run.errors);
  if (line.starts_with("ERROR: ")) line.erase(0, 7);
  return line.empty() ? "7-Zip ended with status " + std::to_string(run.status) : line;
}

// A path that 7-Zip cannot take for a switch.
std::string plainPath(const std::string& path) { return path.starts_with("-") ? "./" + path : path; }

ProgramRun sevenZip(std::vector<std::string> args) {
  args.insert(args.begin(), kSevenZip);
  ProgramOptions options;
  options.environment = {{"TZ", "UTC0"}};  // listed times then read as UTC
  return runProgram(args, options);
}

timespec parseTime(const std::string& text) {
  std::tm parts{};
  timespec time{};
  const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  if (!rest) return time;
  time.tv_sec = timegm(&parts);
  return time;
}

bool isPrivate(std::string_view path) {
  const std::string_view top = path.substr(0, path.find('/'));
  for (const auto name : kPrivateFolders)
    if (top == name) return true;
  return false;
}

// Fills entry from one "key = value" line of 7-Zip's technical listing.
void readField(Entry& entry, std::string_view key, const std::string& value, bool& alternate) {
  if (key == "Path") entry.path = value;
  if (key == "Folder") entry.folder = value == "+";
  if (key == "Mode") entry.link = value.starts_with("l");
  if (key == "Size") entry.size = value.empty() ? 0 : std::stoull(value);
  if (key == "Modified") entry.modified = parseTime(value);
  if (key == "Alternate Stream") alternate = value == "+";
}

// Takes the volume's name off an entry's path; false for entries a Mac does not show.
bool placeInVolume(Entry& entry, Listing& listing) {
  if (listing.volume.empty()) listing.volume = entry.path.substr(0, entry.path.find('/'));
  if (entry.path == listing.volume) {
    entry.path.clear();
    return true;
  }
  if (!entry.path.starts_with(listing.volume + "/")) return false;
  entry.path.erase(0, listing.volume.size() + 1);
  return !isPrivate(entry.path);
}

std::optional<std::string> parseListing(const std::string& text, Listing& listing) {
  const size_t start = text.find("\n----------\n");
  if (start == std::string::npos) return "image not recognized";
  const size_t type = text.rfind("\nType = ", start);
  if (type == std::string::npos || text.compare(type + 8, 4, "HFS\n") != 0)
    return "no mountable file systems";
  Entry entry;
  bool alternate = false;
  size_t pos = start + 12;
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) {
      readField(entry, std::string_view(line).substr(0, equals), line.substr(equals + 3), alternate);
      continue;
    }
    if (!entry.path.empty() && !alternate && placeInVolume(entry, listing))
      listing.entries.push_back(entry);
    entry = Entry();
    alternate = false;
  }
  return listing.volume.empty() ? std::optional<std::string>("no mountable file systems")
                                : std::nullopt;
}

std::optional<std::string> makeLinks(const std::string& image, const std::string& unpacked,
                                     const Listing& listing) {
  std::vector<const Entry*> links;
  const std::string names = unpacked + "/.links";
  {
    std::ofstream list(names, std::ios::binary);
    for (const auto& entry : listing.entries)
      if (entry.link) {
        links.push_back(&entry);
        list << listing.volume << '/' << entry.path << '\n';
      }
    if (!list) return names + ": " + std::strerror(errno);
  }
  if (links.empty()) return std::nullopt;
  const ProgramRun run = sevenZip({"x", "-so", "-sns-", "-spd", "-scsUTF-8", plainPath(image), "@" + names});
  if (run.status != 0) return sevenZipReason(run);
  size_t offset = 0;
  for (const Entry* link : links) {
    if (offset + link->size > run.output.size()) return "a symbolic link could not be read";
    const std::string target = run.output.substr(offset, link->size);
    offset += link->size;
    const std::string path = unpacked + "/" + listing.volume + "/" + link->path;
    if (symlink(target.c_str(), path.c_str()) != 0) return path + ": " + std::strerror(errno);
    const timespec times[2] = {link->modified, link->modified};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return std::nullopt;
}

// Moves the volume's top level up into folder.
std::optional<std::string> moveUp(const std::string& volume, const std::string& folder,
                                  const Listing& listing) {
  for (const auto& entry : listing.entries) {
    if (entry.path.empty() || entry.path.find('/') != std::string::npos) continue;
    const std::string from = volume + "/" + entry.path;
    const std::string to = folder + "/" + entry.path;
    if (rename(from.c_str(), to.c_str()) != 0) return to + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// Adding links and moving entries touched folders; their times come back from the listing.
void restoreFolderTimes(const std::string& folder, const Listing& listing) {
  for (const auto& entry : listing.entries) {
    if (!entry.folder) continue;
    const std::string path = entry.path.empty() ? folder : folder + "/" + entry.path;
    const timespec times[2] = {entry.modified, entry.modified};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

bool namesStayInside(const Listing& listing) {
  for (const auto& entry : listing.entries) {
    const std::string path = "/" + entry.path + "/";
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> unpackUdif(const std::string& image, const std::string& folder) {
  const ProgramRun list = sevenZip({"l", "-slt", "-sns-", plainPath(image)});
  if (list.status != 0) return sevenZipReason(list);
  Listing listing;
  if (auto error = parseListing(list.output, listing)) return error;
  if (!namesStayInside(listing)) return "image not recognized";
  const std::string unpacked = folder + "/" + kUnpackFolder;
  const ProgramRun run = sevenZip({"x", "-y", "-sns-", "-snl-", "-bso0", "-bsp0",
                                   "-o" + unpacked, plainPath(image)});
  auto error = run.status == 0 ? std::nullopt : std::optional(sevenZipReason(run));
  if (!error) error = makeLinks(image, unpacked, listing);
  if (!error) error = moveUp(unpacked + "/" + listing.volume, folder, listing);
  if (auto removed = removeTree(unpacked); removed && !error) error = removed;
  if (!error) restoreFolderTimes(folder, listing);
  return error;
}
