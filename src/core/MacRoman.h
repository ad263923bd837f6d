// Mac OS Roman, the Mac's classic 8-bit text encoding.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 text of bytes read as Mac OS Roman: one character per byte, the
// lower 128 as ASCII and the upper 128 from Apple's table. Never fails.
std::string macRomanToUTF8(std::string_view bytes);
