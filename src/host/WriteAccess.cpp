/*
 * Any failure of access, not just a denied permission, answers false.
 */
#include "host/WriteAccess.h"

#include <unistd.h>

namespace host {

bool userMayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

}  // namespace host
