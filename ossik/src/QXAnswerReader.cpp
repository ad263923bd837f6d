/*
 * Turns the byte stream of a connection into one HTTP answer. rd_fill refills a single buffer, and
 * rd_line and rd_read both draw from it, so bytes that arrive together with the head are still
 * there for the body. read_head must run first: it parses the status line and fields and sets the
 * framing in body_state. body_read is then called until it answers 0 or -1, with remaining
 * counting what is left of the whole body or of the current chunk.
 */
#include "QXAnswerReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QXText.h"

namespace qxnet {

namespace {

constexpr size_t kStatusLineLimit = 8192;
constexpr size_t kHeaderLineLimit = 16384;
constexpr size_t kChunkSizeLimit = 1024;
constexpr size_t kTrailerLineLimit = 8192;
constexpr size_t kChunkEndLimit = 16;
constexpr size_t kMostHeaderLines = 100;
// Counts the status line and the header lines without their line ends.
constexpr size_t kMostHeadBytes = 64 * 1024;

// Leading digits of text in the given base (10 or 16), after an optional sign
// when signed_ is set; 0 when there are none; clamped to the 64-bit range.
int64_t leadingNumber(std::string_view text, int base, bool signed_) {
  bool negative = false;
  if (signed_ && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  // Stops at the first character that is no digit of the base: "1a;x" in base 16 gives 26. Blanks
  // are not skipped, so callers pass text that starts with the number.
  for (const char ch : text) {
    const int d = qx_hex_digit(ch);
    if (d < 0 || d >= base) break;
    // Tests before multiplying, so the value cannot overflow; once at kMax it stays there through
    // further digits.
    value = value > (kMax - d) / base ? kMax : value * base + d;
  }
  return negative ? -value : value;
}

std::string trimmed(std::string_view text) {
  const auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Reads header lines up to the empty line into headers; headBytes is the
// size of the head so far. Answers why they could not be read, or kNone.
head_failure readHeaderFields(rd& r, QXHeaders& headers, size_t headBytes) {
  for (size_t lines = 0;; ++lines) {
    const auto line = rd_line(r, kHeaderLineLimit);
    if (!line) return head_failure::kHeadersDoNotEnd;
    if (line->empty()) return head_failure::kNone;
    headBytes += line->size();
    // Checked after the empty line, so exactly 100 lines pass and a 101st is refused.
    if (lines == kMostHeaderLines || headBytes > kMostHeadBytes) return head_failure::kHeadTooLong;
    const size_t colon = line->find(':');
    // A line without a colon is dropped but has already counted towards both limits.
    if (colon == std::string::npos) continue;
    // Names are stored in lower case for the lookups in chooseFraming, and a repeated field
    // replaces the earlier one. A name ends before its first colon, so no field can replace
    // ":version".
    headers[qx_lower(std::string_view(*line).substr(0, colon))] =
        trimmed(std::string_view(*line).substr(colon + 1));
  }
}

void chooseFraming(body_state& bs, std::string_view method, int status, const QXHeaders& headers) {
  const auto field = [&](const char* name) -> const std::string* {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  };
  const std::string* encoding = field("transfer-encoding");
  const std::string* length = field("content-length");
  // The order decides: these answers have no body whatever their fields say, and chunked coding
  // outranks a length.
  if (method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status <= 199)) {
    bs.mode = kNoBody;
  } else if (encoding && qx_lower(*encoding).find("chunked") != std::string::npos) {
    bs.mode = kChunked;
  } else if (length) {
    bs.mode = kByLength;
    bs.remaining = leadingNumber(*length, 10, false);
  } else {
    bs.mode = kUntilClose;
  }
  const std::string* connection = field("connection");
  // A body that runs until the close uses up the connection, so it can't carry another answer. The
  // ":version" entry must exist, as at() throws without it.
  if (bs.mode == kUntilClose || (connection && qx_lower(*connection) == "close") ||
      headers.at(":version") != "HTTP/1.1")
    bs.failed = 2;
}

// At the start of a chunk: reads its size line, or the trailer after the last.
// Answers 1 with remaining set, 0 at the end of the body, -1 when it broke off.
int startChunk(body_state& bs) {
  const auto line = rd_line(bs.r, kChunkSizeLimit);
  if (!line) return -1;
  // The sign is read so that "-5" gives -5 and is refused; without it the text would give 0, which
  // means the last chunk.
  bs.remaining = leadingNumber(*line, 16, true);
  if (bs.remaining < 0) return -1;
  if (bs.remaining > 0) return 1;
  for (;;) {
    const auto trailer = rd_line(bs.r, kTrailerLineLimit);
    if (!trailer || trailer->empty()) break;
  }
  bs.done = 1;
  return 0;
}

ssize_t brokeOff(body_state& bs) {
  bs.failed = 1;
  return -1;
}

}  // namespace

int rd_fill(rd& r) {
  // Does nothing while bytes are left. At the end of the stream or on a failure pos stays equal to
  // len, so the buffer still counts as used up.
  if (r.pos < r.len) return 1;
  const ssize_t n = qx_conn_read(r.c.get(), r.buf, sizeof r.buf);
  if (n < 0) {
    r.failed = 1;
    return -1;
  }
  if (n == 0) return 0;
  r.pos = 0;
  r.len = static_cast<unsigned>(n);
  return 1;
}

ssize_t rd_read(rd& r, void* dst, size_t n) {
  const int filled = rd_fill(r);
  if (filled != 1) return filled;
  const size_t count = std::min<size_t>(n, r.len - r.pos);
  std::memcpy(dst, r.buf + r.pos, count);
  r.pos += static_cast<unsigned>(count);
  return static_cast<ssize_t>(count);
}

// The limit is checked only when the buffer runs out without an LF, so a line whose LF is already
// buffered may be longer.
std::optional<std::string> rd_line(rd& r, size_t limit) {
  std::string line;
  for (;;) {
    if (rd_fill(r) != 1) {
      if (line.empty() || !qx_is_utf8(line)) return std::nullopt;
      return line;
    }
    const unsigned char* start = r.buf + r.pos;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(start, '\n', r.len - r.pos));
    if (lf) {
      line.append(reinterpret_cast<const char*>(start), static_cast<size_t>(lf - start));
      r.pos += static_cast<unsigned>(lf - start) + 1;
      break;
    }
    line.append(reinterpret_cast<const char*>(start), r.len - r.pos);
    r.pos = r.len;
    if (line.size() > limit) return std::nullopt;
  }
  // Done on the joined line, so a CR that ended one buffer is removed even when its LF began the
  // next.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return qx_is_utf8(line) ? line : qx_latin1_to_utf8(line);
}

std::unique_ptr<body_state> body_state_new(QXConn c) {
  // make_unique zeroes the plain fields: pos equal to len makes the first rd_fill read, and
  // remaining at 0 makes a chunked body start with a size line.
  auto bs = std::make_unique<body_state>();
  bs->r.c = std::move(c);
  return bs;
}

std::shared_ptr<QXResponse> read_head(body_state& bs, std::string_view method,
                                      const std::string& url, head_failure* failure) {
  const auto status_line = rd_line(bs.r, kStatusLineLimit);
  if (!status_line) {
    *failure = head_failure::kNoStatusLine;
    return nullptr;
  }
  // "HTTP/1.1 200" has 12 characters, the least that holds the version at 0 to 7 and the status at
  // 9 to 11.
  if (status_line->rfind("HTTP/1.", 0) != 0 || status_line->size() <= 11) {
    *failure = head_failure::kNotHTTP;
    return nullptr;
  }
  const int status =
      static_cast<int>(leadingNumber(std::string_view(*status_line).substr(9, 3), 10, false));
  QXHeaders headers{{":version", status_line->substr(0, 8)}};
  *failure = readHeaderFields(bs.r, headers, status_line->size());
  if (*failure != head_failure::kNone) return nullptr;
  chooseFraming(bs, method, status, headers);
  return std::make_shared<QXResponse>(status, std::move(headers), url);
}

// n must be above 0, since a count of 0 from rd_read is taken for the end of the stream.
ssize_t body_read(body_state& bs, void* dst, size_t n) {
  if (bs.done || bs.mode == kNoBody) return 0;
  if (bs.mode == kUntilClose) {
    const ssize_t got = rd_read(bs.r, dst, n);
    if (got == 0) bs.done = 1;
    if (got < 0) bs.failed = 1;
    return got;
  }
  if (bs.mode == kChunked && bs.remaining == 0) {
    const int started = startChunk(bs);
    if (started < 0) return brokeOff(bs);
    if (started == 0) return 0;
  }
  if (bs.mode == kByLength && bs.remaining == 0) {
    bs.done = 1;
    return 0;
  }
  // Never reads past the body or chunk, as the bytes after it are the next line or belong to a
  // later answer.
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), bs.remaining));
  const ssize_t got = rd_read(bs.r, dst, n);
  // The stream ended while bytes were still owed, so even a count of 0 is a failure here.
  if (got <= 0) return brokeOff(bs);
  bs.remaining -= got;
  // Takes the line end after a chunk's data, so that startChunk next meets a size line.
  if (bs.mode == kChunked && bs.remaining == 0 && !rd_line(bs.r, kChunkEndLimit))
    return brokeOff(bs);
  return got;
}

}  // namespace qxnet
