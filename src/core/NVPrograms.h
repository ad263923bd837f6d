// The identifiers a package lists under "programs" in its "needs": the
// programs it is used with, ticked with it and named in its detail pane.
#pragma once

#include <string>
#include <vector>

#include "NVPackage.h"

// The string items of needs.programs, in order.
std::vector<std::string> NVProgramsOf(const NVPackage& package);
