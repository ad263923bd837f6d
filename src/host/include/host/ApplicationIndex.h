// The Launch Services lookup of an application by bundle identifier: a scan
// of /Applications under the Mac root and of the home folder's Applications
// (each with one level of subfolders, such as Utilities) for ".app" bundles.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

class ApplicationIndex {
 public:
  // Reads a bundle's CFBundleIdentifier, given the bundle's path.
  using IdentifierReader = std::function<std::optional<std::string>(const std::string& bundle)>;

  // Reads each bundle's Info.plist itself.
  ApplicationIndex();
  // Asks read for each bundle's identifier: a caller that keeps what it read
  // of bundles anyway need not read them twice.
  explicit ApplicationIndex(IdentifierReader read);

  // Scans the folders again when one of them has changed since the last
  // scan (or none was made yet).
  void refresh();

  // The path of an application bundle whose Info.plist gave identifier as
  // CFBundleIdentifier at the last scan, or none; the first bundle met wins.
  std::optional<std::string> find(const std::string& identifier) const;

  // Whether path names an entry of one of the two Applications folders that
  // was not there at the last scan (so need not be looked for).
  bool lacks(const std::string& path) const;

 private:
  struct Folder {
    std::string path;
    std::optional<timespec> modified;  // none while the folder is missing
  };

  bool current() const;
  void scan();
  void scanFolder(const std::string& path, int depth);

  IdentifierReader read_;
  bool scanned_ = false;
  std::vector<Folder> folders_;
  std::map<std::string, std::string> bundles_;             // identifier → path
  std::map<std::string, std::set<std::string>> listings_;  // Applications folder → names
};

}  // namespace host
