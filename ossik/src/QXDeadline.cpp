/*
 * Computes deadlines on the steady clock, so a change of the wall clock does not move them.
 */
#include "QXDeadline.h"

void QXDeadline::forHead(qx_conn* c, const QXDeadlineRule& rule) {
  qx_conn_set_deadline(c, std::chrono::steady_clock::now() + rule.head);
}

QXDeadline::QXDeadline(qx_conn* c, const QXDeadlineRule& rule)
    : c_(c), rule_(rule), start_(std::chrono::steady_clock::now()) {
  received(0);
}

void QXDeadline::received(std::int64_t bytes) {
  received_ += bytes;
  // At 1024 bytes a second, 2048 bytes earn 2000 ms.
  const std::chrono::milliseconds earned(received_ * 1000 / rule_.minBytesPerSecond);
  qx_conn_set_deadline(c_, start_ + rule_.bodyGrace + earned);
}
