// Turning bytes of unknown encoding, such as a tool's output, into text.
#pragma once

#include <string>
#include <string_view>

// bytes unchanged when they are valid UTF-8, else read as Mac OS Roman.
// Never fails.
std::string decodeUTF8OrMacRoman(std::string_view bytes);
