/*
 * Spells out a shortcut: "S" with option and joiner '+' gives "Ctrl+Alt+Shift+S", "s" without
 * option "Ctrl+S"; only the first byte of key counts.
 */
#include "host/KeyNames.h"

#include <cctype>

namespace host {

std::string keyNames(std::string_view key, bool option, char joiner) {
  if (key.empty()) return {};
  const unsigned char c = static_cast<unsigned char>(key.front());
  std::string names = "Ctrl";
  if (option) names.append(1, joiner).append("Alt");
  if (std::isupper(c)) names.append(1, joiner).append("Shift");
  names.append(1, joiner).append(1, static_cast<char>(std::toupper(c)));
  return names;
}

}  // namespace host
