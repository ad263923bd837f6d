#include "PropertyList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

Plist readPlistFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  plist_t parsed = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &parsed);
  return Plist(parsed);
}

std::optional<std::string> plistString(plist_t dict, const char* key) {
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return std::nullopt;
  plist_t value = plist_dict_get_item(dict, key);
  if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(value, &length);
  return std::string(text, length);
}

std::string plistXml(plist_t dict) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  const std::unique_ptr<char, void (*)(char*)> owned(xml, plist_to_xml_free);
  return xml ? std::string(xml, length) : std::string();
}

std::optional<std::string> writeStringsPlist(const std::string& path,
                                             const std::map<std::string, std::string>& values) {
  const Plist dict(plist_new_dict());
  for (const auto& [key, value] : values)
    plist_dict_set_item(dict.get(), key.c_str(), plist_new_string(value.c_str()));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << plistXml(dict.get());
  file.close();
  if (!file) return path + ": " + std::strerror(errno);
  return std::nullopt;
}
