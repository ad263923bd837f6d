// The Launch Services lookup of an application by bundle identifier: a scan
// of /Applications under the Mac root and of the home folder's Applications
// (each with one level of subfolders, such as Utilities) for ".app" bundles.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

class ApplicationIndex {
 public:
  // The path of an application bundle whose Info.plist gives identifier as
  // CFBundleIdentifier, or none. The folders are scanned again only when one
  // of them has changed since the last scan; the first bundle met wins.
  std::optional<std::string> find(const std::string& identifier);

 private:
  struct Folder {
    std::string path;
    std::optional<timespec> modified;  // none while the folder is missing
  };

  bool current() const;
  void scan();
  void scanFolder(const std::string& path, int depth);

  bool scanned_ = false;
  std::vector<Folder> folders_;
  std::map<std::string, std::string> bundles_;  // identifier → path
};

}  // namespace host
