// A flat package's PackageInfo text and its entry names, as a hostile
// package would give them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ArchiveExtract.h"
#include "XmlAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  elementAttributes(text, "pkg-info");
  elementAttributes(text, "preinstall");
  if (const auto name = insideName(text)) {
    if (name->starts_with("/") || ("/" + *name + "/").find("/../") != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
