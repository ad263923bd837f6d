/*
 * Turns bytes into a libplist tree, looks values up in it and writes trees back as XML. Bytes from
 * memory or from a file pass the size limit and then boundedDepth before libplist parses them. The
 * lookups take a null node and check its type first, so they chain: a missing key gives null,
 * which stringOf turns into none. The pointers they hand out belong to the tree and are good only
 * while the Plist that owns its root lives.
 */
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
  // root starts as null, so a parse that makes no node answers null. The cast loses nothing, as at
  // most 8388608 bytes get this far.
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
    // A null key marks the end of the dictionary.
    if (!key) break;
    const std::string name(key);
    // libplist allocates the key for its caller, so it is copied and freed before visit runs; the
    // value still belongs to the tree.
    free(key);
    visit(name, value);
  }
  free(it);
}

std::optional<std::vector<void*>> arrayItems(void* node) {
  if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
  std::vector<void*> items;
  for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
    items.push_back(plist_array_get_item(node, i));
  return items;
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
  // A clock at 978307201.5 Unix seconds gives 1500000 here, which becomes 1 second and 500000
  // microseconds.
  const int64_t micros = sinceUnixEpoch.count() - kMacEpochInUnixSeconds * 1000000;
  return Plist(plist_new_date(static_cast<int32_t>(micros / 1000000),
                              static_cast<int32_t>(micros % 1000000)));
}

std::string xmlOf(void* node) {
  XMLText xml;
  plist_to_xml(node, &xml.text, &xml.length);
  return xml.text ? std::string(xml.text, xml.length) : std::string();
}

bool writeStrings(const std::string& path, const std::map<std::string, std::string>& values) {
  const Plist dict(plist_new_dict());
  // The dictionary takes over each new string node and frees it with itself.
  for (const auto& [key, value] : values)
    plist_dict_set_item(dict.get(), key.c_str(), plist_new_string(value.c_str()));
  return writeXMLAtomically(dict.get(), path);
}

bool writeXMLAtomically(void* node, const std::string& path) {
  const std::string xml = xmlOf(node);
  // Empty text means the conversion failed; stopping here keeps an empty file from replacing the
  // one at path.
  return !xml.empty() && qx_write_file_atomically(path, xml, 0644);
}

}  // namespace qxplist
