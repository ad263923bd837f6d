// Inflating a gzip (or zlib) encoded body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qxnet {

// The bytes of the first gzip or zlib member of data, inflated; bytes after
// it are ignored. Answers none when the stream does not decode to its end or
// would grow beyond 1 GiB.
std::optional<std::string> inflate_body(std::string_view data);

}  // namespace qxnet
