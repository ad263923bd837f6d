// Connections: non-blocking connect under a time-out, then blocking reads and
// writes with socket time-outs, optionally through BearSSL's client engine.
#include "qxnet.h"

#include <arpa/inet.h>
#include <bearssl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "QXDescriptor.h"
#include "qxanchors.h"

struct qx_conn {
  QXDescriptor fd;
  int tls;
  br_ssl_client_context sc;
  br_x509_minimal_context xc;
  br_sslio_context ioc;
  std::unique_ptr<unsigned char[]> iobuf;
  char err[160];
  int timeout_ms;  // the socket's time-outs; 0 waits without end
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

namespace {

constexpr size_t kIOBufferSize = BR_SSL_BUFSIZE_BIDI;
constexpr int kCloseMilliseconds = 500;

// Writes to a closed peer fail with EPIPE instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;

void set_error(qx_conn* c, const char* text) { std::snprintf(c->err, sizeof c->err, "%s", text); }

void set_socket_timeouts(int fd, int timeout_ms) {
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Records a socket failure as "timed out" or the system's text.
void set_errno_error(qx_conn* c, int error) {
  set_error(c, error == EAGAIN || error == EWOULDBLOCK ? "timed out" : std::strerror(error));
}

// Before a receive (POLLIN) or send (POLLOUT): false with "timed out" when
// the deadline has passed. When it is nearer than the socket's own time-out,
// waits for the socket only as long as is left.
bool within_deadline(qx_conn* c, short events) {
  using namespace std::chrono;
  if (c->deadline == steady_clock::time_point::max()) return true;
  const auto left = duration_cast<milliseconds>(c->deadline - steady_clock::now()).count();
  if (c->timeout_ms > 0 && left >= c->timeout_ms) return true;
  pollfd pfd{c->fd.get(), events, 0};
  int ready = 0;
  if (left > 0) {
    do ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    while (ready < 0 && errno == EINTR);
  }
  if (ready != 0) return true;  // ready, or a failure the call itself reports
  set_error(c, "timed out");
  return false;
}

const char* tls_error_text(int n) {
  switch (n) {
    case BR_ERR_BAD_HANDSHAKE:
      return "the TLS handshake failed";
    case BR_ERR_X509_TIME_UNKNOWN:
      return "the clock is not set";
    case BR_ERR_X509_EXPIRED:
      return "the server's certificate is expired or not yet valid (is the clock right?)";
    case BR_ERR_X509_BAD_SERVER_NAME:
      return "the server's certificate is for another name";
    case BR_ERR_X509_NOT_TRUSTED:
      return "the server's certificate is not from a known authority";
    default:
      break;
  }
  if (n >= BR_ERR_SEND_FATAL_ALERT) return "this Mac ended the TLS connection with an alert";
  if (n >= BR_ERR_RECV_FATAL_ALERT) return "the server ended the TLS connection with an alert";
  return nullptr;
}

// Turns the engine's last error into err; for I/O and unlisted errors a socket
// callback's sentence already in err is kept.
void set_engine_error(qx_conn* c) {
  const int n = br_ssl_engine_last_error(&c->sc.eng);
  if (const char* text = tls_error_text(n))
    std::snprintf(c->err, sizeof c->err, "%s (TLS error %d)", text, n);
  else if (!c->err[0])
    std::snprintf(c->err, sizeof c->err, "TLS error %d", n);
}

int sock_read(void* ctx, unsigned char* buf, size_t len) {
  auto* c = static_cast<qx_conn*>(ctx);
  if (!within_deadline(c, POLLIN)) return -1;
  for (;;) {
    const ssize_t n = recv(c->fd.get(), buf, len, 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      set_error(c, "the server closed the connection");
      return -1;
    }
    if (errno == EINTR) continue;
    set_errno_error(c, errno);
    return -1;
  }
}

int sock_write(void* ctx, const unsigned char* buf, size_t len) {
  auto* c = static_cast<qx_conn*>(ctx);
  if (!within_deadline(c, POLLOUT)) return -1;
  for (;;) {
    const ssize_t n = send(c->fd.get(), buf, len, kSendFlags);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    set_errno_error(c, n == 0 ? EIO : errno);
    return -1;
  }
}

// Waits for a non-blocking connect on fd. Answers 0 or the error number.
int finish_connect(int fd, int timeout_ms) {
  pollfd pfd{fd, POLLOUT, 0};
  int ready;
  do ready = poll(&pfd, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) return ETIMEDOUT;
  const int wait_error = ready < 0 ? errno : 0;
  int pending = 0;
  socklen_t len = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) < 0) return pending ? pending : errno;
  if (wait_error) return pending ? pending : wait_error;
  return pending;
}

// Connects one address. Answers the blocking socket, or none with *error set.
QXDescriptor connect_address(const addrinfo* ai, int timeout_ms, int* error) {
  QXDescriptor fd(socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
  if (!fd) {
    *error = errno;
    return fd;
  }
  const int flags = fcntl(fd.get(), F_GETFL, 0);
  fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  int result = 0;
  if (connect(fd.get(), ai->ai_addr, ai->ai_addrlen) < 0)
    result = errno == EINPROGRESS ? finish_connect(fd.get(), timeout_ms) : errno;
  if (result != 0) {
    *error = result;
    return QXDescriptor();
  }
  fcntl(fd.get(), F_SETFL, flags);
  set_socket_timeouts(fd.get(), timeout_ms);
  // The TLS handshake and a request go out as several small writes, each of
  // which must leave at once: waiting for the peer's delayed acknowledgement
  // of the one before costs about 40 ms a time.
  const int on = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// Resolves host and connects, IPv4 addresses first. Answers the socket, or
// none with the reason in err.
QXDescriptor connect_host(const char* host, int port, int timeout_ms, char* err, size_t errlen) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo* raw = nullptr;
  const int gai = getaddrinfo(host, service, &hints, &raw);
  if (gai != 0) {
    std::snprintf(err, errlen, "cannot find %s: %s", host, gai_strerror(gai));
    return QXDescriptor();
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  int error = 0;
  for (const bool ipv4_pass : {true, false}) {
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
      if ((ai->ai_family == AF_INET) != ipv4_pass) continue;
      QXDescriptor fd = connect_address(ai, timeout_ms, &error);
      if (fd) return fd;
    }
  }
  std::snprintf(err, errlen, "cannot connect to %s: %s", host, std::strerror(error));
  return QXDescriptor();
}

bool is_aes_gcm(uint16_t suite) {
  switch (suite) {
    case BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256:
    case BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256:
    case BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384:
    case BR_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384:
    case BR_TLS_ECDH_ECDSA_WITH_AES_128_GCM_SHA256:
    case BR_TLS_ECDH_RSA_WITH_AES_128_GCM_SHA256:
    case BR_TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384:
    case BR_TLS_ECDH_RSA_WITH_AES_256_GCM_SHA384:
    case BR_TLS_RSA_WITH_AES_128_GCM_SHA256:
    case BR_TLS_RSA_WITH_AES_256_GCM_SHA384:
      return true;
    default:
      return false;
  }
}

// The full profile offers ChaCha20 first, the fastest choice without AES
// instructions; where the processor has them (and the profile then uses them),
// AES-GCM is several times faster, so it moves to the front. The same suites
// are offered either way.
void prefer_aes_gcm_with_aes_instructions(br_ssl_engine_context* eng) {
  if (!br_aes_x86ni_ctr_get_vtable()) return;
  uint16_t suites[BR_MAX_CIPHER_SUITES];
  const size_t n = eng->suites_num;
  std::copy(eng->suites_buf, eng->suites_buf + n, suites);
  std::stable_partition(suites, suites + n, is_aes_gcm);
  br_ssl_engine_set_suites(eng, suites, n);
}

// Sets up the client engine and runs the handshake. Answers false with the
// reason in err (errlen bytes).
bool start_tls(qx_conn* c, const char* host, char* err, size_t errlen) {
  size_t nanchors = 0;
  const br_x509_trust_anchor* anchors = qxnet::qx_anchors(&nanchors);
  c->iobuf = std::make_unique<unsigned char[]>(kIOBufferSize);
  br_ssl_client_init_full(&c->sc, &c->xc, anchors, nanchors);
  prefer_aes_gcm_with_aes_instructions(&c->sc.eng);
  br_ssl_engine_set_buffer(&c->sc.eng, c->iobuf.get(), kIOBufferSize, 1);
  br_sslio_init(&c->ioc, &c->sc.eng, sock_read, c, sock_write, c);
  if (!br_ssl_client_reset(&c->sc, host, 0)) {
    set_engine_error(c);
    std::snprintf(err, errlen, "%s", c->err);
    return false;
  }
  if (br_sslio_flush(&c->ioc) < 0 || br_ssl_engine_current_state(&c->sc.eng) == BR_SSL_CLOSED) {
    set_engine_error(c);
    std::snprintf(err, errlen, "%s: %s", host, c->err);
    return false;
  }
  return true;
}

std::unique_ptr<qx_conn> new_record(QXDescriptor fd, int tls, int timeout_ms) {
  auto c = std::make_unique<qx_conn>();
  c->fd = std::move(fd);
  c->tls = tls;
  c->timeout_ms = timeout_ms;
  return c;
}

}  // namespace

qx_conn* qx_conn_open(const char* host, int port, int tls, int timeout_ms, char* err,
                      size_t errlen) {
  size_t nanchors = 0;
  qxnet::qx_anchors(&nanchors);
  if (tls && nanchors == 0) {
    std::snprintf(err, errlen, "no trust anchors are loaded");
    return nullptr;
  }
  QXDescriptor fd = connect_host(host, port, timeout_ms, err, errlen);
  if (!fd) return nullptr;
  auto c = new_record(std::move(fd), tls, timeout_ms);
  if (tls && !start_tls(c.get(), host, err, errlen)) {
    qx_conn_close(c.release());
    return nullptr;
  }
  return c.release();
}

qx_conn* qx_conn_adopt(int fd) { return new_record(QXDescriptor(fd), 0, 0).release(); }

ssize_t qx_conn_read(qx_conn* c, void* buf, size_t len) {
  if (c->tls) {
    const int n = br_sslio_read(&c->ioc, buf, len);
    if (n > 0) return n;
    if (br_ssl_engine_current_state(&c->sc.eng) == BR_SSL_CLOSED &&
        br_ssl_engine_last_error(&c->sc.eng) == 0)
      return 0;
    set_engine_error(c);
    return -1;
  }
  if (!within_deadline(c, POLLIN)) return -1;
  for (;;) {
    const ssize_t n = recv(c->fd.get(), buf, len, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    set_errno_error(c, errno);
    return -1;
  }
}

int qx_conn_write(qx_conn* c, const void* data, size_t len) {
  if (c->tls) {
    if (br_sslio_write_all(&c->ioc, data, len) == 0) return 0;
    set_engine_error(c);
    return -1;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    const int n = sock_write(c, p, len);
    if (n < 0) return -1;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int qx_conn_flush(qx_conn* c) {
  if (!c->tls || br_sslio_flush(&c->ioc) == 0) return 0;
  set_engine_error(c);
  return -1;
}

void qx_conn_set_timeout(qx_conn* c, int timeout_ms) {
  c->timeout_ms = timeout_ms;
  set_socket_timeouts(c->fd.get(), timeout_ms);
}

void qx_conn_set_deadline(qx_conn* c, std::chrono::steady_clock::time_point deadline) {
  c->deadline = deadline;
}

void qx_conn_abort(qx_conn* c) {
  if (c) shutdown(c->fd.get(), SHUT_RDWR);
}

const char* qx_conn_error(const qx_conn* c) { return c->err[0] ? c->err : "unknown error"; }

void qx_conn_close(qx_conn* c) {
  const std::unique_ptr<qx_conn> record(c);
  if (!c) return;
  if (c->tls && c->iobuf && br_ssl_engine_current_state(&c->sc.eng) != BR_SSL_CLOSED) {
    // Sends the closing alert. The engine reads on while the server still
    // sends records, which a server may do for ever: half a second in all.
    qx_conn_set_timeout(c, kCloseMilliseconds);
    c->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseMilliseconds);
    // Unread application data would keep the engine from sending the alert.
    size_t unread = 0;
    if (br_ssl_engine_recvapp_buf(&c->sc.eng, &unread))
      br_ssl_engine_recvapp_ack(&c->sc.eng, unread);
    br_ssl_engine_close(&c->sc.eng);
    br_sslio_flush(&c->ioc);
  }
}
