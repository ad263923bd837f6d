// Why a package is in a batch it was not asked for: the first member, in
// batch order, that needs it as a requirement (directly or not) or as a
// program it is used with.
#pragma once

#include <map>

#include "NVPackage.h"

class NVWindow;

// For each member of batch that another member needs, that first needer.
// Linear in the requirements walked, however long their chains.
std::map<NVPackageRef, NVPackageRef> NVFirstNeeders(const NVWindow& window,
                                                    const NVPackageList& batch);
