// What an installed program prints for "--version": decoding, escape
// cleaning and the version scan must stay correct and linear on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ProgramVersions.h"
#include "QXText.h"
#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      decodeUTF8OrMacRoman(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!qx_is_utf8(text)) abort();
  const std::string clean = withoutEscapes(text);
  if (clean.size() > text.size()) abort();
  const auto version = dottedVersionIn(clean);
  if (version && (version->find('.') == std::string::npos || version->back() == '.')) abort();
  return 0;
}
