#include "host/ApplicationIndex.h"

#include <algorithm>

#include "host/Folder.h"
#include "host/MacRoot.h"
#include "host/Plist.h"

namespace host {

namespace {

// A path that is missing or not a folder has no time.
std::optional<timespec> folderTime(const std::string& path) {
  return isFolder(path) ? modificationTime(path) : std::nullopt;
}

}  // namespace

std::optional<std::string> ApplicationIndex::find(const std::string& identifier) {
  if (!scanned_ || !current()) scan();
  const auto it = bundles_.find(identifier);
  if (it == bundles_.end()) return std::nullopt;
  return it->second;
}

bool ApplicationIndex::current() const {
  return std::all_of(folders_.begin(), folders_.end(), [](const Folder& folder) {
    return sameTime(folderTime(folder.path), folder.modified);
  });
}

void ApplicationIndex::scan() {
  scanned_ = true;
  folders_.clear();
  bundles_.clear();
  scanFolder(macPath("/Applications"), 0);
  scanFolder(homeFolder() + "/Applications", 0);
}

void ApplicationIndex::scanFolder(const std::string& path, int depth) {
  const auto modified = folderTime(path);
  folders_.push_back({path, modified});
  if (!modified) return;
  for (const auto& name : folderEntries(path)) {
    if (name.starts_with(".")) continue;
    const std::string entry = path + "/" + name;
    if (name.ends_with(".app")) {
      const Plist info = readDictionary(entry + "/Contents/Info.plist");
      if (const auto identifier = dictionaryString(info.get(), "CFBundleIdentifier"))
        bundles_.emplace(*identifier, entry);
    } else if (depth == 0 && isFolder(entry)) {
      scanFolder(entry, depth + 1);
    }
  }
}

}  // namespace host
