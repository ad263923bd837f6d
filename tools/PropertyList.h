// Writing the small property lists of packages and receipts; they are read
// through the kit's QXPlist.h, included here.
#pragma once

#include <plist/plist.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QXPlist.h"

// Writes a dictionary of strings as an XML property list to path, replacing
// it. Answers none, or "PATH: REASON".
[[nodiscard]] std::optional<std::string> writeStringsPlist(
    const std::string& path, const std::map<std::string, std::string>& values);

// dict as an XML property list.
std::string plistXml(plist_t dict);
