// Inflating a gzip (or zlib) encoded body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qxnet {

enum class inflate_result { kDone, kBroken, kTooLarge };

// Inflates the first gzip or zlib member of data into *out; bytes after it
// are ignored. The output is never given room for more than limit + 1 bytes,
// checked before each growth. Answers kDone, kBroken when the stream does not
// decode to its end, or kTooLarge when it holds more than limit bytes.
inflate_result inflate_body(std::string_view data, size_t limit, std::string* out);

}  // namespace qxnet
