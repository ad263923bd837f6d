// Byte strings read as text: UTF-8 checking, ISO Latin-1 conversion, letter
// case and hexadecimal digits. The two small checks are inline, for the
// parsers' inner loops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at p (p < end): 1 for an
// ASCII byte, 2 to 4 for a longer sequence, 0 when the bytes from p on are
// not well-formed (a cut sequence, an overlong form, a surrogate or a code
// point above U+10FFFF).
inline size_t qx_utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const auto continues = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const auto left = static_cast<size_t>(end - p);
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continues(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !continues(p[1]) || !continues(p[2])) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (lead == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !continues(p[1]) || !continues(p[2]) || !continues(p[3])) return 0;
    if (lead == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (lead == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// True when bytes are well-formed UTF-8 (see qx_utf8_sequence).
bool qx_is_utf8(std::string_view bytes);

// The longest start of bytes, at most limit bytes long, that does not end
// inside a UTF-8 sequence; bytes that are not UTF-8 are cut at limit.
std::string_view qx_utf8_prefix(std::string_view bytes, size_t limit);

// Appends code point cp (at most U+10FFFF) to out in UTF-8, in 1 to 4 bytes.
void qx_append_utf8(std::string& out, char32_t cp);

// bytes read as ISO Latin-1, written as UTF-8.
std::string qx_latin1_to_utf8(std::string_view bytes);

// text with the ASCII letters in lower case.
std::string qx_lower(std::string_view text);

// text made safe to print on a terminal or as one line of a log: line feed,
// carriage return and tab written \n, \r and \t, the other control
// characters (U+0000 to U+001F, U+007F) and the bytes that are not UTF-8
// written \xNN, and U+0080 to U+009F (which some terminals obey) \u00NN.
std::string qx_escape_controls(std::string_view text);

// The value of the hexadecimal digit c (either case), or -1 when c is none.
inline int qx_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The upper case of code point c (at most U+10FFFF) in UTF-8, by Unicode's
// full mapping without the rules of a language: one character, or for a few
// two or three (ß gives SS, ﬃ FFI, ŉ ʼN). Needs no locale.
std::string qx_upper_case(char32_t c);
