/*
 * Ties an attached image's folder to a marker file beside it by writing the folder's device and
 * inode there and later comparing them with the folder found. Writing and checking both build the
 * text with identity and reach folder and marker through one opened parent. A lookup resolves the
 * parent, checks name and marker, then walks up to the root to refuse a folder inside another
 * attached image.
 */
#include "MountMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "QXDescriptor.h"
#include "ResolvedPath.h"

namespace {

constexpr std::string_view kMountPrefix = "dmg.";
constexpr size_t kRandomLength = 6;  // mkdtemp's "XXXXXX"
// Room for two 64-bit numbers of 20 digits, a space and a newline, 42 bytes in all; a longer
// marker cannot match.
constexpr size_t kMarkerLimit = 64;

std::string identity(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

std::string markerName(std::string_view name) { return "." + std::string(name) + ".attached"; }

// Accepts exactly 4 + 6 characters, such as "dmg.a1B2c3".
bool isMountName(std::string_view name) {
  if (name.size() != kMountPrefix.size() + kRandomLength || !name.starts_with(kMountPrefix))
    return false;
  for (const char c : name.substr(kMountPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Splits a path without trailing slashes into its parent and its last step.
std::pair<std::string, std::string> split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string readMarker(int parent, const std::string& name) {
  const QXDescriptor fd(
      openat(parent, markerName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // The empty answer never equals an identity, which has at least a space and a newline, so an
  // unreadable marker counts as no match.
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  char buffer[kMarkerLimit];
  const ssize_t got = read(fd.get(), buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

// True when name in the resolved folder parent is a folder that attach made
// and its marker matches it.
bool isMarked(const std::string& parent, const std::string& name) {
  if (!isMountName(name)) return false;
  const QXDescriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder || fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode))
    return false;
  return readMarker(folder.get(), name) == identity(st);
}

// True when the resolved folder is an attached image or lies inside one.
bool liesInAttachedImage(std::string folder) {
  // folder must be absolute: a relative one would end at ".", which splits into "." again and
  // never reaches "/".
  while (folder != "/") {
    const auto [parent, name] = split(folder);
    if (isMarked(parent, name)) return true;
    folder = parent;
  }
  return false;
}

}  // namespace

std::string mountMarkerPath(const std::string& mountPoint) {
  const auto [parent, name] = split(mountPoint);
  return parent + "/" + markerName(name);
}

std::optional<std::string> writeMountMarker(const std::string& mountPoint) {
  const auto [parent, name] = split(mountPoint);
  const QXDescriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder || fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return mountPoint + ": " + std::strerror(errno);
  // O_EXCL makes an existing marker a failure instead of overwriting it.
  const QXDescriptor marker(openat(folder.get(), markerName(name).c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  const std::string text = identity(st);
  if (!marker || write(marker.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return mountMarkerPath(mountPoint) + ": " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> attachedMount(const std::string& path) {
  // Only the parent is resolved. The last step stays as given, so that isMarked sees a symbolic
  // link there as a link and refuses it.
  const auto [given, name] = split(path);
  const auto parent = qx_real_path(given);
  if (!parent || !isMarked(*parent, name) || liesInAttachedImage(*parent)) return std::nullopt;
  // Avoids a double slash: parent "/" gives "/dmg.a1B2c3".
  return (*parent == "/" ? "" : *parent) + "/" + name;
}
