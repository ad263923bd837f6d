#include "QXUtil.h"

#include "QXText.h"

namespace {

// Decodes the UTF-8 character at the start of s; its length goes to *len.
// A byte that starts no sequence is taken alone; the caller checks that the
// sequence is well-formed.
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

}  // namespace

std::string QXSentence(std::string_view fragment) {
  if (fragment.empty()) return "";
  size_t len = 0;
  const char32_t first = firstCharacter(fragment, &len);
  const std::string_view head = fragment.substr(0, len);
  std::string sentence = qx_is_utf8(head) ? qx_upper_case(first) : std::string(head);
  sentence.append(fragment.substr(len));
  const char last = sentence.back();
  if (last != '.' && last != '?' && last != '!') sentence += '.';
  return sentence;
}
