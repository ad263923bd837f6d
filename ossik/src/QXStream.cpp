/*
 * Cuts an HTTP body into lines, byte by byte, while another thread may call abort. lock_ covers
 * reader_ where close takes it away and abort uses it; readLine goes without the lock, since close
 * belongs to its own thread.
 */
#include "QXStream.h"

#include "QXText.h"

namespace {

constexpr size_t kMaxLine = 1024 * 1024;

}  // namespace

QXStream::QXStream(std::unique_ptr<qxnet::body_state> body, int status)
    : reader_(std::move(body)), status_(status) {}

QXStream::~QXStream() { close(); }

std::optional<std::string> QXStream::readLine() {
  if (!reader_) return std::nullopt;
  std::string line;
  for (;;) {
    char byte;
    const ssize_t n = qxnet::body_read(*reader_, &byte, 1);
    if (n < 0) return std::nullopt;
    if (n == 0) {
      if (line.empty()) return std::nullopt;
      // A last line without LF still counts; the read after it finds the end.
      break;
    }
    if (byte == '\n') break;
    line += byte;
    if (line.size() > kMaxLine) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!qx_is_utf8(line)) return std::nullopt;
  return line;
}

void QXStream::close() {
  std::unique_ptr<qxnet::body_state> body;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    body = std::move(reader_);
    // Dropped under the lock, so that abort cannot be using the connection meanwhile.
    if (body) body->r.c.reset();
  }
}

void QXStream::abort() {
  const std::lock_guard<std::mutex> guard(lock_);
  if (reader_) qx_conn_abort(reader_->r.c.get());
}
