// Byte strings read as text: UTF-8 checking and ISO Latin-1 conversion.
#pragma once

#include <string>
#include <string_view>

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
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
