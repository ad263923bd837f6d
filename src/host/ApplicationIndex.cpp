#include "host/ApplicationIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "host/MacRoot.h"
#include "host/Plist.h"

namespace host {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<timespec> modificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_mtim;
}

bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

std::vector<std::string> sortedEntries(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, DirClose> dir(opendir(path.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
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
    return sameTime(modificationTime(folder.path), folder.modified);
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
  const auto modified = modificationTime(path);
  folders_.push_back({path, modified});
  if (!modified) return;
  for (const auto& name : sortedEntries(path)) {
    const std::string entry = path + "/" + name;
    if (name.ends_with(".app")) {
      const Plist info = readDictionary(entry + "/Contents/Info.plist");
      if (const auto identifier = dictionaryString(info.get(), "CFBundleIdentifier"))
        bundles_.emplace(*identifier, entry);
    } else if (depth == 0 && modificationTime(entry)) {
      scanFolder(entry, depth + 1);
    }
  }
}

}  // namespace host
