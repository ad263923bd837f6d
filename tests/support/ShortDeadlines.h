// The HTTP deadlines made small for one test, so that a slow peer runs out of
// time at once, and put back when it ends.
#pragma once

#include <chrono>

#include "QXHTTP.h"

class ShortDeadlines {
 public:
  // 2 s for a head, 300 ms of grace for a body, then 1,000 bytes a second. The
  // head's time is long enough that a loaded machine still sends a prompt
  // head within it, and short against the tests' 10-second trickles.
  ShortDeadlines() {
    using std::chrono::milliseconds;
    QXHTTP::setDeadlines({milliseconds(2000), milliseconds(300), 1000});
  }
  ~ShortDeadlines() { QXHTTP::setDeadlines(saved_); }
  ShortDeadlines(const ShortDeadlines&) = delete;
  ShortDeadlines& operator=(const ShortDeadlines&) = delete;

 private:
  const QXDeadlineRule saved_ = QXHTTP::deadlines();
};
