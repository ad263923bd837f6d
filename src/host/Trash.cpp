/*
 * Only forms the path; whether the folder exists is not checked.
 */
#include "host/Trash.h"

#include "host/MacRoot.h"

namespace host {

std::string trashFolder() { return homeFolder() + "/.Trash"; }

}  // namespace host
