#include "QXInflate.h"

#include <zlib.h>

#include <algorithm>

namespace {

// 32 KiB window, a zlib or gzip header recognised by itself.
constexpr int kWindowBits = 47;

struct Inflater {
  z_stream z{};
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

}  // namespace

qxnet::inflate_result qxnet::inflate_body(std::string_view data, size_t limit, std::string* out) {
  out->assign(std::min(data.size() * 4 + 1024, limit + 1), '\0');
  Inflater inf;
  if (inflateInit2(&inf.z, kWindowBits) != Z_OK) return inflate_result::kBroken;
  inf.started = true;
  inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  inf.z.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  int result;
  do {
    if (produced == out->size()) {
      if (out->size() > limit) return inflate_result::kTooLarge;
      out->resize(std::min(out->size() * 2, limit + 1));
    }
    inf.z.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    inf.z.avail_out = static_cast<uInt>(out->size() - produced);
    result = inflate(&inf.z, Z_NO_FLUSH);
    produced = out->size() - inf.z.avail_out;
  } while (result == Z_OK);
  if (result != Z_STREAM_END) return inflate_result::kBroken;
  if (produced > limit) return inflate_result::kTooLarge;
  out->resize(produced);
  return inflate_result::kDone;
}
