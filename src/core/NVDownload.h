// One package file fetched over HTTP or HTTPS into a path, resuming an earlier
// partial file ("PATH.part") where it can, and accepted only when its size and
// SHA-256 digest are the ones the package index gives.
//
// The download speaks HTTP/1.1 itself, one request per connection. It runs on
// one thread; abort may come from any other thread at any moment.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

struct qx_conn;
struct QXURL;

// The sentence of a file whose SHA-256 is not the one the index gives.
inline constexpr const char* kNVDigestMismatch =
    "the download's SHA-256 is not the one the index gives: it was changed on the way, or is not "
    "the file the site published. Nothing was installed";

class NVDownload {
 public:
  // The connection one answer is read from; every read goes straight to it.
  struct reader {
    qx_conn* c;
  };

  // What the head of one answer said.
  struct head {
    std::int32_t status = 0;
    std::int64_t length = -1;      // Content-Length; -1 when absent
    std::int32_t chunked = 0;      // 1 when Transfer-Encoding names chunked
    char location[1024] = {};      // Location, at most 1,023 characters; empty when absent
    std::int64_t rangeStart = -1;  // the first byte of a Content-Range; -1 when absent
  };

  // A download with no target and no connection.
  NVDownload() = default;
  NVDownload(const NVDownload&) = delete;
  NVDownload& operator=(const NVDownload&) = delete;

  // Progress goes to (target->*progress)(bytes) on the fetching thread; the
  // target is not owned and must outlive the fetch. A null target reports nothing.
  template <class Target>
  void setTarget(Target* target, void (Target::*progress)(std::int64_t)) {
    progress_ = nullptr;
    if (target) progress_ = [target, progress](std::int64_t bytes) { (target->*progress)(bytes); };
  }

  // Stops the fetch from any thread: sets the flag and shuts the current
  // connection down so that a blocked read or write returns at once.
  void abort();
  // True once abort was called; never cleared.
  bool aborted() const { return aborted_; }

  // Reports bytes to the target, at most once per 0.25 seconds unless force.
  void tell(std::int64_t bytes, bool force);

  // The clock that tell reads, in seconds: the steady clock unless replaced
  // (tests drive the thinning with a clock of their own).
  void setClock(std::function<double()> seconds) { clock_ = std::move(seconds); }

  // Fetches url into path; size is the expected length (0: not known; below 0
  // is refused before any request), want the expected digest as 64 lower-case
  // hex digits (empty: not checked). Never writes more than size bytes.
  // Answers none with the file at path, else the sentence of what went wrong.
  [[nodiscard]] std::optional<std::string> fetch(std::string url, const std::string& path,
                                                 std::int64_t size, const std::string& want);

  // One qx_conn_read of up to n bytes: the count, 0 at the peer's end, -1 on failure.
  static ssize_t rd(const reader& r, void* destination, std::size_t n);
  // Reads one line to its line feed, dropping carriage returns and every byte
  // beyond max - 1; answers its length with the text in out, or -1 when the
  // connection ended or failed before the line feed.
  static int rd_line(const reader& r, char* out, std::size_t max);

 private:
  struct Fetch;
  enum class Next { request, body };

  std::optional<std::string> request(Fetch& fetch, Next& next);
  std::optional<std::string> readHead(const QXURL& url, const reader& r, head& h);
  std::optional<std::string> receiveBody(Fetch& fetch, const QXURL& url, const reader& r,
                                         const head& h);
  std::optional<std::string> readBody(Fetch& fetch, const reader& r, const head& h,
                                      std::int64_t& left);
  void setConnection(qx_conn* c);
  static double steadySeconds();

  qx_conn* conn_ = nullptr;  // guarded by lock_
  std::mutex lock_;
  std::atomic<bool> aborted_{false};
  std::function<void(std::int64_t)> progress_;
  std::function<double()> clock_ = steadySeconds;
  double told_ = 0;
};
