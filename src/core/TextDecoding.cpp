/*
 * Only bytes that are not valid UTF-8 go through the Mac OS Roman conversion.
 */
#include "TextDecoding.h"

#include "MacRoman.h"
#include "QXText.h"

std::string decodeUTF8OrMacRoman(std::string_view bytes) {
  return qx_is_utf8(bytes) ? std::string(bytes) : macRomanToUTF8(bytes);
}
