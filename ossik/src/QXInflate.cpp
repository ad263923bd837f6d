#include "QXInflate.h"

#include <zlib.h>

namespace {

// 32 KiB window, a zlib or gzip header recognised by itself.
constexpr int kWindowBits = 47;
// Bounds what a small hostile body can grow into.
constexpr size_t kMaxInflated = size_t{1} << 30;

struct Inflater {
  z_stream z{};
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

}  // namespace

std::optional<std::string> qxnet::inflate_body(std::string_view data) {
  std::string out(data.size() * 4 + 1024, '\0');
  Inflater inf;
  if (inflateInit2(&inf.z, kWindowBits) != Z_OK) return std::nullopt;
  inf.started = true;
  inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  inf.z.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  int result;
  do {
    if (produced == out.size()) {
      if (out.size() >= kMaxInflated) return std::nullopt;
      out.resize(out.size() * 2);
    }
    inf.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    inf.z.avail_out = static_cast<uInt>(out.size() - produced);
    result = inflate(&inf.z, Z_NO_FLUSH);
    produced = out.size() - inf.z.avail_out;
  } while (result == Z_OK);
  if (result != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}
