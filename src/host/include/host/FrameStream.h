// Frames of the root helper's protocol read from, and written to, a
// descriptor (the socket between the installer and the helper).
#pragma once

#include <string>
#include <string_view>

#include "host/RootFrames.h"

namespace host {

class FrameInput {
 public:
  explicit FrameInput(int fd) : fd_(fd) {}

  // Calls read(bytes, used) on the bytes waiting, reading more from the
  // descriptor while it answers incomplete, and drops the frame it read.
  // Answers complete, malformed, or incomplete when the input ended or
  // failed first.
  template <class Read>
  FrameRead next(Read read) {
    for (;;) {
      size_t used = 0;
      const FrameRead state = read(std::string_view(pending_), used);
      if (state == FrameRead::complete) pending_.erase(0, used);
      if (state != FrameRead::incomplete) return state;
      if (!readMore()) return FrameRead::incomplete;
    }
  }

 private:
  // Appends what the descriptor holds; false at its end or on failure.
  [[nodiscard]] bool readMore();

  int fd_;
  std::string pending_;
};

// Writes all of frame to fd without raising SIGPIPE. Answers 0, or the
// errno value of the failure.
[[nodiscard]] int writeFrame(int fd, std::string_view frame);

}  // namespace host
