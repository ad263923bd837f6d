// An HTTP answer handed over while it arrives, one text line at a time. One
// thread reads lines; any other thread may abort a read that waits.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QXAnswerReader.h"

class QXStream {
 public:
  // Takes over the body state of an answer (and its connection) with status.
  QXStream(std::unique_ptr<qxnet::body_state> body, int status);
  // Closes the stream.
  ~QXStream();
  QXStream(const QXStream&) = delete;
  QXStream& operator=(const QXStream&) = delete;

  int status() const { return status_; }
  // The next line of the body without its LF (and one CR before it); none at
  // the end of the body, after a failure, a time-out, an abort or close, for
  // a line over 1 MiB and for bytes that are not UTF-8.
  std::optional<std::string> readLine();
  // Closes the connection; later reads give none. Belongs to the reading thread.
  void close();
  // Makes a read blocked in another thread return at once. Any thread.
  void abort();

 private:
  std::unique_ptr<qxnet::body_state> reader_;
  std::mutex lock_;
  int status_;
};
