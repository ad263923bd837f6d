// printf-style text into a std::string.
#pragma once

#include <string>

// The text of format filled with the arguments as printf fills them (%s for
// a string's bytes). Never fails; a bad format gives the empty string.
std::string QXFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
