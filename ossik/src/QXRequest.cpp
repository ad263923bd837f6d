/*
 * Sends one HTTP/1.1 request and reads the head of its answer. start takes the URL apart, builds
 * the request head once and sends it on an idle or a new connection. That connection then moves
 * into a body_state, which the caller reads the body from and passes to finish with the same
 * target. The target's key joins the two ends: start looks for an idle connection under it, and
 * finish keeps one under it.
 */
#include "QXRequest.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "QXFormat.h"
#include "QXHTTP.h"
#include "QXIdlePool.h"
#include "QXText.h"
#include "QXURL.h"

namespace qxnet {

namespace {

constexpr int kOpenTimeoutMs = 30000;

// Takes url apart into t. Answers false when it is not an http or https URL.
// Not QXURL on purpose: the path goes out as written, the port is its leading digits.
bool parseTarget(const std::string& url, target* t) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = qx_lower(std::string_view(url).substr(0, sep));
  if (scheme != "https" && scheme != "http") return false;
  t->tls = scheme == "https";
  const std::string rest = url.substr(sep + 3);
  const size_t cut = rest.find_first_of("/?#");
  std::string hostPart = rest.substr(0, cut);
  t->path = cut == std::string::npos ? "/" : rest.substr(cut);
  if (t->path[0] == '?') t->path.insert(0, "/");
  t->path = qx_escape_unsafe_in_request(t->path.substr(0, t->path.find('#')));
  if (t->path.empty()) t->path = "/";
  t->port = t->tls ? 443 : 80;
  if (const size_t colon = hostPart.rfind(':'); colon != std::string::npos) {
    const std::string digits = hostPart.substr(colon + 1);
    long port = 0;
    // Stops once the value passes 65535, so a long run of digits cannot overflow: 99999999 ends at
    // 99999. "h:8080x" gives 8080, and "h:" gives 0, which is refused below.
    for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && port <= 65535;
         ++i)
      port = port * 10 + (digits[i] - '0');
    t->port = static_cast<int>(port);
    hostPart.resize(colon);
  }
  // With at most 255 characters the host fits its 256 bytes, and the key needs at most 8 + 255 + 1
  // + 6 = 270 characters of its 300, so neither snprintf cuts anything off.
  if (hostPart.empty() || hostPart.size() > 255 || t->port <= 0) return false;
  for (const char c : hostPart)
    if (qx_is_unsafe_in_request(static_cast<unsigned char>(c))) return false;
  std::snprintf(t->host, sizeof t->host, "%s", hostPart.c_str());
  std::snprintf(t->key, sizeof t->key, "%s://%s:%d", t->tls ? "https" : "http", t->host, t->port);
  return true;
}

std::string requestHead(std::string_view method, const target& t, const QXHeaders* headers,
                        const std::string* body, bool streaming) {
  std::string head;
  head.append(method).append(" ").append(t.path).append(" HTTP/1.1\r\nHost: ").append(t.host);
  if (t.port != (t.tls ? 443 : 80)) head.append(":").append(std::to_string(t.port));
  head.append("\r\nUser-Agent: ").append(QXHTTP::userAgent()).append("\r\n");
  if (!streaming) head.append("Accept-Encoding: gzip\r\n");
  // An empty body that is not null still sends "Content-Length: 0".
  if (body) head.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
  if (headers)
    for (const auto& [name, value] : *headers)
      head.append(name).append(": ").append(value).append("\r\n");
  return head.append("\r\n");
}

bool sendRequest(qx_conn* c, const std::string& head, const std::string* body) {
  return qx_conn_write(c, head.data(), head.size()) == 0 &&
         (!body || qx_conn_write(c, body->data(), body->size()) == 0) && qx_conn_flush(c) == 0;
}

}  // namespace

std::shared_ptr<QXResponse> start(std::string_view method, const std::string& url,
                                  const QXHeaders* headers, const std::string* body, bool streaming,
                                  std::unique_ptr<body_state>* bs, target* t, std::string* error) {
  *t = target{};
  if (!parseTarget(url, t)) {
    fail(error, "not an http or https URL: " + url);
    return nullptr;
  }
  const std::string head = requestHead(method, *t, headers, body, streaming);
  for (int attempt = 0; attempt < 2; ++attempt) {
    QXConn c;
    // Only the first attempt may reuse a connection; the second opens a new one, so a dead idle
    // connection costs one retry at most.
    if (attempt == 0 && !streaming) c = QXIdlePool::shared().take(t->key, std::time(nullptr));
    const bool reused = c != nullptr;
    if (!c) {
      char err[256];
      c.reset(qx_conn_open(t->host, t->port, t->tls, kOpenTimeoutMs, err, sizeof err));
      if (!c) {
        fail(error, err);
        return nullptr;
      }
    }
    QXDeadline::forHead(c.get(), QXHTTP::deadlines());
    if (!sendRequest(c.get(), head, body)) {
      // This sentence stays in *error even when the second attempt succeeds, so callers must go by
      // the returned pointer.
      fail(error, qx_conn_error(c.get()));
      if (reused) continue;
      return nullptr;
    }
    auto state = body_state_new(std::move(c));
    head_failure failure;
    auto response = read_head(*state, method, url, &failure);
    if (response) {
      *bs = std::move(state);
      return response;
    }
    switch (failure) {
      // Without a status line a reused connection counts as dead and the request is sent again.
      // The other failures mean that something did answer, so they end the request.
      case head_failure::kNoStatusLine:
        fail(error, QXPrintf("no answer from %s", t->host));
        if (reused) continue;
        return nullptr;
      case head_failure::kNotHTTP:
        fail(error, "not an HTTP answer");
        return nullptr;
      case head_failure::kHeadTooLong:
        fail(error, "the answer's headers are too long");
        return nullptr;
      default:
        fail(error, "the answer's headers do not end");
        return nullptr;
    }
  }
  // Not reached: the second attempt never has a reused connection, so its failures return inside
  // the loop.
  return nullptr;
}

void finish(std::unique_ptr<body_state> bs, const target& t) {
  // Bytes left in the buffer would be taken for the start of the next answer on this connection.
  if (bs->done && bs->failed == 0 && bs->r.pos == bs->r.len)
    QXIdlePool::shared().keep(std::move(bs->r.c), t.key, std::time(nullptr));
}

void fail(std::string* error, std::string sentence) {
  if (error) *error = std::move(sentence);
}

}  // namespace qxnet
