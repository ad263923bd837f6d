// Reading one HTTP answer from a connection: buffered bytes and lines, the
// status line and header fields, and the body in its framing (none, until the
// connection closes, a length, or chunks).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QXResponse.h"
#include "qxnet.h"

namespace qxnet {

// The bytes of one answer as they arrive; owns the connection.
struct rd {
  QXConn c;
  unsigned char buf[16384];
  unsigned pos;
  unsigned len;
  int failed;
};

// Refills buf when it is used up. Answers 1 when bytes are buffered, 0 at the
// end of the stream, -1 on a failure (which sets failed).
[[nodiscard]] int rd_fill(rd& r);

// Copies up to n buffered bytes, refilling first. Answers the count, 0 at the
// end of the stream or -1 on a failure.
ssize_t rd_read(rd& r, void* dst, size_t n);

// The next line without its LF (and one CR before it); none when more than
// limit bytes gather without an LF or the stream ends before any byte.
std::optional<std::string> rd_line(rd& r, size_t limit);

enum body_mode { kNoBody = 0, kUntilClose = 1, kByLength = 2, kChunked = 3 };

// The body of one answer and its reader.
struct body_state {
  rd r;
  int mode;
  int64_t remaining;
  int done;
  int failed;  // 0 fine; 1 broke off; 2 sound, but the connection is not reused
};

// A zero-filled body state whose reader owns c.
std::unique_ptr<body_state> body_state_new(QXConn c);

// Why an answer's head could not be read.
enum class head_failure { kNone, kNoStatusLine, kNotHTTP, kHeadersDoNotEnd, kHeadTooLong };

// Reads the status line and header fields of the answer to method, and chooses
// the body framing in bs. The head may hold at most 100 header lines and
// 64 KiB of text (line ends not counted). Answers the answer (made out for url), or nullptr
// with the reason in *failure.
std::shared_ptr<QXResponse> read_head(body_state& bs, std::string_view method,
                                      const std::string& url, head_failure* failure);

// Reads the next body bytes into dst (at most n). Answers the count, 0 when the
// body is over, -1 when it broke off (failed is then 1).
ssize_t body_read(body_state& bs, void* dst, size_t n);

}  // namespace qxnet
