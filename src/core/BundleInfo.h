// What the examination reads from an application bundle's Contents/Info.plist
// (XML or binary), and a cache of it keyed by the file's identity.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>

struct BundleInfo {
  // "CFBundleIdentifier" when it is a string (of any length).
  std::optional<std::string> identifier;
  // "CFBundleShortVersionString" when it is a non-empty string, else
  // "CFBundleVersion" when that is one.
  std::optional<std::string> version;
};

// Reads bundle/Contents/Info.plist. A missing or unreadable file, or one that
// is not a dictionary, gives both fields none.
BundleInfo readBundleInfo(const std::string& bundle);

// Answers what readBundleInfo would, reading a bundle's Info.plist again only
// when the file's device, inode, size or modification time has changed.
class BundleInfoCache {
 public:
  BundleInfo lookup(const std::string& bundle);

 private:
  struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    BundleInfo info;
  };
  std::map<std::string, Entry> entries_;
};
