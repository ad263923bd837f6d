/*
 * Looks up application bundles by identifier in a snapshot of the applications folders and their
 * direct subfolders. refresh() takes a new snapshot when there is none or a visited folder's
 * modification time has changed. find() and lacks() answer from the last snapshot without touching
 * the disk, so refresh() has to come first.
 */
#include "host/ApplicationIndex.h"

#include <algorithm>
#include <utility>

#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXPlist.h"
#include "host/MacPlaces.h"

namespace host {

namespace {

// The modification time of the folder at path, or none when it is no folder.
std::optional<timespec> folderModificationTime(const std::string& path) {
  const auto st = qx_stat(path);
  if (!st || !S_ISDIR(st->st_mode)) return std::nullopt;
  return st->st_mtim;
}

std::optional<std::string> readIdentifier(const std::string& bundle) {
  const qxplist::Plist info = qxplist::readDictionary(QXBundle::infoPlistOf(bundle));
  return qxplist::dictionaryString(info.get(), "CFBundleIdentifier");
}

}  // namespace

ApplicationIndex::ApplicationIndex() : read_(readIdentifier) {}

ApplicationIndex::ApplicationIndex(IdentifierReader read) : read_(std::move(read)) {}

void ApplicationIndex::refresh() {
  if (!scanned_ || !current()) scan();
}

std::optional<std::string> ApplicationIndex::find(const std::string& identifier) const {
  const auto it = bundles_.find(identifier);
  if (it == bundles_.end()) return std::nullopt;
  return it->second;
}

// True only when the parent is a top applications folder whose listing has no such name; false
// also covers paths the scan knows nothing of, such as those in a subfolder.
bool ApplicationIndex::lacks(const std::string& path) const {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const auto listing = listings_.find(path.substr(0, slash));
  return listing != listings_.end() && !listing->second.contains(path.substr(slash + 1));
}

bool ApplicationIndex::current() const {
  return std::all_of(folders_.begin(), folders_.end(), [](const Folder& folder) {
    return qx_same_time(folderModificationTime(folder.path), folder.modified);
  });
}

void ApplicationIndex::scan() {
  scanned_ = true;
  folders_.clear();
  bundles_.clear();
  listings_.clear();
  for (const std::string& folder : applicationsFolders()) scanFolder(folder, 0);
}

void ApplicationIndex::scanFolder(const std::string& path, int depth) {
  // Taken before the names are listed: a change in between then differs from the stored time and
  // brings a new scan, where a time taken afterwards would hide it.
  const auto modified = folderModificationTime(path);
  folders_.push_back({path, modified});
  const std::vector<std::string> names =
      modified ? qx_folder_names(path).value_or(std::vector<std::string>())
               : std::vector<std::string>();
  if (depth == 0) listings_[path] = std::set<std::string>(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.starts_with(".")) continue;
    const std::string entry = path + "/" + name;
    if (name.ends_with(".app")) {
      // emplace keeps an identifier's first bundle, so /Applications wins over the home folder's.
      if (const auto identifier = read_(entry)) bundles_.emplace(*identifier, entry);
    } else if (depth == 0 && qx_is_folder(entry)) {
      scanFolder(entry, depth + 1);
    }
  }
}

}  // namespace host
