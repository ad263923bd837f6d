// Turning bytes of unknown encoding, such as a tool's output, into text.
#pragma once

#include <string>
#include <string_view>

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// bytes unchanged when they are valid UTF-8, else read as Mac OS Roman.
// Never fails.
std::string decodeUTF8OrMacRoman(std::string_view bytes);
