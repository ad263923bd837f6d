#include "QXUtil.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "QXText.h"

namespace {

// Decodes the UTF-8 character at the start of s; its length goes to *len.
// A byte that starts no well-formed character is taken alone.
char32_t firstCharacter(std::string_view s, size_t* len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t n = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || n > s.size()) n = 1;
  char32_t c = n == 1 ? b0 : (b0 & (0x7F >> n));
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {
      *len = 1;
      return b0;
    }
    c = (c << 6) | (b & 0x3F);
  }
  *len = n;
  return c;
}

std::string utf8(char32_t c) {
  std::string out;
  qx_append_utf8(out, c);
  return out;
}

// The upper case of one character, which for a few letters is two or more.
std::string upperCase(char32_t c) {
  switch (c) {
    case U'\u00DF': return "SS";  // sharp s
    case U'\uFB00': return "FF";
    case U'\uFB01': return "FI";
    case U'\uFB02': return "FL";
    default: break;
  }
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!unicode) return utf8(c < 0x80 ? static_cast<char32_t>(towupper(static_cast<wint_t>(c))) : c);
  return utf8(static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode)));
}

}  // namespace

std::string QXSentence(std::string_view fragment) {
  if (fragment.empty()) return "";
  size_t len = 0;
  const char32_t first = firstCharacter(fragment, &len);
  std::string sentence = (len == 1 && first >= 0x80) ? std::string(fragment.substr(0, 1))
                                                     : upperCase(first);
  sentence.append(fragment.substr(len));
  const char last = sentence.back();
  if (last != '.' && last != '?' && last != '!') sentence += '.';
  return sentence;
}
