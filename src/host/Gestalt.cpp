/*
 * Reads the system version from the Mac root's SystemVersion.plist and splits it into three
 * numbers, each none by itself when absent or not decimal: "10.x.5" gives 10, none and 5.
 */
#include "host/Gestalt.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "QXPlist.h"
#include "host/MacRoot.h"

namespace host {

namespace {

std::optional<long> decimal(std::string_view part) {
  // from_chars would take a leading minus, so a digit is required first.
  if (part.empty() || part.front() < '0' || part.front() > '9') return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part has to be used up: "4b" gives none, as does a number too large for long.
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> pointParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; parts.size() < 3;) {
    const size_t point = text.find('.', start);
    parts.push_back(text.substr(start, point - start));
    if (point == std::string_view::npos) break;
    start = point + 1;
  }
  return parts;
}

}  // namespace

GestaltVersion gestaltSystemVersion() {
  const qxplist::Plist info =
      qxplist::readDictionary(macPath("/System/Library/CoreServices/SystemVersion.plist"));
  const auto product = qxplist::dictionaryString(info.get(), "ProductVersion");
  if (!product) return {};
  const auto parts = pointParts(*product);
  GestaltVersion version;
  version.major = decimal(parts[0]);
  if (parts.size() > 1) version.minor = decimal(parts[1]);
  if (parts.size() > 2) version.bugfix = decimal(parts[2]);
  return version;
}

}  // namespace host
