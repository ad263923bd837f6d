// Reading and writing the small property lists of packages and receipts.
#pragma once

#include <plist/plist.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The property list in the file at path (XML or binary); a null Plist when
// the file cannot be read or parsed.
Plist readPlistFile(const std::string& path);

// The string under key of dict, or none when dict is no dictionary or the
// value is missing or no string.
std::optional<std::string> plistString(plist_t dict, const char* key);

// Writes a dictionary of strings as an XML property list to path, replacing
// it. Answers none, or "PATH: REASON".
std::optional<std::string> writeStringsPlist(const std::string& path,
                                             const std::map<std::string, std::string>& values);

// dict as an XML property list.
std::string plistXml(plist_t dict);
