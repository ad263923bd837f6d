// 7-Zip's listing of a disk image, which names what the image holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SevenZipListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SevenZipListing listing;
  parseSevenZipListing(std::string(reinterpret_cast<const char*>(data), size), listing);
  namesStayInside(listing);
  return 0;
}
