/*
 * Cuts the property list out of the tool's mixed output, parses it and walks its entities until
 * one yields a mount point.
 */
#include "AttachOutput.h"

#include "QXPlist.h"

namespace {

// The text from the first "<?xml" to the end of the last "</plist>".
std::optional<std::string_view> plistSlice(std::string_view output) {
  constexpr std::string_view kStart = "<?xml";
  constexpr std::string_view kEnd = "</plist>";
  const size_t start = output.find(kStart);
  const size_t end = output.rfind(kEnd);
  // The last test refuses output whose only closing tag stands before the opening one.
  if (start == std::string_view::npos || end == std::string_view::npos || end <= start)
    return std::nullopt;
  return output.substr(start, end + kEnd.size() - start);
}

}  // namespace

std::optional<std::string> NVAttachedMountPoint(std::string_view output) {
  const auto slice = plistSlice(output);
  if (!slice) return std::nullopt;
  // Held until the return, because the entities below are pointers into its tree.
  const qxplist::Plist root = qxplist::parsePlist(*slice);
  const auto entities = qxplist::arrayItems(qxplist::dictionaryItem(root.get(), "system-entities"));
  if (!entities) return std::nullopt;
  for (void* entity : *entities) {
    const auto mountPoint = qxplist::dictionaryString(entity, "mount-point");
    if (mountPoint && !mountPoint->empty()) return mountPoint;
  }
  return std::nullopt;
}
