/*
 * Passes an address only when its bytes, its parsed scheme and its host all qualify, testing the
 * bytes before parsing.
 */
#include "NVLinks.h"

#include <algorithm>

#include "QXURL.h"

bool NVOpensInBrowser(std::string_view address) {
  if (std::any_of(address.begin(), address.end(), qx_is_unsafe_in_request)) return false;
  const std::optional<QXURL> url = QXURL::parse(address);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}
