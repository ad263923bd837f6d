// A Mac file system under a temporary root for one test: NORVANE_ROOT points
// at it and HOME at its "Users/me" while the tree lives (both are restored
// afterwards). Builders make applications, receipts, programs and plists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TempDir.h"

enum class PlistForm { XML, Binary };

class MacTree {
 public:
  MacTree();
  ~MacTree();
  MacTree(const MacTree&) = delete;
  MacTree& operator=(const MacTree&) = delete;

  const std::string& root() const { return dir_.path(); }
  const std::string& home() const { return home_; }
  // The host path of the Mac path macAbsolute ("/Applications/A.app").
  std::string mac(std::string_view macAbsolute) const;

  // Writes a property list of string values to path, making its folders.
  static void writePlist(const std::string& path, const std::map<std::string, std::string>& strings,
                         PlistForm form = PlistForm::XML);
  // Makes the bundle folder with Contents/Info.plist holding strings;
  // answers folder.
  static std::string bundle(const std::string& folder,
                            const std::map<std::string, std::string>& strings,
                            PlistForm form = PlistForm::XML);
  // An application bundle with CFBundleIdentifier and CFBundleShortVersionString
  // (each left out when none); answers its path.
  static std::string app(const std::string& folder, std::optional<std::string> identifier,
                         std::optional<std::string> version, PlistForm form = PlistForm::XML);
  // Library/Receipts/<name> with its Contents/Info.plist.
  std::string receipt(const std::string& name, std::optional<std::string> identifier,
                      std::optional<std::string> version) const;
  // An executable shell script at path with body after "#!/bin/sh".
  static std::string program(const std::string& path, std::string_view body, int mode = 0755);
  // System/Library/CoreServices/SystemVersion.plist with ProductVersion.
  void systemVersion(const std::string& productVersion) const;

 private:
  TempDir dir_;
  std::string home_;
  std::optional<std::string> oldRoot_;
  std::optional<std::string> oldHome_;
};
