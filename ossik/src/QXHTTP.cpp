#include "QXHTTP.h"

#include <algorithm>
#include <new>
#include <optional>

#include "QXBodySink.h"
#include "QXBundle.h"
#include "QXFormat.h"
#include "QXHugePages.h"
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

// "64 MiB", "64 KiB" or "100 bytes".
std::string sizeText(size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return QXPrintf("%zu MiB", bytes / (1024 * 1024));
  if (bytes % 1024 == 0) return QXPrintf("%zu KiB", bytes / 1024);
  return QXPrintf("%zu bytes", bytes);
}

// The body as one text: room made once for a known length (instead of
// copies while the body grows) on huge pages when large. A gzip body gets
// four times its length, which most texts inflate into.
class BodyText : public QXBodySink {
 public:
  void begin(const QXResponse& answer, int64_t length) override {
    constexpr size_t kLargest = QXHTTP::kLargestBody;
    if (length < 0 || static_cast<uint64_t>(length) > kLargest) return;
    text.reserve(std::min(static_cast<size_t>(length) * (answer.gzipCoded() ? 4 : 1), kLargest));
    qx_ask_for_huge_pages(text.data(), text.capacity());
  }
  void take(std::string_view bytes) override { text.append(bytes); }

  std::string text;
};

enum class Gathered { kWhole, kBrokeOff, kTooLarge, kUnpacksTooLarge, kBadGzip };

// Reads the whole body into sink, inflating it as it comes when it is
// gzip-coded; the cap is checked before the sink is given more, and a
// length over it is refused before any of the body is read. An answer
// without a body (a 304, say) may still name the coding its body would have.
Gathered gatherBody(qxnet::body_state& bs, const QXResponse& answer, size_t cap, QXBodySink& sink) {
  if (bs.mode == qxnet::kByLength && bs.remaining > static_cast<int64_t>(cap))
    return Gathered::kTooLarge;
  sink.begin(answer, bs.mode == qxnet::kByLength ? bs.remaining : -1);
  std::optional<qxnet::inflater> inflater;
  if (answer.gzipCoded() && bs.mode != qxnet::kNoBody) inflater.emplace();
  size_t read = 0;
  size_t given = 0;
  bool overflowed = false;
  const auto give = [&](std::string_view bytes) {
    overflowed = overflowed || bytes.size() > cap - given;
    if (overflowed) return;
    given += bytes.size();
    sink.take(bytes);
  };
  QXDeadline deadline(bs.r.c.get(), deadlineRule);
  char block[16384];
  ssize_t n;
  while ((n = qxnet::body_read(bs, block, sizeof block)) > 0) {
    if (static_cast<size_t>(n) > cap - read) return Gathered::kTooLarge;
    read += static_cast<size_t>(n);
    deadline.received(n);
    const std::string_view bytes(block, static_cast<size_t>(n));
    if (!inflater)
      give(bytes);
    else if (inflater->feed(bytes, give) == qxnet::inflater::state::kBroken)
      return Gathered::kBadGzip;
    if (overflowed) return inflater ? Gathered::kUnpacksTooLarge : Gathered::kTooLarge;
  }
  if (bs.failed == 1) return Gathered::kBrokeOff;
  return inflater && !inflater->done() ? Gathered::kBadGzip : Gathered::kWhole;
}

// The sentence for a body that was not read whole.
std::string gatheringFailure(Gathered outcome, const qxnet::body_state& bs, const char* host,
                             size_t cap) {
  switch (outcome) {
    case Gathered::kBrokeOff:
      return QXPrintf("the answer from %s broke off: %s", host, qx_conn_error(bs.r.c.get()));
    case Gathered::kTooLarge:
      return QXPrintf("the answer from %s is larger than %s", host, sizeText(cap).c_str());
    case Gathered::kUnpacksTooLarge:
      return QXPrintf("the answer from %s unpacks to more than %s", host, sizeText(cap).c_str());
    default:
      return "the answer's gzip does not decode";
  }
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the answer to a request for url redirects to, or none when it is
// not a redirect that is followed.
std::optional<QXURL> redirectTarget(const QXResponse& response, const std::string& url) {
  const auto location = response.header("location");
  if (!location || !isRedirect(response.status())) return std::nullopt;
  const auto base = QXURL::parse(url);
  return base ? base->resolve(*location) : std::nullopt;
}

// One request without redirects, to the target it fills in t: the answer,
// or nullptr. The body of a redirect that is followed is kept in the
// answer; any other body goes to sink when given, else into the answer.
std::shared_ptr<QXResponse> fetch(std::string_view method, const std::string& url,
                                  const QXHeaders* headers, const std::string* body,
                                  QXBodySink* sink, size_t cap, qxnet::target& t,
                                  std::string* error) {
  std::unique_ptr<qxnet::body_state> bs;
  auto response = qxnet::start(method, url, headers, body, false, &bs, &t, error);
  if (!response) return nullptr;
  BodyText text;
  if (!sink || redirectTarget(*response, url)) sink = &text;
  const Gathered outcome = gatherBody(*bs, *response, cap, *sink);
  if (outcome != Gathered::kWhole) fail(error, gatheringFailure(outcome, *bs, t.host, cap));
  if (bs->mode == qxnet::kNoBody) bs->done = 1;
  qxnet::finish(std::move(bs), t);
  if (outcome != Gathered::kWhole) return nullptr;
  response->setBody(std::move(text.text));
  return response;
}

// Follows up to four redirects from url; t is the target of the last request.
std::shared_ptr<QXResponse> followRedirects(std::string_view method, const std::string& url,
                                            const QXHeaders* headers, const std::string* body,
                                            QXBodySink* sink, size_t cap, qxnet::target& t,
                                            std::string* error) {
  std::string currentMethod(method);
  std::string currentUrl = url;
  const std::string* currentBody = body;
  for (int redirects = 0;;) {
    auto response = fetch(currentMethod, currentUrl, headers, currentBody, sink, cap, t, error);
    if (!response) return nullptr;
    const std::optional<QXURL> next = redirectTarget(*response, currentUrl);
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
  return request(method, url, headers, body, nullptr, error, largestBody);
}

std::shared_ptr<QXResponse> QXHTTP::request(std::string_view method, const std::string& url,
                                            const QXHeaders* headers, const std::string* body,
                                            QXBodySink* sink, std::string* error,
                                            size_t largestBody) {
  qxnet::target t{};
  try {
    return followRedirects(method, url, headers, body, sink, largestBody, t, error);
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
