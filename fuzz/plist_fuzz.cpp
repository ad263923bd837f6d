// Property lists from outside (Info.plist files, receipts, the records file).
// The bounding scan is the guard in front of the parser: whatever it lets
// through must parse no deeper, and expand to no more nodes, than it vouched
// for. The dictionary walk, the lookups and writing back as XML must never
// fail badly. Run with -max_len well above 4 KiB so that deep nesting fits.
#include <plist/plist.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QXPlist.h"
#include "QXPlistBounds.h"

namespace {

struct TreeSize {
  size_t depth = 0;
  size_t nodes = 0;
};

// Depth and node count of the parsed tree, without recursing; dictionaries
// through the kit's own walk.
TreeSize measure(void* root) {
  TreeSize size;
  std::vector<std::pair<plist_t, size_t>> pending = {{static_cast<plist_t>(root), 1}};
  while (!pending.empty()) {
    const plist_t node = pending.back().first;
    const size_t level = pending.back().second;
    pending.pop_back();
    ++size.nodes;
    size.depth = std::max(size.depth, level);
    if (plist_get_node_type(node) == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        pending.emplace_back(plist_array_get_item(node, i), level + 1);
    } else {
      qxplist::forEachItem(node, [&pending, level](const std::string&, void* value) {
        pending.emplace_back(static_cast<plist_t>(value), level + 1);
      });
    }
  }
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto depth = qxplist::boundedDepth(bytes);
  const qxplist::Plist root = qxplist::parsePlist(bytes);
  if (!root) return 0;
  const TreeSize tree = measure(root.get());
  const bool binary = bytes.starts_with("bplist00");
  if (!depth || tree.depth > *depth || (binary && tree.nodes > qxplist::kMostNodes))
    __builtin_trap();

  qxplist::forEachItem(root.get(), [&root](const std::string& key, void* value) {
    qxplist::stringOf(value);
    qxplist::dictionaryItem(value, key);
    qxplist::dictionaryString(root.get(), key);
  });
  for (const char* key : {"CFBundleIdentifier", "CFBundleShortVersionString", "ProductVersion"})
    qxplist::dictionaryString(root.get(), key);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
  plist_to_xml_free(xml);
  return 0;
}
