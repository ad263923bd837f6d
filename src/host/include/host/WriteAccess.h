// Whether the user who runs this program may write an item.
#pragma once

#include <string>

namespace host {

// True when the real user may write the item at path itself (a folder's
// entries, a file's bytes), whatever its contents allow; false when it is
// missing.
bool userMayWrite(const std::string& path);

}  // namespace host
