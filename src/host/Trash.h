// The user's folder of discarded copies: the Mac's Trash, $HOME/.Trash here.
#pragma once

#include <string>

namespace host {

// The home folder joined with ".Trash".
std::string trashFolder();

}  // namespace host
