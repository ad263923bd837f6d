// Web addresses: parsing and resolving a reference (the Location of an
// answer) never crash, what they give reads back as itself, and nothing of
// it that a request sends holds a control byte, a space or DEL.
#include <cstdlib>
#include <string_view>

#include "QXURL.h"

namespace {

// An address's text must parse to the same text again, and what a request
// would send of it (host and request target) holds no byte that may not
// stand in a request's head.
void checkStable(const QXURL& url) {
  const auto again = QXURL::parse(url.text());
  if (!again || again->text() != url.text()) std::abort();
  for (const char c : url.host + url.requestTarget())
    if (qx_is_unsafe_in_request(static_cast<unsigned char>(c))) std::abort();
}

}  // namespace

// The input is "BASE\nREFERENCE"; without a line feed it is the base alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const auto base = QXURL::parse(input.substr(0, split));
  if (!base) return 0;
  checkStable(*base);
  if (split == std::string_view::npos) return 0;
  if (const auto resolved = base->resolve(input.substr(split + 1))) checkStable(*resolved);
  return 0;
}
