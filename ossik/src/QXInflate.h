// Inflating a gzip (or zlib) encoded body as it arrives.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace qxnet {

// One gzip or zlib member, inflated piece by piece; bytes after it are
// ignored.
class inflater {
 public:
  enum class state { kMore, kDone, kBroken };

  inflater();
  ~inflater();
  inflater(const inflater&) = delete;
  inflater& operator=(const inflater&) = delete;

  // Inflates the next bytes of the stream, handing each inflated piece to out
  // as it is made. Answers kMore while the member goes on, kDone once it has
  // ended (then and later the rest is ignored), kBroken when it does not
  // decode (also later).
  state feed(std::string_view data, const std::function<void(std::string_view)>& out);
  // Whether the member ended; a stream that stops before is broken.
  bool done() const { return state_ == state::kDone; }

 private:
  z_stream z_{};
  bool started_ = false;
  state state_ = state::kMore;
};

}  // namespace qxnet
