// Where a run keeps its disk images while it installs: the private copies
// and the attached images, in one folder of mode 700 in the machine's
// temporary folder. Its name carries the process's id and start
// ("Norvane.PID.START.XXXXXX"), so that a later run can tell the folder of
// a run that was killed from a live one's and remove it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

class NVRunFolder {
 public:
  NVRunFolder() = default;
  // Removes the folder when nothing is left in it.
  ~NVRunFolder();
  NVRunFolder(const NVRunFolder&) = delete;
  NVRunFolder& operator=(const NVRunFolder&) = delete;

  // The folder, made on first use; none with error set when it cannot be made.
  std::optional<std::string> path(std::string& error);

 private:
  std::mutex lock_;
  std::string path_;  // guarded by lock_
};

// Removes the run folders of this user's runs that have ended: first each
// attached image in one ("dmg.*"), which detach is handed, then the rest.
// A folder of another user, or of a run still going, stays as it is.
void NVRemoveLeftRunFolders(const std::function<void(const std::string&)>& detach);
