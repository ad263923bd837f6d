// Files of the tree's tests/data: samples made by other people's tools.
#pragma once

#include <string>

// The real Mac UDIF image of the test data (tests/data/README.md).
extern const std::string kRealMacImage;
