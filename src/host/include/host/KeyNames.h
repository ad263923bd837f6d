// The Mac's key equivalents as this host types them: Command is Ctrl here,
// Option is Alt, and a capital letter adds Shift. The menus make their
// shortcuts from these names and the texts name keys with them, so both
// always say the same.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The keys of a key equivalent, Ctrl first, joined by joiner: key "r" gives
// "Ctrl+R" with '+', key "U" gives "Ctrl-Shift-U" with '-', and option adds
// "Alt" after Ctrl. Empty for an empty key.
std::string keyNames(std::string_view key, bool option, char joiner);

}  // namespace host
