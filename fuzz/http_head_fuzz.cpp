// The answer's status line, header fields and body framing, then its body.
#include <string>

#include "FakeAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bs = fakeAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!bs) return 0;
  qxnet::head_failure failure;
  const std::string url = "http://fuzz.example/";
  if (qxnet::read_head(*bs, "GET", url, &failure)) drainBody(*bs);
  return 0;
}
