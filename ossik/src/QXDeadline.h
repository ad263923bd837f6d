// How long one HTTP answer may take: one rule for the kit's HTTP client and
// the package download alike, kept on the answer's connection as its deadline
// (qx_conn_set_deadline), so that no read time-out can be stretched forever.
//
// The head is strict: the request written, the status line and every header
// field within one span (30 seconds, one read time-out for the whole head).
// The body is generous: a grace span from its start, and one second more for
// every minimum rate's worth of bytes received. A slow but steady body always
// gets through; one byte now and then, each inside the read time-out, does not
// hold a request forever.
#pragma once

#include <chrono>
#include <cstdint>

#include "qxnet.h"

struct QXDeadlineRule {
  std::chrono::milliseconds head{30000};
  std::chrono::milliseconds bodyGrace{30000};
  std::int64_t minBytesPerSecond = 1024;
};

// The deadline of one answer's body on its connection.
class QXDeadline {
 public:
  // Gives c the deadline of an answer's head: rule.head from now.
  static void forHead(qx_conn* c, const QXDeadlineRule& rule);

  // Gives c the deadline of a body that starts now: rule.bodyGrace from now.
  QXDeadline(qx_conn* c, const QXDeadlineRule& rule);
  // bytes more of the body arrived: the deadline moves on by the time they
  // are worth at the minimum rate.
  void received(std::int64_t bytes);

 private:
  qx_conn* c_;
  QXDeadlineRule rule_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t received_ = 0;
};
