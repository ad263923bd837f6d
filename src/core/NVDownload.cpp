#include "NVDownload.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "QXDescriptor.h"
#include "QXFileContents.h"
#include "QXFormat.h"
#include "QXHTTP.h"
#include "QXSHA256Thread.h"
#include "QXText.h"
#include "QXURL.h"
#include "host/Log.h"
#include "qxnet.h"

namespace {

constexpr std::size_t kBlock = 262144;
static_assert(kBlock <= QXSHA256Thread::kBlockSize);
constexpr int kMostRequests = 6;
constexpr int kTimeoutMilliseconds = 30000;
constexpr double kReportInterval = 0.25;

std::string cannotWrite(const std::string& part) {
  return QXPrintf("cannot write %s: %s", part.c_str(), std::strerror(errno));
}

constexpr int kPartialFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Whether an opened partial file may be written on: a regular file of the
// caller's own with no other name (a link planted by another user is not).
bool isOwnPlainFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// The size at the start of a chunk-size line (hexadecimal after blanks; what
// follows, such as extensions, is ignored). A size too large to be real
// counts as 0, which ends the body; leading zeros do not make it so.
std::int64_t chunkSize(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  while (*line == '0') ++line;
  std::int64_t size = 0;
  for (int digits = 0, digit; (digit = qx_hex_digit(*line)) >= 0; ++line, ++digits) {
    if (digits == 15) return 0;
    size = size * 16 + digit;
  }
  return size;
}

// Reads the line that ends the previous chunk's data (unless first) and the
// next chunk-size line; false when the body is over.
bool nextChunk(const NVDownload::reader& r, bool& first, std::int64_t& chunkLeft) {
  char line[64];
  if (!first && NVDownload::rd_line(r, line, sizeof line) < 0) return false;
  first = false;
  if (NVDownload::rd_line(r, line, sizeof line) < 0) return false;
  chunkLeft = chunkSize(line);
  return chunkLeft > 0;
}

// Takes one header line into h; lines without ":" and other names are ignored.
void takeHeader(char* line, NVDownload::head& h) {
  char* colon = std::strchr(line, ':');
  if (!colon) return;
  *colon = '\0';
  const char* value = colon + 1;
  while (*value == ' ' || *value == '\t') ++value;
  if (strcasecmp(line, "Content-Length") == 0) {
    h.length = std::strtoll(value, nullptr, 10);
  } else if (strcasecmp(line, "Transfer-Encoding") == 0) {
    h.chunked = std::strstr(value, "chunked") ? 1 : 0;
  } else if (strcasecmp(line, "Location") == 0) {
    std::snprintf(h.location, sizeof h.location, "%s", value);
  } else if (strcasecmp(line, "Content-Range") == 0) {
    long long start = -1;
    if (std::sscanf(value, "bytes %lld-", &start) == 1 && start >= 0) h.rangeStart = start;
  }
}

std::string sizeMismatch(std::int64_t have, std::int64_t size) {
  return QXPrintf("the download has %lld bytes, not the %lld the index gives",
                  static_cast<long long>(have), static_cast<long long>(size));
}

std::string requestText(const QXURL& url, std::int64_t have) {
  std::string text = QXPrintf(
      "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nAccept: */*\r\n"
      "Accept-Encoding: identity\r\nConnection: close\r\n",
      url.requestTarget().c_str(), url.host.c_str(), QXHTTP::userAgent().c_str());
  if (have > 0) text += QXPrintf("Range: bytes=%lld-\r\n", static_cast<long long>(have));
  return text + "\r\n";
}

}  // namespace

// State of one fetch that lives across its requests.
struct NVDownload::Fetch {
  Fetch(std::string address, std::string partial, std::int64_t expected)
      : url(std::move(address)), part(std::move(partial)), size(expected) {}

  std::string url;
  std::string part;
  std::int64_t size;  // 0 when not known
  std::int64_t have = 0;
  // The partial file while it is kept or written; opened once, never
  // through a link.
  QXDescriptor file;
  // Digests on a thread of its own while this one reads on; the blocks read
  // into are its own.
  QXSHA256Thread sha;

  // Keeps a partial file of the caller's own that is shorter than size (or
  // any, when size is not known) and feeds its bytes to the digest; removes
  // any other. Answers the sentence when one cannot be removed.
  [[nodiscard]] std::optional<std::string> takeOverPartial();
  // Whether the file would grow past the expected size with more bytes.
  bool wouldPassSize(std::int64_t more) const { return size > 0 && more > size - have; }
  // Removes the partial file; answers the size sentence for a file of total bytes.
  std::string refuseSize(std::int64_t total);
  // Removes whatever is at the partial file's name, a link itself and not
  // its target; answers the sentence when it is there still.
  [[nodiscard]] std::optional<std::string> removePartial();
  // Removes the partial file and starts the digest again.
  void dropPartial();
  // Opens the partial file for a body: the kept one at its end to append,
  // else a new one (or the kept one emptied). Never through a link.
  [[nodiscard]] std::optional<std::string> openForBody(bool append);
  // The sentence for a failed write, flush or head read.
  static std::string noAnswer(const QXURL& address, const reader& r, bool stopped);
  // Checks size and digest, then puts the file in place.
  std::optional<std::string> finish(const std::string& path, const std::string& want);
};

std::optional<std::string> NVDownload::Fetch::takeOverPartial() {
  QXDescriptor kept(::open(part.c_str(), O_RDWR | kPartialFlags));
  struct stat st {};
  if (!kept || !isOwnPlainFile(kept.get()) || fstat(kept.get(), &st) != 0 || st.st_size <= 0 ||
      (size > 0 && st.st_size >= size))
    return removePartial();
  for (ssize_t n; (n = ::read(kept.get(), sha.block(), kBlock)) > 0; have += n)
    sha.feed(static_cast<std::size_t>(n));
  file = std::move(kept);
  return std::nullopt;
}

std::optional<std::string> NVDownload::Fetch::removePartial() {
  file.reset();
  if (::unlink(part.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return QXPrintf("cannot remove %s: %s", part.c_str(), std::strerror(errno));
}

void NVDownload::Fetch::dropPartial() {
  // A name that cannot be cleared fails when the body is opened.
  static_cast<void>(removePartial());
  sha.reset();
  have = 0;
}

std::optional<std::string> NVDownload::Fetch::openForBody(bool append) {
  if (file) {
    if (!append && ::ftruncate(file.get(), 0) != 0) return cannotWrite(part);
    if (::lseek(file.get(), 0, append ? SEEK_END : SEEK_SET) < 0) return cannotWrite(part);
    return std::nullopt;
  }
  // Made new: whatever took the name meanwhile is removed once, never written through.
  for (int tries = 0; tries < 2 && !file; ++tries) {
    file.reset(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | kPartialFlags, 0666));
    if (!file && errno == EEXIST)
      if (auto failure = removePartial()) return failure;
  }
  if (!file) return cannotWrite(part);
  return std::nullopt;
}

std::string NVDownload::Fetch::noAnswer(const QXURL& address, const reader& r, bool stopped) {
  if (stopped) return "stopped";
  return QXPrintf("%s did not answer: %s", address.host.c_str(), qx_conn_error(r.c));
}

std::string NVDownload::Fetch::refuseSize(std::int64_t total) {
  file.reset();
  std::remove(part.c_str());
  return sizeMismatch(total, size);
}

std::optional<std::string> NVDownload::Fetch::finish(const std::string& path,
                                                     const std::string& want) {
  if (size > 0 && size != have) return refuseSize(have);
  if (!want.empty() && want != sha.hex()) {
    std::remove(part.c_str());
    return kNVDigestMismatch;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0)
    return QXPrintf("cannot rename %s: %s", part.c_str(), std::strerror(errno));
  return std::nullopt;
}

void NVDownload::abort() {
  const std::lock_guard guard(lock_);
  aborted_ = true;
  qx_conn_abort(conn_);
}

// An abort that came between the check before opening and this moment finds
// no connection to shut down, so it is shut down here.
void NVDownload::setConnection(qx_conn* c) {
  const std::lock_guard guard(lock_);
  conn_ = c;
  if (aborted_) qx_conn_abort(c);
}

double NVDownload::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void NVDownload::tell(std::int64_t bytes, bool force) {
  const double now = clock_();
  if (!progress_) return;
  if (!force && now - told_ < kReportInterval) return;
  told_ = now;
  progress_(bytes);
}

ssize_t NVDownload::rd(const reader& r, void* destination, std::size_t n) {
  return qx_conn_read(r.c, destination, n);
}

int NVDownload::rd_line(const reader& r, char* out, std::size_t max) {
  std::size_t kept = 0;
  for (char c;;) {
    if (rd(r, &c, 1) <= 0) return -1;
    if (c == '\n') break;
    if (c != '\r' && kept + 1 < max) out[kept++] = c;
  }
  out[kept] = '\0';
  return static_cast<int>(kept);
}

std::optional<std::string> NVDownload::fetch(std::string url, const std::string& path,
                                             std::int64_t size, const std::string& want) {
  if (size < 0) return sizeMismatch(0, size);
  Fetch fetch(std::move(url), path + ".part", size);
  if (auto failure = fetch.takeOverPartial()) return failure;
  for (int hops = 0;;) {
    Next next = Next::request;
    if (auto error = request(fetch, next)) return error;
    if (next == Next::body) break;
    if (++hops == kMostRequests) return "too many redirects";
  }
  return fetch.finish(path, want);
}

// One request on its own connection. Answers an error, or none with next
// telling whether a body was received or another request must follow.
std::optional<std::string> NVDownload::request(Fetch& fetch, Next& next) {
  const std::optional<QXURL> url = QXURL::parse(fetch.url);
  if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https"))
    return QXPrintf("the address %s is not one Norvane can read", fetch.url.c_str());
  if (aborted_) return "stopped";
  char error[256] = {};
  const QXConn conn(qx_conn_open(url->connectHost().c_str(), url->effectivePort(),
                                 url->scheme == "https", kTimeoutMilliseconds, error,
                                 sizeof error));
  if (!conn) return QXPrintf("%s: %s", url->host.c_str(), error);
  setConnection(conn.get());
  const struct Clear {
    NVDownload& download;
    ~Clear() { download.setConnection(nullptr); }
  } clear{*this};

  const reader r{conn.get()};
  QXDeadline::forHead(r.c, QXHTTP::deadlines());
  const std::string text = requestText(*url, fetch.have);
  if (qx_conn_write(r.c, text.data(), text.size()) != 0 || qx_conn_flush(r.c) != 0)
    return Fetch::noAnswer(*url, r, aborted_);
  head h;
  if (auto failure = readHead(*url, r, h)) return failure;

  if (h.status >= 300 && h.status <= 399 && h.location[0] != '\0') {
    const std::optional<QXURL> target = url->resolve(h.location);
    fetch.url = target ? target->text() : std::string(h.location);
    return std::nullopt;
  }
  // A range refused, or sent from another byte than the one asked for: the
  // partial file is dropped and the whole file asked for.
  const bool otherRange = h.status == 206 && h.rangeStart >= 0 && h.rangeStart != fetch.have;
  if ((h.status == 416 || otherRange) && fetch.have > 0) {
    fetch.dropPartial();
    return std::nullopt;
  }
  if (h.status == 200 || h.status == 206) {
    next = Next::body;
    return receiveBody(fetch, *url, r, h);
  }
  return QXPrintf("%s answered %d for %s", url->host.c_str(), h.status,
                  url->lastPathComponent().c_str());
}

// The status line and the header lines up to the empty line.
// Not the kit's answer reader on purpose: byte by byte, so body bytes go straight to the file.
std::optional<std::string> NVDownload::readHead(const QXURL& url, const reader& r, head& h) {
  char line[2048];
  if (rd_line(r, line, sizeof line) < 0 || std::sscanf(line, "HTTP/%*d.%*d %d", &h.status) != 1)
    return Fetch::noAnswer(url, r, aborted_);
  for (;;) {
    const int length = rd_line(r, line, sizeof line);
    if (length < 0) return Fetch::noAnswer(url, r, aborted_);
    if (length == 0) return std::nullopt;
    takeHeader(line, h);
  }
}

// Receives a 200 or 206 body into the partial file.
std::optional<std::string> NVDownload::receiveBody(Fetch& fetch, const QXURL& url, const reader& r,
                                                   const head& h) {
  std::int64_t left = h.chunked || h.length < 0 ? -1 : h.length;
  if (fetch.have > 0)
    host::log(QXPrintf("Norvane: %s goes on from %lld bytes; the server answered %d",
                       url.lastPathComponent().c_str(), static_cast<long long>(fetch.have),
                       h.status));
  const bool append = h.status == 206 && fetch.have > 0;
  if (!append) {
    fetch.sha.reset();
    fetch.have = 0;
  }
  if (left > 0 && fetch.wouldPassSize(left)) return fetch.refuseSize(fetch.have + left);
  std::optional<std::string> error = fetch.openForBody(append);
  tell(fetch.have, true);
  if (!error) error = readBody(fetch, r, h, left);
  if (aborted_)
    error = "stopped";
  else if (!error && left > 0)
    error = "the download broke off before its end";
  if (fetch.file && ::close(fetch.file.release()) != 0 && !error) error = cannotWrite(fetch.part);
  tell(fetch.have, true);
  return error;
}

// Reads blocks until the body ends, writing and hashing each one.
std::optional<std::string> NVDownload::readBody(Fetch& fetch, const reader& r, const head& h,
                                                std::int64_t& left) {
  std::int64_t chunkLeft = 0;
  bool firstChunk = true;
  QXDeadline deadline(r.c, QXHTTP::deadlines());
  while (left != 0) {
    std::size_t ask = kBlock;
    if (h.chunked) {
      if (chunkLeft == 0 && !nextChunk(r, firstChunk, chunkLeft)) break;
      ask = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, chunkLeft));
    } else if (left > 0) {
      ask = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, left));
    }
    unsigned char* block = fetch.sha.block();
    const ssize_t n = rd(r, block, ask);
    if (n == 0) break;
    if (n < 0) {
      if (aborted_) return "stopped";
      return QXPrintf("the download broke off: %s", qx_conn_error(r.c));
    }
    if (fetch.wouldPassSize(n)) return fetch.refuseSize(fetch.have + n);
    const auto count = static_cast<std::size_t>(n);
    if (!qx_write_all(fetch.file.get(),
                      std::string_view(reinterpret_cast<const char*>(block), count)))
      return cannotWrite(fetch.part);
    fetch.sha.feed(count);
    deadline.received(n);
    fetch.have += n;
    if (left > 0) left -= n;
    chunkLeft -= h.chunked ? n : 0;
    tell(fetch.have, false);
  }
  return std::nullopt;
}
