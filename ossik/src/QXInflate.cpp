/*
 * Runs a zlib stream that lives as long as its object. feed works only in kMore, so kDone and
 * kBroken are final; a failed start is kBroken at once.
 */
#include "QXInflate.h"

namespace {

// 32 KiB window, a zlib or gzip header recognised by itself.
constexpr int kWindowBits = 47;

}  // namespace

qxnet::inflater::inflater() : started_(inflateInit2(&z_, kWindowBits) == Z_OK) {
  if (!started_) state_ = state::kBroken;
}

qxnet::inflater::~inflater() {
  if (started_) inflateEnd(&z_);
}

qxnet::inflater::state qxnet::inflater::feed(std::string_view data,
                                             const std::function<void(std::string_view)>& out) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z_.avail_in = static_cast<uInt>(data.size());
  char piece[65536];
  while (state_ == state::kMore && z_.avail_in > 0) {
    z_.next_out = reinterpret_cast<Bytef*>(piece);
    z_.avail_out = sizeof piece;
    const int result = inflate(&z_, Z_NO_FLUSH);
    if (result == Z_STREAM_END)
      state_ = state::kDone;
    else if (result != Z_OK && result != Z_BUF_ERROR)
      state_ = state::kBroken;
    // Bytes made before the end or an error still reach out.
    const size_t made = sizeof piece - z_.avail_out;
    if (made > 0) out(std::string_view(piece, made));
    // zlib could make no progress; without this break the loop would spin on the same input.
    if (result == Z_BUF_ERROR && made == 0) break;
  }
  return state_;
}
