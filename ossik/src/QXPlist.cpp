#include "QXPlist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "QXFileContents.h"
#include "QXPlistBounds.h"

namespace qxplist {

namespace {

constexpr size_t kLargestPlist = 8 << 20;
// libplist dates count from 2001-01-01 00:00:00 UTC, the Mac's reference date.
constexpr int64_t kMacEpochInUnixSeconds = 978307200;

struct XMLText {
  char* text = nullptr;
  uint32_t length = 0;
  ~XMLText() { plist_to_xml_free(text); }
};

}  // namespace

void PlistFree::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

Plist parsePlist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kLargestPlist) return nullptr;
  if (!boundedDepth(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return Plist(root);
}

Plist readPlist(const std::string& path) {
  const auto bytes = qx_read_file(path, kLargestPlist);
  return bytes ? parsePlist(*bytes) : nullptr;
}

Plist readDictionary(const std::string& path) {
  Plist root = readPlist(path);
  if (root && plist_get_node_type(root.get()) != PLIST_DICT) root.reset();
  return root;
}

void* dictionaryItem(void* node, const std::string& key) {
  if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(node, key.c_str());
}

void forEachItem(void* node,
                 const std::function<void(const std::string& key, void* value)>& visit) {
  if (!node || plist_get_node_type(node) != PLIST_DICT) return;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, it, &key, &value);
    if (!key) break;
    const std::string name(key);
    free(key);
    visit(name, value);
  }
  free(it);
}

std::optional<std::string> stringOf(void* node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, static_cast<size_t>(length));
}

std::optional<std::string> dictionaryString(void* node, const std::string& key) {
  return stringOf(dictionaryItem(node, key));
}

Plist currentDate() {
  using namespace std::chrono;
  const auto sinceUnixEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
  const int64_t micros = sinceUnixEpoch.count() - kMacEpochInUnixSeconds * 1000000;
  return Plist(plist_new_date(static_cast<int32_t>(micros / 1000000),
                              static_cast<int32_t>(micros % 1000000)));
}

bool writeXMLAtomically(void* node, const std::string& path) {
  XMLText xml;
  plist_to_xml(node, &xml.text, &xml.length);
  if (!xml.text) return false;
  return qx_write_file_atomically(path, std::string_view(xml.text, xml.length), 0644);
}

}  // namespace qxplist
