/*
 * Runs scripted answers over real loopback sockets. The constructor loads the optional TLS
 * identity, binds and listens, then starts a thread in acceptLoop, which gives each accepted
 * socket its own worker thread, a ScriptedConnection and a script. Connections read through
 * receiveMore into pending_, over plain recv or BearSSL. Connections only shut sockets down; the
 * server keeps the descriptors in open_ and closes them after every worker has been joined.
 */
#include "ScriptedServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "Loopback.h"
#include "TempDir.h"

// A certificate chain and private key decoded for BearSSL's server engine.
struct ServerIdentity {
  // Owns the bytes that the entries of chain point to, so der must stay unchanged while chain is
  // in use.
  std::vector<std::vector<unsigned char>> der;
  std::vector<br_x509_certificate> chain;
  // BearSSL's decoded key points into this context's own buffer, so the context must not be copied
  // or moved after decoding.
  br_skey_decoder_context key{};
};

namespace {

// The objects of a PEM file as (name, DER bytes).
std::vector<std::pair<std::string, std::vector<unsigned char>>> pemObjects(
    const std::string& path) {
  // The added newline ends the last line, so that the decoder sees a final END line even in a file
  // without one.
  const std::string pem = readFile(path) + "\n";
  std::vector<std::pair<std::string, std::vector<unsigned char>>> objects;
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  const auto append = [](void* ctx, const void* data, size_t len) {
    auto* out = static_cast<std::vector<unsigned char>*>(ctx);
    out->insert(out->end(), static_cast<const unsigned char*>(data),
                static_cast<const unsigned char*>(data) + len);
  };
  size_t pos = 0;
  while (pos < pem.size()) {
    // The decoder stops early at each event, so pos advances only by what it consumed and the
    // event is fetched before the next push.
    pos += br_pem_decoder_push(&pc, pem.data() + pos, pem.size() - pos);
    const int event = br_pem_decoder_event(&pc);
    if (event == BR_PEM_BEGIN_OBJ) {
      objects.emplace_back(br_pem_decoder_name(&pc), std::vector<unsigned char>{});
      // The pointer stays good until the next emplace_back, and by then this object is complete
      // and a new destination is set.
      br_pem_decoder_setdest(&pc, append, &objects.back().second);
    } else if (event == BR_PEM_ERROR) {
      throw std::runtime_error("bad PEM file " + path);
    }
  }
  return objects;
}

std::unique_ptr<ServerIdentity> loadIdentity(const ServerCredentials& credentials) {
  auto identity = std::make_unique<ServerIdentity>();
  for (auto& [name, der] : pemObjects(credentials.chain))
    if (name == "CERTIFICATE") identity->der.push_back(std::move(der));
  // Filled only after der is complete: growing der later is no concern here, as no more
  // certificates are added.
  for (auto& der : identity->der) identity->chain.push_back({der.data(), der.size()});
  br_skey_decoder_init(&identity->key);
  for (auto& [name, der] : pemObjects(credentials.key))
    br_skey_decoder_push(&identity->key, der.data(), der.size());
  // The decoder's last error is 0 only once a whole key was decoded, so an empty or cut key file
  // fails here too.
  if (identity->chain.empty() || br_skey_decoder_last_error(&identity->key) != 0)
    throw std::runtime_error("bad server credentials " + credentials.chain);
  return identity;
}

int lowRead(void* ctx, unsigned char* buf, size_t len) {
  const ssize_t n = recv(*static_cast<int*>(ctx), buf, len, 0);
  // BearSSL expects at least one byte or -1, so the peer's orderly end (0) is reported as -1 as
  // well.
  return n > 0 ? static_cast<int>(n) : -1;
}

int lowWrite(void* ctx, const unsigned char* buf, size_t len) {
  // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the test
  // program.
  const ssize_t n = ::send(*static_cast<int*>(ctx), buf, len, MSG_NOSIGNAL);
  return n > 0 ? static_cast<int>(n) : -1;
}

void setReceiveTimeout(int fd, int milliseconds) {
  // Splits into seconds and microseconds: 1500 gives 1 s and 500,000 µs.
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

// Without an identity the socket is used as it is. With one, the engine and its I/O context keep
// pointers to iobuf_, fd_ and the identity, so the identity must outlive the connection.
ScriptedConnection::ScriptedConnection(int fd, const ServerIdentity* tls) : fd_(fd) {
  if (!tls) return;
  tls_ = true;
  const br_skey_decoder_context* key = &tls->key;
  if (br_skey_decoder_key_type(key) == BR_KEYTYPE_RSA)
    br_ssl_server_init_full_rsa(&sc_, tls->chain.data(), tls->chain.size(),
                                br_skey_decoder_get_rsa(key));
  else
    br_ssl_server_init_full_ec(&sc_, tls->chain.data(), tls->chain.size(), BR_KEYTYPE_EC,
                               br_skey_decoder_get_ec(key));
  iobuf_ = std::make_unique<unsigned char[]>(BR_SSL_BUFSIZE_BIDI);
  // The last argument splits the buffer into separate input and output parts, so reading and
  // writing do not block each other.
  br_ssl_engine_set_buffer(&sc_.eng, iobuf_.get(), BR_SSL_BUFSIZE_BIDI, 1);
  br_ssl_server_reset(&sc_);
  br_sslio_init(&ioc_, &sc_.eng, lowRead, &fd_, lowWrite, &fd_);
}

ScriptedConnection::~ScriptedConnection() = default;

bool ScriptedConnection::receiveMore() {
  char block[4096];
  const ssize_t n =
      tls_ ? br_sslio_read(&ioc_, block, sizeof block) : recv(fd_, block, sizeof block, 0);
  // Both readers give a positive count for data; an end, a failure or a timeout all stop the
  // caller's loop.
  if (n <= 0) return false;
  pending_.append(block, static_cast<size_t>(n));
  return true;
}

// Works on pending_, which may hold part of a request or more than one. Bytes after the request
// stay there for the next call.
std::string ScriptedConnection::readRequest() {
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!receiveMore()) return "";
  end += 4;
  size_t length = 0;
  std::string lower = pending_.substr(0, end);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lower.substr(at + 17));
  while (pending_.size() < end + length)
    if (!receiveMore()) return "";
  std::string request = pending_.substr(0, end + length);
  pending_.erase(0, end + length);
  return request;
}

bool ScriptedConnection::send(std::string_view bytes) {
  if (tls_)
    return br_sslio_write_all(&ioc_, bytes.data(), bytes.size()) == 0 && br_sslio_flush(&ioc_) == 0;
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the rest goes round again.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ScriptedConnection::trickle(std::string_view bytes, int milliseconds) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The pause comes before each byte, the first included: 10 bytes at 100 ms take at least a
    // second.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (!send(bytes.substr(i, 1))) return false;
  }
  return true;
}

void ScriptedConnection::close() {
  if (tls_) {
    // Send the closing alert; wait only briefly for the client's.
    setReceiveTimeout(fd_, 200);
    // Queues the alert; the flush then drives the engine to send it and read the client's, which
    // is why the receive timeout is set first.
    br_ssl_engine_close(&sc_.eng);
    br_sslio_flush(&ioc_);
  }
  drop();
}

// Shuts down without closing, because the descriptor belongs to the server's open_ list and its
// number must not be reused yet.
void ScriptedConnection::drop() { shutdown(fd_, SHUT_RDWR); }

void ScriptedConnection::waitForPeerClose(int milliseconds) {
  pollfd pfd{fd_, POLLIN, 0};
  char byte;
  // Discards whatever still arrives, until recv reports the end or an error, or poll times out.
  while (poll(&pfd, 1, milliseconds) > 0 && recv(fd_, &byte, 1, 0) > 0) {
  }
}

Script answeringAndWaiting(std::string bytes) {
  // Copies bytes into the script, which runs after this function has returned.
  return [bytes](ScriptedConnection& c) {
    c.readRequest();
    c.send(bytes);
    c.waitForPeerClose(10000);
  };
}

// The thread starts last, so acceptLoop finds the scripts, identity and listener ready. scripts
// must not be empty, since the last one serves all later connections.
ScriptedServer::ScriptedServer(std::vector<Script> scripts, std::optional<ServerCredentials> tls)
    : scripts_(std::move(scripts)) {
  if (tls) identity_ = loadIdentity(*tls);
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = loopbackAddress(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("scripted server cannot listen");
  // Port 0 let the system choose, so the real number is known only after bind.
  port_ = boundPort(listener_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  // Wakes the blocked accept with an error, which ends acceptLoop. Once it is joined, nothing adds
  // to open_ or workers_.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Scripts blocked on a socket wake up with an end or an error, so the joins below can finish.
    for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  // Closed only now, so that no shutdown above can reach a reused descriptor.
  for (const int fd : open_) ::close(fd);
}

void ScriptedServer::acceptLoop() {
  for (;;) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      // An interrupted call or a client that gave up before being accepted does not end the
      // server.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const size_t n = static_cast<size_t>(accepted_++);
    // With two scripts, connections 0, 1, 2 and 3 run scripts 0, 1, 1 and 1. One script may thus
    // run in several threads at once.
    const Script& script = scripts_[std::min(n, scripts_.size() - 1)];
    const std::lock_guard<std::mutex> guard(lock_);
    open_.push_back(fd);
    // The reference to the script holds because scripts_ does not change after construction and
    // outlives the joined workers.
    workers_.emplace_back([fd, &script, identity = identity_.get()] {
      ScriptedConnection connection(fd, identity);
      script(connection);
    });
  }
}

std::string ScriptedServer::url(std::string_view path) const {
  return (identity_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}
