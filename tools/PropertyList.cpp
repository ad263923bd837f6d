/*
 * Builds property lists with libplist and writes them out as XML.
 */
#include "PropertyList.h"

#include <cerrno>
#include <cstring>
#include <fstream>

std::string plistXml(plist_t dict) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  // libplist allocated the text, so its own function must free it.
  const std::unique_ptr<char, void (*)(char*)> owned(xml, plist_to_xml_free);
  return xml ? std::string(xml, length) : std::string();
}

std::optional<std::string> writeStringsPlist(const std::string& path,
                                             const std::map<std::string, std::string>& values) {
  const qxplist::Plist dict(plist_new_dict());
  for (const auto& [key, value] : values)
    plist_dict_set_item(dict.get(), key.c_str(), plist_new_string(value.c_str()));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << plistXml(dict.get());
  // Closing flushes the buffer, so the test comes after it to catch a late write failure such as a
  // full disk.
  file.close();
  if (!file) return path + ": " + std::strerror(errno);
  return std::nullopt;
}
