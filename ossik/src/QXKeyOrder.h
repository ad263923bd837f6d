// The one ordering of an object's members, shared by QXObject and the JSON
// reader (which keeps its scratch space across the objects of one text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QXValue.h"

// Moves count members from members on into a new vector in key order (plain
// byte order); of a repeated key only the last member is kept. order is
// scratch space.
std::vector<QXObject::Member> qx_members_in_key_order(QXObject::Member* members, size_t count,
                                                      std::vector<uint32_t>& order);
