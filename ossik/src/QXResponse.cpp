/*
 * Looks header fields up by lowering the asked name, which works only because stored names are
 * already lower case.
 */
#include "QXResponse.h"

#include "QXText.h"

QXResponse::QXResponse(int status, QXHeaders headers, std::string url)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)) {}

std::optional<std::string> QXResponse::header(std::string_view name) const {
  const auto it = headers_.find(qx_lower(name));
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> QXResponse::bodyString() const {
  if (!qx_is_utf8(body_)) return std::nullopt;
  return body_;
}

// "GZIP" counts, but a list such as "gzip, br" does not.
bool QXResponse::gzipCoded() const {
  return qx_lower(header("content-encoding").value_or("")) == "gzip";
}
