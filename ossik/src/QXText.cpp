/*
 * Checks, cuts, builds and escapes UTF-8 held in plain byte strings. Checking and escaping both
 * step through the input by the length qx_utf8_sequence returns, where 0 marks a malformed byte.
 * The Latin-1 conversion builds on qx_append_utf8.
 */
#include "QXText.h"

#include <cstdio>

bool qx_is_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    const size_t n = qx_utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string_view qx_utf8_prefix(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t start = limit;  // walks back to the first byte of the sequence holding bytes[limit]
  while (start > 0 && limit - start < 3 && (byte(start) & 0xC0) == 0x80) --start;
  // Cuts before the lead byte only when the limit falls inside its sequence: for the bytes 61 C3
  // A9 and limit 2, start walks back to 1 and "a" is left. If bytes[limit] begins a character,
  // start stays at limit.
  return bytes.substr(0, start < limit && byte(start) >= 0xC0 ? start : limit);
}

void qx_append_utf8(std::string& out, char32_t cp) {
  if (cp <= 0x7F) {
    out += static_cast<char>(cp);
  } else if (cp <= 0x7FF) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    // U+20AC, for example, becomes E2 82 AC: its top 4 bits, then twice 6 bits.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string qx_latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // The cast keeps bytes from 0x80 up from turning negative and so into huge code points; E9
  // becomes C3 A9.
  for (const char ch : bytes) qx_append_utf8(text, static_cast<unsigned char>(ch));
  return text;
}

namespace {

void appendEscaped(std::string& out, const char* form, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, form, value);
  out += escaped;
}

}  // namespace

std::string qx_escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const size_t length = qx_utf8_sequence(p, end);
    if (length == 0 || (length == 1 && (*p < 0x20 || *p == 0x7F))) {
      if (*p == '\n')
        out += "\\n";
      else if (*p == '\r')
        out += "\\r";
      else if (*p == '\t')
        out += "\\t";
      else
        appendEscaped(out, "\\x%02x", *p);
      // One byte only, also for a malformed sequence, so that good text right behind a bad byte is
      // kept.
      ++p;
    } else if (length == 2 && p[0] == 0xC2 && p[1] < 0xA0) {
      // After the lead C2 the second byte equals the code point: C2 85 is U+0085.
      appendEscaped(out, "\\u%04x", p[1]);
      p += 2;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

std::string qx_lower(std::string_view text) {
  std::string lower(text);
  // Changes only ASCII letters, so UTF-8 sequences and the length stay as they are, whatever the
  // locale.
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower;
}
