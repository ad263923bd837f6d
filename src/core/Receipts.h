// The receipts that the system's Installer leaves in /Library/Receipts (under
// the Mac root): receipt identifier → installed version, the newest winning.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>

class Receipts {
 public:
  // Reads every "*.pkg/Contents/Info.plist" of the receipts folder again,
  // unless the folder's modification time is the one seen at the last read.
  // A missing folder is read (as empty) on every call.
  void refresh();

  // The version installed under identifier, or none.
  std::optional<std::string> version(const std::string& identifier) const;

 private:
  void read(const std::string& folder);

  std::optional<timespec> seen_;                 // receiptsSeen
  std::map<std::string, std::string> versions_;  // receipts
};
