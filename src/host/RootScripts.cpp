/*
 * Compares the whole text, so a script differing by one byte is refused.
 */
#include "host/RootScripts.h"

namespace host {

bool isRootScript(std::string_view script) { return script == SWAP_SCRIPT || script == PKG_SCRIPT; }

}  // namespace host
