// What the disk image tool prints for an attach: the property-list slice and
// the mount point found in it must hold up on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AttachOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto mountPoint = NVAttachedMountPoint(output);
  if (mountPoint && mountPoint->empty()) abort();
  return 0;
}
