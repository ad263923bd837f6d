// The HTTP deadlines made small for one test, so that a slow peer runs out of
// time at once, and put back when it ends.
#pragma once

#include <chrono>

#include "QXHTTP.h"

class ShortDeadlines {
 public:
  // head for an answer's head, 300 ms of grace for a body, then 1,000 bytes a
  // second. Load only slows a trickling peer further, so a short deadline
  // against it is sound; a head sent at once needs a head deadline no load
  // can reach (kPromptHead) when the test is about the body.
  static constexpr std::chrono::milliseconds kSlowHead{2000};
  static constexpr std::chrono::milliseconds kPromptHead{120000};

  explicit ShortDeadlines(std::chrono::milliseconds head) {
    QXHTTP::setDeadlines({head, std::chrono::milliseconds(300), 1000});
  }
  ~ShortDeadlines() { QXHTTP::setDeadlines(saved_); }
  ShortDeadlines(const ShortDeadlines&) = delete;
  ShortDeadlines& operator=(const ShortDeadlines&) = delete;

 private:
  const QXDeadlineRule saved_ = QXHTTP::deadlines();
};
