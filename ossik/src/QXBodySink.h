// Where the HTTP client puts the body of an answer as it arrives
// (QXHTTP::request with a sink): the bytes as they are read, a gzip body
// already inflated.
#pragma once

#include <cstdint>
#include <string_view>

class QXResponse;

class QXBodySink {
 public:
  virtual ~QXBodySink() = default;
  // The answer whose body follows, before any of it; length is its
  // Content-Length (of the bytes as sent), or -1 when it has none.
  virtual void begin(const QXResponse& answer, int64_t length) = 0;
  // The next bytes of the body. May throw std::bad_alloc, which fails the
  // request for a lack of memory.
  virtual void take(std::string_view bytes) = 0;
};
