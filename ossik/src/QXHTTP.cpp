#include "QXHTTP.h"

#include <sys/mman.h>

#include <algorithm>

#include "QXBundle.h"
#include "QXFormat.h"
#include "QXIdlePool.h"
#include "QXInflate.h"
#include "QXRequest.h"
#include "QXStream.h"
#include "QXText.h"
#include "QXURL.h"
#include "qxnet.h"

using qxnet::fail;

namespace {

constexpr size_t kMaxBody = 64 * 1024 * 1024;
constexpr int kMaxRedirects = 5;  // the fifth redirecting answer is refused

bool loaded = false;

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

// Reads the whole body. Answers false when it broke off or grew beyond 64 MiB.
bool gatherBody(qxnet::body_state& bs, std::string& body) {
  // A known length is room made once instead of copies while the body grows.
  if (bs.mode == qxnet::kByLength) {
    body.reserve(static_cast<size_t>(std::min<int64_t>(bs.remaining, kMaxBody + 1)));
    askForHugePages(body.data(), body.capacity());
  }
  char block[16384];
  ssize_t n;
  while ((n = qxnet::body_read(bs, block, sizeof block)) > 0) {
    body.append(block, static_cast<size_t>(n));
    if (body.size() > kMaxBody) {
      bs.failed = 1;
      break;
    }
  }
  return bs.failed != 1;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request without redirects: the answer with its body, or nullptr.
std::shared_ptr<QXResponse> fetch(std::string_view method, const std::string& url,
                                  const QXHeaders* headers, const std::string* body,
                                  std::string* error) {
  std::unique_ptr<qxnet::body_state> bs;
  qxnet::target t;
  auto response = qxnet::start(method, url, headers, body, false, &bs, &t, error);
  if (!response) return nullptr;
  std::string gathered;
  if (!gatherBody(*bs, gathered)) {
    fail(error, QXPrintf("the answer from %s broke off: %s", t.host, qx_conn_error(bs->r.c.get())));
    qxnet::finish(std::move(bs), t);
    return nullptr;
  }
  if (bs->mode == qxnet::kNoBody) bs->done = 1;
  qxnet::finish(std::move(bs), t);
  if (qx_lower(response->header("content-encoding").value_or("")) == "gzip") {
    auto inflated = qxnet::inflate_body(gathered);
    if (!inflated) {
      fail(error, "the answer's gzip does not decode");
      return nullptr;
    }
    gathered = std::move(*inflated);
  }
  response->setBody(std::move(gathered));
  return response;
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
  static const std::string ua = makeUserAgent();
  return ua;
}

std::shared_ptr<QXResponse> QXHTTP::request(std::string_view method, const std::string& url,
                                            const QXHeaders* headers, const std::string* body,
                                            std::string* error) {
  std::string currentMethod(method);
  std::string currentUrl = url;
  const std::string* currentBody = body;
  for (int redirects = 0;;) {
    auto response = fetch(currentMethod, currentUrl, headers, currentBody, error);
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

std::shared_ptr<QXResponse> QXHTTP::get(const std::string& url, std::string* error) {
  return request("GET", url, nullptr, nullptr, error);
}

void QXHTTP::closeIdle() { QXIdlePool::shared().closeAll(); }

std::unique_ptr<QXStream> QXHTTP::stream(std::string_view method, const std::string& url,
                                         const QXHeaders* headers, const std::string* body,
                                         int readTimeoutMs, std::string* error) {
  std::unique_ptr<qxnet::body_state> bs;
  qxnet::target t;
  const auto response = qxnet::start(method, url, headers, body, true, &bs, &t, error);
  if (!response) return nullptr;
  qx_conn_set_timeout(bs->r.c.get(), readTimeoutMs);
  return std::make_unique<QXStream>(std::move(bs), response->status());
}

std::unique_ptr<QXStream> QXHTTP::openStream(const std::string& url, const QXHeaders* headers,
                                             int readTimeoutMs, std::string* error) {
  return stream("GET", url, headers, nullptr, readTimeoutMs, error);
}
