// The chunked body reader: chunk-size lines, chunk ends and trailers.
#include <string>

#include "FakeAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The head is fixed and valid, so the input starts at the first chunk-size line; "0\r\n\r\n" is
  // an empty body.
  const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             std::string(reinterpret_cast<const char*>(data), size);
  auto bs = fakeAnswer(answer);
  if (!bs) return 0;
  qxnet::head_failure failure;
  const std::string url = "http://fuzz.example/";
  // The body is read only after the head was accepted.
  if (qxnet::read_head(*bs, "GET", url, &failure)) drainBody(*bs);
  return 0;
}
