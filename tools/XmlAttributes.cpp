/*
 * Finds one element by scanning the text for its opening tag, then walks from there through
 * name="value" pairs into a map. It builds no tree and checks no syntax. Where the text stops
 * looking like an attribute, the walk ends and the pairs read so far are the answer.
 */
#include "XmlAttributes.h"

#include <cctype>

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Decodes in a single pass, so decoded text is not decoded again: "&amp;lt;" gives "&lt;", not
// "<". An ampersand that starts none of the five entities is copied as it is.
std::string decodeEntities(std::string_view text) {
  static const std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool decoded = false;
    for (const auto& [entity, c] : entities)
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        // One less than the entity's length, as the loop's own ++i takes the last step.
        i += entity.size() - 1;
        decoded = true;
        break;
      }
    if (!decoded) out += text[i];
  }
  return out;
}

// Where the element's attributes start, or npos.
size_t findElement(std::string_view xml, std::string_view tag) {
  const std::string opening = "<" + std::string(tag);
  for (size_t at = xml.find(opening); at != std::string_view::npos;
       at = xml.find(opening, at + 1)) {
    const size_t after = at + opening.size();
    // The name must end here, or a search for "pkg" would stop at "<pkg-info".
    if (after < xml.size() && (isSpace(xml[after]) || xml[after] == '/' || xml[after] == '>'))
      return after;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::map<std::string, std::string>> elementAttributes(std::string_view xml,
                                                                    std::string_view tag) {
  size_t pos = findElement(xml, tag);
  if (pos == std::string_view::npos) return std::nullopt;
  std::map<std::string, std::string> attributes;
  for (;;) {
    while (pos < xml.size() && isSpace(xml[pos])) ++pos;
    if (pos >= xml.size() || xml[pos] == '>' || xml[pos] == '/') return attributes;
    const size_t equals = xml.find('=', pos);
    if (equals == std::string_view::npos || equals + 1 >= xml.size()) return attributes;
    std::string_view name = xml.substr(pos, equals - pos);
    while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
    size_t open = equals + 1;
    while (open < xml.size() && isSpace(xml[open])) ++open;
    if (open >= xml.size() || (xml[open] != '"' && xml[open] != '\'')) return attributes;
    const size_t close = xml.find(xml[open], open + 1);
    if (close == std::string_view::npos) return attributes;
    // A repeated name keeps its last value.
    attributes[std::string(name)] = decodeEntities(xml.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
}
