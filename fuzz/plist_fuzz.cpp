// Property lists from outside (Info.plist files, receipts, the records file):
// parsing, string lookups and writing back as XML must never fail badly.
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "QXPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qxplist::Plist root = qxplist::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* key : {"CFBundleIdentifier", "CFBundleShortVersionString", "ProductVersion"})
    qxplist::dictionaryString(root.get(), key);
  if (root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    plist_to_xml_free(xml);
  }
  return 0;
}
