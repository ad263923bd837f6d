#include "QXHTTP.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "QXBundle.h"
#include "QXFormat.h"
#include "QXIdlePool.h"
#include "QXInflate.h"
#include "QXNeverDestroyed.h"
#include "QXRequest.h"
#include "QXStream.h"
#include "QXText.h"
#include "QXURL.h"
#include "qxnet.h"

using qxnet::fail;

namespace {

constexpr int kMaxRedirects = 5;  // the fifth redirecting answer is refused

bool loaded = false;
QXDeadlineRule deadlineRule;

std::string bundleValue(const char* key, const char* fallback) {
  const QXBundle* bundle = QXBundle::main();
  const auto value = bundle ? bundle->info(key) : std::nullopt;
  return value && !value->empty() ? *value : fallback;
}

std::string makeUserAgent() {
  std::string name = bundleValue("CFBundleName", "Ossik");
  std::erase(name, ' ');
  const std::string version = bundleValue("CFBundleShortVersionString", "0");
  return name + "/" + version + " (Macintosh; Intel Mac OS X 10.4)";
}

// Large bodies are filled with fewer page faults on huge pages.
void askForHugePages(char* data, size_t size) {
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// "64 MiB", "64 KiB" or "100 bytes".
std::string sizeText(size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return QXPrintf("%zu MiB", bytes / (1024 * 1024));
  if (bytes % 1024 == 0) return QXPrintf("%zu KiB", bytes / 1024);
  return QXPrintf("%zu bytes", bytes);
}

enum class Gathered { kWhole, kBrokeOff, kTooLarge };

// Reads the whole body; the cap is checked before the body grows, and a
// length over it is refused before any of the body is read.
Gathered gatherBody(qxnet::body_state& bs, size_t cap, std::string& body) {
  if (bs.mode == qxnet::kByLength) {
    if (bs.remaining > static_cast<int64_t>(cap)) return Gathered::kTooLarge;
    // A known length is room made once instead of copies while the body grows.
    body.reserve(static_cast<size_t>(bs.remaining));
    askForHugePages(body.data(), body.capacity());
  }
  QXDeadline deadline(bs.r.c.get(), deadlineRule);
  char block[16384];
  ssize_t n;
  while ((n = qxnet::body_read(bs, block, sizeof block)) > 0) {
    if (static_cast<size_t>(n) > cap - body.size()) return Gathered::kTooLarge;
    body.append(block, static_cast<size_t>(n));
    deadline.received(n);
  }
  return bs.failed == 1 ? Gathered::kBrokeOff : Gathered::kWhole;
}

// Inflates body in place when the answer came gzip-encoded. Answers false
// with the sentence in *error when it does not decode or unpacks beyond the cap.
bool unpack(const QXResponse& response, const char* host, size_t cap, std::string& body,
            std::string* error) {
  if (qx_lower(response.header("content-encoding").value_or("")) != "gzip") return true;
  std::string inflated;
  switch (qxnet::inflate_body(body, cap, &inflated)) {
    case qxnet::inflate_result::kDone:
      body = std::move(inflated);
      return true;
    case qxnet::inflate_result::kTooLarge:
      fail(error,
           QXPrintf("the answer from %s unpacks to more than %s", host, sizeText(cap).c_str()));
      return false;
    default:
      fail(error, "the answer's gzip does not decode");
      return false;
  }
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request without redirects, to the target it fills in t: the answer
// with its body, or nullptr.
std::shared_ptr<QXResponse> fetch(std::string_view method, const std::string& url,
                                  const QXHeaders* headers, const std::string* body, size_t cap,
                                  qxnet::target& t, std::string* error) {
  std::unique_ptr<qxnet::body_state> bs;
  auto response = qxnet::start(method, url, headers, body, false, &bs, &t, error);
  if (!response) return nullptr;
  std::string gathered;
  const Gathered outcome = gatherBody(*bs, cap, gathered);
  if (outcome == Gathered::kBrokeOff)
    fail(error, QXPrintf("the answer from %s broke off: %s", t.host, qx_conn_error(bs->r.c.get())));
  if (outcome == Gathered::kTooLarge)
    fail(error, QXPrintf("the answer from %s is larger than %s", t.host, sizeText(cap).c_str()));
  // An answer without a body (a 304, say) may still name the coding its body would have had.
  const bool bodiless = bs->mode == qxnet::kNoBody;
  if (bodiless) bs->done = 1;
  qxnet::finish(std::move(bs), t);
  if (outcome != Gathered::kWhole ||
      (!bodiless && !unpack(*response, t.host, cap, gathered, error)))
    return nullptr;
  response->setBody(std::move(gathered));
  return response;
}

// Follows up to four redirects from url; t is the target of the last request.
std::shared_ptr<QXResponse> followRedirects(std::string_view method, const std::string& url,
                                            const QXHeaders* headers, const std::string* body,
                                            size_t cap, qxnet::target& t, std::string* error) {
  std::string currentMethod(method);
  std::string currentUrl = url;
  const std::string* currentBody = body;
  for (int redirects = 0;;) {
    auto response = fetch(currentMethod, currentUrl, headers, currentBody, cap, t, error);
    if (!response) return nullptr;
    const auto location = response->header("location");
    if (!location || !isRedirect(response->status())) return response;
    const auto base = QXURL::parse(currentUrl);
    const auto next = base ? base->resolve(*location) : std::nullopt;
    if (!next) return response;
    if (response->status() == 303) {
      currentMethod = "GET";
      currentBody = nullptr;
    }
    if (++redirects == kMaxRedirects) {
      fail(error, "too many redirects");
      return nullptr;
    }
    currentUrl = next->text();
  }
}

// The sentence for a request that could not get the memory it needed: the
// host of its target, or its URL when it failed before the target was known.
std::string noMemory(const qxnet::target& t, const std::string& url) {
  return QXPrintf("there is not enough memory for the answer from %s",
                  t.host[0] ? t.host : url.c_str());
}

}  // namespace

bool QXHTTP::setUpWithAnchors(const std::string& path, std::string* error) {
  if (loaded) return true;
  char err[256];
  if (qx_net_load_anchors(path.c_str(), err, sizeof err) < 0) {
    fail(error, err);
    return false;
  }
  loaded = true;
  return true;
}

const std::string& QXHTTP::userAgent() {
  static QXNeverDestroyed<std::string> ua(makeUserAgent());
  return *ua;
}

void QXHTTP::setDeadlines(const QXDeadlineRule& rule) { deadlineRule = rule; }

const QXDeadlineRule& QXHTTP::deadlines() { return deadlineRule; }

std::shared_ptr<QXResponse> QXHTTP::request(std::string_view method, const std::string& url,
                                            const QXHeaders* headers, const std::string* body,
                                            std::string* error, size_t largestBody) {
  qxnet::target t{};
  try {
    return followRedirects(method, url, headers, body, largestBody, t, error);
  } catch (const std::bad_alloc&) {
    fail(error, noMemory(t, url));
    return nullptr;
  }
}

std::shared_ptr<QXResponse> QXHTTP::get(const std::string& url, std::string* error,
                                        size_t largestBody) {
  return request("GET", url, nullptr, nullptr, error, largestBody);
}

void QXHTTP::closeIdle() { QXIdlePool::shared().closeAll(); }

std::unique_ptr<QXStream> QXHTTP::stream(std::string_view method, const std::string& url,
                                         const QXHeaders* headers, const std::string* body,
                                         int readTimeoutMs, std::string* error) {
  qxnet::target t{};
  try {
    std::unique_ptr<qxnet::body_state> bs;
    const auto response = qxnet::start(method, url, headers, body, true, &bs, &t, error);
    if (!response) return nullptr;
    qx_conn_set_deadline(bs->r.c.get(), std::chrono::steady_clock::time_point::max());
    qx_conn_set_timeout(bs->r.c.get(), readTimeoutMs);
    return std::make_unique<QXStream>(std::move(bs), response->status());
  } catch (const std::bad_alloc&) {
    fail(error, noMemory(t, url));
    return nullptr;
  }
}

std::unique_ptr<QXStream> QXHTTP::openStream(const std::string& url, const QXHeaders* headers,
                                             int readTimeoutMs, std::string* error) {
  return stream("GET", url, headers, nullptr, readTimeoutMs, error);
}
