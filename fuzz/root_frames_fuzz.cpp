// The root helper's frame reader: whatever arrives on its standard input,
// reading never fails badly, a complete request uses no more than it was
// given, holds only strings the shell may take, and is written back as the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/RootFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t used = 0;
  host::RootRequest request;
  bool ending = false;
  if (host::readRootRequest(bytes, used, request, ending) == host::FrameRead::complete) {
    if (used > size || used > host::kLargestRootFrame) std::abort();
    const std::string again = ending ? host::endFrame() : host::runFrame(request);
    if (again != bytes.substr(0, used)) std::abort();
    if (request.script.find('\0') != std::string::npos) std::abort();
    for (const auto& argument : request.arguments)
      if (argument.find('\0') != std::string::npos) std::abort();
  }
  host::RootReply reply;
  used = 0;
  if (host::readRootReply(bytes, used, reply) == host::FrameRead::complete && used > size)
    std::abort();
  return 0;
}
