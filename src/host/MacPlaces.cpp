#include "host/MacPlaces.h"

#include "host/MacRoot.h"

namespace host {

namespace {

bool macPathStartsWith(std::string_view path, std::string_view prefix) {
  return rootRelative(path).starts_with(prefix);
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

bool isInTrash(std::string_view path) { return path.find("/.Trash") != std::string_view::npos; }

bool isInUsrLocal(std::string_view path) { return macPathStartsWith(path, "/usr/local/"); }

bool isInLibraryFrameworks(std::string_view path) {
  return macPathStartsWith(path, "/Library/Frameworks/");
}

bool isInHomeLocal(std::string_view path) { return path.starts_with(homeFolder() + "/local/"); }

}  // namespace host
