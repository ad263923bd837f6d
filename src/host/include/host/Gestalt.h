// The system version as Gestalt answers it ('sys1', 'sys2', 'sys3'), read
// here from ProductVersion in System/Library/CoreServices/SystemVersion.plist
// under the Mac root.
#pragma once

#include <optional>

namespace host {

struct GestaltVersion {
  std::optional<long> major;   // 'sys1'
  std::optional<long> minor;   // 'sys2'
  std::optional<long> bugfix;  // 'sys3'
};

// The three numbers of ProductVersion; a number is none when the file, the
// key or that part of the text is missing or not a plain decimal number.
GestaltVersion gestaltSystemVersion();

}  // namespace host
