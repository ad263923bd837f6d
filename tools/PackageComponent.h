// One installable part of an Installer package: what it is, where its
// payload goes, which scripts run around it and how its receipt is made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PackageComponent {
  std::string receiptName;  // "NAME.pkg", its folder in /Library/Receipts
  std::string identifier;
  std::string version;
  std::string location = "/";              // the Mac folder the payload goes under
  std::string scripts;                     // the folder of its scripts, "" when it has none
  std::vector<std::string> scriptsBefore;  // paths inside scripts, run before the payload
  std::vector<std::string> scriptsAfter;   // and after it; missing ones are passed over
  // Unpacks the payload under folder, which lies in the target root (answers
  // none or the reason).
  std::function<std::optional<std::string>(const std::string& root, const std::string& folder)>
      unpackPayload;
  // Makes the receipt folder at a path that does not exist yet.
  std::function<std::optional<std::string>(const std::string& receipt)> writeReceipt;
};
