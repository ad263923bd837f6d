/*
 * Unpacks a disk image into a folder by running 7-Zip up to three times: to list it, to unpack it,
 * and to read the targets of its symbolic links. The listing steers all that follows: which links
 * to make, what to move up and which times to set. Everything is unpacked into a work folder
 * inside the target, moved up by renames and the work folder removed. Folder times come last,
 * since each earlier change inside a folder would alter them again.
 */
#include "UdifImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "RemoveTree.h"
#include "SevenZipListing.h"
#include "Subprocess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSevenZip = "7zz";
// Where 7-Zip unpacks before the volume's contents move up to the mount point.
constexpr const char* kUnpackFolder = ".hdiutil-unpack";
std::string sevenZipReason(const ProgramRun& run) {
  // This text stands for an unknown format and gets the same words as parseSevenZipListing uses.
  if (run.errors.find("Cannot open the file as") != std::string::npos)
    return "image not recognized";
  std::string line = lastLine(run.errors);
  // Takes off the 7 characters of the prefix: "ERROR: disk full" becomes "disk full". With no text
  // at all, the status is the reason.
  if (line.starts_with("ERROR: ")) line.erase(0, 7);
  return line.empty() ? "7-Zip ended with status " + std::to_string(run.status) : line;
}

// A path that 7-Zip cannot take for a switch.
std::string plainPath(const std::string& path) {
  return path.starts_with("-") ? "./" + path : path;
}

ProgramRun sevenZip(std::vector<std::string> args) {
  args.insert(args.begin(), kSevenZip);
  ProgramOptions options;
  // parseTime reads the listed times as UTC, so they would be off by the local offset without
  // this.
  options.environment = {{"TZ", "UTC0"}};  // listed times then read as UTC
  return runProgram(args, options);
}

std::optional<std::string> makeLinks(const std::string& image, const std::string& unpacked,
                                     const SevenZipListing& listing) {
  std::vector<const SevenZipEntry*> links;
  // The list lies in the work folder, so it goes away with it.
  const std::string names = unpacked + "/.links";
  {
    // The inner block closes the file before 7-Zip is told to read it.
    std::ofstream list(names, std::ios::binary);
    for (const auto& entry : listing.entries)
      if (entry.link) {
        links.push_back(&entry);
        // 7-Zip knows the entries by their full paths, so the volume's name goes back in front.
        list << listing.volume << '/' << entry.path << '\n';
      }
    if (!list) return names + ": " + std::strerror(errno);
  }
  if (links.empty()) return std::nullopt;
  // "-so" writes the contents of all links to standard output, one after the other with nothing
  // between them; "-spd" takes names with * or ? literally.
  const ProgramRun run =
      sevenZip({"x", "-so", "-sns-", "-spd", "-scsUTF-8", plainPath(image), "@" + names});
  if (run.status != 0) return sevenZipReason(run);
  // The listed sizes cut the output apart: links of sizes 5 and 3 take characters 0 to 4 and 5 to
  // 7. This relies on the output having the order of the listing.
  size_t offset = 0;
  for (const SevenZipEntry* link : links) {
    // Output shorter than the sizes promise stops here, before a cut-off target becomes a link.
    if (offset + link->size > run.output.size()) return "a symbolic link could not be read";
    const std::string target = run.output.substr(offset, link->size);
    offset += link->size;
    const std::string path = unpacked + "/" + listing.volume + "/" + link->path;
    if (symlink(target.c_str(), path.c_str()) != 0) return path + ": " + std::strerror(errno);
    const timespec times[2] = {link->modified, link->modified};
    // AT_SYMLINK_NOFOLLOW sets the time of the link itself, not of what it leads to.
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return std::nullopt;
}

// 7-Zip lists a line break in a name as "_" but unpacks the name as it is,
// so such an entry matches nothing listed. Answers why the first such name
// under folder cannot be brought out, or none.
std::optional<std::string> unlistedName(const std::string& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find('\n') == std::string::npos) continue;
    // Each line break becomes a backslash and an n, which keeps the reason on one line. The
    // replacement holds no line break, so the search moves on.
    for (size_t at = 0; (at = name.find('\n', at)) != std::string::npos;)
      name.replace(at, 1, "\\n");
    return "the name \"" + name + "\" cannot be read: it holds a line break";
  }
  return std::nullopt;
}

// Moves the volume's top level up into folder.
std::optional<std::string> moveUp(const std::string& volume, const std::string& folder,
                                  const SevenZipListing& listing) {
  for (const auto& entry : listing.entries) {
    // Deeper entries come along with their top folder, and the empty path is the volume's root,
    // whose contents are what moves.
    if (entry.path.empty() || entry.path.find('/') != std::string::npos) continue;
    const std::string from = volume + "/" + entry.path;
    const std::string to = folder + "/" + entry.path;
    // The work folder lies inside folder, so this is a plain rename and copies no data.
    if (rename(from.c_str(), to.c_str()) != 0) return to + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// Adding links and moving entries touched folders; their times come back from the listing.
void restoreFolderTimes(const std::string& folder, const SevenZipListing& listing) {
  for (const auto& entry : listing.entries) {
    if (!entry.folder) continue;
    // The volume's root has an empty path and gives its time to folder itself.
    const std::string path = entry.path.empty() ? folder : folder + "/" + entry.path;
    const timespec times[2] = {entry.modified, entry.modified};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

}  // namespace

std::optional<std::string> unpackUdif(const std::string& image, const std::string& folder) {
  const ProgramRun list = sevenZip({"l", "-slt", "-sns-", plainPath(image)});
  if (list.status != 0) return sevenZipReason(list);
  SevenZipListing listing;
  if (auto error = parseSevenZipListing(list.output, listing)) return error;
  // Must come before the first path is built from an entry: links and renames below join these
  // names to folder.
  if (!namesStayInside(listing)) return "image not recognized";
  const std::string unpacked = folder + "/" + kUnpackFolder;
  const ProgramRun run =
      sevenZip({"x", "-y", "-sns-", "-snl-", "-bso0", "-bsp0", "-o" + unpacked, plainPath(image)});
  // From here the first error wins: each later step runs just when none has come up.
  auto error = run.status == 0 ? std::nullopt : std::optional(sevenZipReason(run));
  if (!error) error = unlistedName(unpacked);
  if (!error) error = makeLinks(image, unpacked, listing);
  if (!error) error = moveUp(unpacked + "/" + listing.volume, folder, listing);
  // Runs after a failure too, so the work folder does not stay behind; its own error counts if
  // there is no earlier one.
  if (auto removed = removeTree(unpacked); removed && !error) error = removed;
  if (!error) restoreFolderTimes(folder, listing);
  return error;
}
