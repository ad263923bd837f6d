/*
 * Set during static initialisation, so static initialisers in other source files must not rely on
 * it.
 */
#include "TestData.h"

const std::string kRealMacImage =
    std::string(NORVANE_TEST_SOURCE_DIR) + "/tests/data/hfsplus_zlib.dmg";
