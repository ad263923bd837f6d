/*
 * Names the folders the program works with and tells where a path lies. System places go through
 * macPath() and so lie under the Mac root, while the user's hang off homeFolder(). The
 * macPathStartsWith() tests compare text only; isWhereCopiesGo() also resolves links on disk.
 */
#include "host/MacPlaces.h"

#include <algorithm>

#include "QXFileSystem.h"
#include "host/MacRoot.h"

namespace host {

namespace {

bool macPathStartsWith(std::string_view path, std::string_view prefix) {
  // Paths outside the root come back from rootRelative() unchanged, so with root /mac both
  // "/mac/tmp/x" and "/tmp/x" start with "/tmp/".
  return rootRelative(path).starts_with(prefix);
}

// Whether path is absolute and none of its steps is empty, "." or "..".
bool isPlainAbsolute(std::string_view path) {
  if (!path.starts_with("/") || path.size() < 2) return false;
  // The <= lets a trailing slash produce an empty last step, so "/a/" is refused.
  for (size_t begin = 1; begin <= path.size();) {
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view step = path.substr(begin, end - begin);
    if (step.empty() || step == "." || step == "..") return false;
    begin = end + 1;
  }
  return true;
}

bool isInside(std::string_view path, std::string_view folder) {
  // The slash test keeps "/Applications2/X" out of "/Applications".
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Whether path lies in place, both as written and with its folder's links
// resolved.
bool liesIn(std::string_view path, const std::string& place) {
  if (!isInside(path, place)) return false;
  // Only the parent is resolved, so path itself need not exist yet.
  const std::string folder(path.substr(0, path.rfind('/')));
  const auto realFolder = qx_real_path(folder);
  const auto realPlace = qx_real_path(place);
  return realFolder && realPlace &&
         (*realFolder == *realPlace || isInside(*realFolder, *realPlace));
}

}  // namespace

std::string receiptsFolder() { return macPath("/Library/Receipts"); }

std::string applicationsFolder() { return macPath("/Applications"); }

std::string homeApplicationsFolder() { return homeFolder() + "/Applications"; }

std::vector<std::string> applicationsFolders() {
  return {applicationsFolder(), homeApplicationsFolder()};
}

std::string installRecordsFile() {
  return homeFolder() + "/Library/Application Support/Norvane/Installed.plist";
}

std::string cachesFolder() { return homeFolder() + "/Library/Caches/Norvane"; }

std::string logFile() { return homeFolder() + "/Library/Logs/Norvane.log"; }

std::string trashFolder() { return homeFolder() + "/.Trash"; }

std::string privateTmpFolder() { return macPath("/private/tmp"); }

bool isOnMountedVolume(std::string_view path) { return macPathStartsWith(path, "/Volumes/"); }

bool isInTemporaryFolder(std::string_view path) {
  return macPathStartsWith(path, "/tmp/") || macPathStartsWith(path, "/private/tmp/");
}

// Also matches "/.Trashes", the trash of a mounted volume.
bool isInTrash(std::string_view path) { return path.find("/.Trash") != std::string_view::npos; }

bool isInUsrLocal(std::string_view path) { return macPathStartsWith(path, "/usr/local/"); }

bool isInLibraryFrameworks(std::string_view path) {
  return macPathStartsWith(path, "/Library/Frameworks/");
}

bool isWhereCopiesGo(std::string_view path) {
  if (!isPlainAbsolute(path)) return false;
  // An unchanged result means that path lies outside the root that is set.
  if (!macRoot().empty() && rootRelative(path) == path) return false;
  const std::string home = homeFolder();
  // A root kept inside the home folder, such as /home/a/mac, would otherwise make everything in it
  // count as lying in home.
  const bool homeInRoot = macRoot().empty() || rootRelative(home) != home;
  return liesIn(path, applicationsFolder()) || (homeInRoot && liesIn(path, home));
}

bool isInHomeLocal(std::string_view path) { return path.starts_with(homeFolder() + "/local/"); }

}  // namespace host
