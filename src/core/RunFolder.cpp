#include "RunFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QXFileSystem.h"
#include "QXFormat.h"
#include "host/ProcessStart.h"

namespace {

// Machine-wide temporary files stay in the host's own temporary folder.
constexpr const char* kTemporaryFolder = "/tmp";
constexpr const char* kPrefix = "Norvane.";

// Whether path is a real folder (not a link) of the caller's own.
bool isOwnFolder(const std::string& path) {
  const auto status = qx_lstat(path);
  return status && S_ISDIR(status->st_mode) && status->st_uid == geteuid();
}

// Whether the run folder name belongs to a run that has ended.
bool runHasEnded(const std::string& name) {
  int pid = 0;
  unsigned long long start = 0;
  char rest = 0;
  if (std::sscanf(name.c_str(), "Norvane.%d.%llu.%c", &pid, &start, &rest) != 3 || pid <= 0)
    return false;
  return host::processStart(pid) != std::to_string(start);
}

// Removes the files of folder, the files of its folders and those folders,
// then folder; a link is removed itself, never followed. What cannot go stays.
void removeTwoLevels(const std::string& folder) {
  for (const std::string& name : qx_folder_names(folder).value_or(std::vector<std::string>{})) {
    const std::string path = folder + "/" + name;
    if (isOwnFolder(path)) {
      for (const std::string& inner : qx_folder_names(path).value_or(std::vector<std::string>{}))
        ::unlink((path + "/" + inner).c_str());
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  ::rmdir(folder.c_str());
}

}  // namespace

NVRunFolder::~NVRunFolder() {
  if (!path_.empty()) ::rmdir(path_.c_str());
}

std::optional<std::string> NVRunFolder::path(std::string& error) {
  const std::lock_guard hold(lock_);
  if (!path_.empty()) return path_;
  const std::string start = host::processStart(getpid()).value_or("0");
  std::string pattern =
      QXPrintf("%s/%s%d.%s.XXXXXX", kTemporaryFolder, kPrefix, getpid(), start.c_str());
  if (!mkdtemp(pattern.data())) {
    error = QXPrintf("cannot make %s: %s", pattern.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  path_ = pattern;
  return path_;
}

void NVRemoveLeftRunFolders(const std::function<void(const std::string&)>& detach) {
  for (const std::string& name :
       qx_folder_names(kTemporaryFolder).value_or(std::vector<std::string>{})) {
    const std::string folder = std::string(kTemporaryFolder) + "/" + name;
    if (!name.starts_with(kPrefix) || !runHasEnded(name) || !isOwnFolder(folder)) continue;
    for (const std::string& inner : qx_folder_names(folder).value_or(std::vector<std::string>{}))
      if (inner.starts_with("dmg.")) detach(folder + "/" + inner);
    removeTwoLevels(folder);
  }
}
