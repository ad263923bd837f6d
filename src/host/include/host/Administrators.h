// The Mac's "admin" group on this host: the group whose members may
// administer it.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The first of the groups admin, sudo and wheel that exists here, else root.
std::string administratorsGroup();

// owner ("USER:GROUP") with the group "admin" replaced by
// administratorsGroup(); any other owner unchanged.
std::string ownerOnHost(std::string_view owner);

}  // namespace host
