// The signature of the package index and the expiry of a signed one: a
// ".sig" of any size or content checked against an index of any bytes never
// crashes or reads past either, a signature is accepted only in its one form,
// and a time is read only when it reads back as written.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "NVIndexReplay.h"
#include "NVIndexSignature.h"

namespace {

// A fixed key: the fuzzer may find the signatures it accepts in the seeds.
const std::vector<NVIndexKey> keys = [] {
  NVIndexKey key{};
  key.fill(0x11);
  return std::vector<NVIndexKey>{key};
}();

void checkTime(std::string_view text) {
  const std::optional<std::time_t> time = NVParseUTCTime(text);
  if (!time) return;
  std::tm fields{};
  char back[64];
  if (!gmtime_r(&*time, &fields)) std::abort();
  std::snprintf(back, sizeof back, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  if (text != back) std::abort();
}

}  // namespace

// The input is "SIGNATURE\0INDEX"; without a zero byte it is the signature
// alone, of an empty index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view signature = input.substr(0, split);
  const std::string_view index =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  // Only the 88 characters of 64 bytes in Base64, white space around them
  // aside, can verify.
  if (!NVCheckIndexSignature(index, signature, keys)) {
    const size_t first = signature.find_first_not_of(" \t\r\n");
    const size_t last = signature.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos || last - first + 1 != 88) std::abort();
  }
  NVIndexKeyOfText(signature);
  checkTime(signature);
  return 0;
}
