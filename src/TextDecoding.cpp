/*
 * Checks bytes against the UTF-8 rules one sequence at a time, and falls back to Mac OS Roman for
 * the whole text as soon as one sequence fails.
 */
#include "TextDecoding.h"

#include <cstdint>

#include "MacRoman.h"

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence starting at bytes[i], or 0.
size_t sequenceLength(std::string_view bytes, size_t i) {
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative.
  const auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[i + k]); };
  const uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length test must come first, as it keeps at(1) within bytes: E2 82 at the very end has 2
  // bytes left of 3 and gives 0.
  if (bytes.size() - i < length || at(1) < low || at(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (!isContinuation(at(k))) return 0;
  return length;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = sequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string decodeUTF8OrMacRoman(std::string_view bytes) {
  // The bytes 63 61 66 8E fail on the stray 8E and read as "café".
  return isValidUTF8(bytes) ? std::string(bytes) : macRomanToUTF8(bytes);
}
