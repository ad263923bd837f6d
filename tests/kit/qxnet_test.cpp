// Connections against nginx and the scripted server: anchors, every TLS outcome,
// ends of streams, time-outs and aborts.
#include "qxnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ChildProcess.h"
#include "Loopback.h"
#include "NginxServer.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "qxanchors.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Opened {
  QXConn conn;
  std::string error;
};

Opened open(const char* host, int port, int tls, int timeout_ms = 5000) {
  char err[256] = "";
  QXConn conn(qx_conn_open(host, port, tls, timeout_ms, err, sizeof err));
  return {std::move(conn), err};
}

std::string readAll(qx_conn* c, ssize_t* last) {
  std::string bytes;
  char block[4096];
  while ((*last = qx_conn_read(c, block, sizeof block)) > 0)
    bytes.append(block, static_cast<size_t>(*last));
  return bytes;
}

// These two run while the table is still empty: each test runs in a process of
// its own under ctest, and they come first when the program runs whole.
TEST(Anchors, TlsWithoutAnchorsFailsBeforeLookingUpTheName) {
  const Opened o = open("no-such-host.invalid", 443, 1);
  EXPECT_EQ(o.conn, nullptr);
  EXPECT_EQ(o.error, "no trust anchors are loaded");
}

TEST(Anchors, FileWithoutCertificatesFails) {
  const TempDir dir;
  const std::string keys =
      dir.write("keys.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  char err[256];
  EXPECT_EQ(qx_net_load_anchors(keys.c_str(), err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "no certificates read from " + keys);
  const std::string missing = dir / "missing.pem";
  EXPECT_EQ(qx_net_load_anchors(missing.c_str(), err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "cannot open " + missing + ": No such file or directory");
}

TEST(Anchors, LoadsAddUpAndSkipUnknownKeysAndNeedNoFinalLineFeed) {
  const TempDir dir;
  const auto& certs = TestCertificates::shared();
  char err[256];
  // Both test CAs (RSA and EC), the last line without its line feed.
  std::string both = readFile(certs.anchors());
  both.pop_back();
  const int first = qx_net_load_anchors(dir.write("both.pem", both).c_str(), err, sizeof err);
  ASSERT_EQ(first, 2) << err;
  // An Ed25519 certificate has a key kind that is skipped; the RSA CA is added.
  const std::string ed = dir / "ed.pem";
  ASSERT_EQ(runCommand({"openssl", "req", "-x509", "-new", "-newkey", "ed25519", "-nodes",
                        "-keyout", dir / "ed.key", "-out", ed, "-subj", "/CN=ed", "-days", "1"}),
            0);
  const std::string mixed =
      dir.write("mixed.pem", readFile(ed) + readFile(certs.folder() + "/rsa-ca.pem"));
  EXPECT_EQ(qx_net_load_anchors(mixed.c_str(), err, sizeof err), 3);
}

// The TCP_NODELAY option of this process's socket connected to 127.0.0.1:port,
// or -1 when there is no such socket.
int noDelayOfSocketTo(int port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
      continue;
    int on = 0;
    length = sizeof on;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length);
    return on;
  }
  return -1;
}

// Small writes (the handshake's messages, a request) leave at once instead of
// waiting for the acknowledgement of the one before.
TEST(Connection, SocketsSendSmallWritesWithoutDelay) {
  loadTestAnchors();
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    // Reading runs the server's side of the handshake, then waits for the close.
    const ScriptedServer server(
        {[](ScriptedConnection& c) { c.readRequest(); }},
        tls ? std::optional(TestCertificates::shared().rsa()) : std::nullopt);
    const Opened o = open(tls ? "localhost" : "127.0.0.1", server.port(), tls);
    ASSERT_NE(o.conn, nullptr) << o.error;
    EXPECT_EQ(noDelayOfSocketTo(server.port()), 1);
  }
}

// The bytes of anchor i of the table: flags, name and key.
std::string anchorBytes(size_t i) {
  size_t n = 0;
  const br_x509_trust_anchor& ta = qxnet::qx_anchors(&n)[i];
  const auto text = [](const unsigned char* p, size_t len) {
    return std::string(reinterpret_cast<const char*>(p), len);
  };
  std::string bytes = std::to_string(ta.flags) + "|" + text(ta.dn.data, ta.dn.len) + "|";
  if (ta.pkey.key_type == BR_KEYTYPE_RSA)
    return bytes + text(ta.pkey.key.rsa.n, ta.pkey.key.rsa.nlen) + "|" +
           text(ta.pkey.key.rsa.e, ta.pkey.key.rsa.elen);
  return bytes + std::to_string(ta.pkey.key.ec.curve) + "|" +
         text(ta.pkey.key.ec.q, ta.pkey.key.ec.qlen);
}

size_t anchorCount() {
  size_t n = 0;
  qxnet::qx_anchors(&n);
  return n;
}

// A bundle with titles between its certificates (read in one pass) and the
// same certificates in a shape only BearSSL's PEM decoder reads (a blank
// inside the Base64) give the same anchors; a decoder error fails the load
// and keeps the anchors read before it.
TEST(Anchors, EveryShapeOfPemGivesTheSameAnchors) {
  const TempDir dir;
  const std::string both = readFile(TestCertificates::shared().anchors());
  const size_t second = both.find("-----BEGIN", 1);
  const std::string titled = "Test RSA authority\n==================\n" + both.substr(0, second) +
                             "\n# Test EC authority\n" + both.substr(second);
  std::string spaced = both;
  spaced.insert(spaced.find('\n', spaced.find("-----BEGIN", second)) + 5, " ");
  std::string damaged = both;
  damaged[damaged.find('\n', damaged.find("-----BEGIN", second)) + 5] = '*';
  char err[256];
  const size_t before = anchorCount();
  ASSERT_EQ(qx_net_load_anchors(dir.write("titled.pem", titled).c_str(), err, sizeof err),
            static_cast<int>(before + 2))
      << err;
  ASSERT_EQ(qx_net_load_anchors(dir.write("spaced.pem", spaced).c_str(), err, sizeof err),
            static_cast<int>(before + 4))
      << err;
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(anchorBytes(before + i), anchorBytes(before + 2 + i));
  const std::string broken = dir.write("damaged.pem", damaged);
  EXPECT_EQ(qx_net_load_anchors(broken.c_str(), err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "no certificates read from " + broken);
  ASSERT_EQ(anchorCount(), before + 5);
  EXPECT_EQ(anchorBytes(before + 4), anchorBytes(before));
}

TEST(Connection, RecordThatNeverFailedSaysUnknownError) {
  const ScriptedServer server({[](ScriptedConnection& c) { c.waitForPeerClose(5000); }});
  const Opened o = open("127.0.0.1", server.port(), 0);
  ASSERT_NE(o.conn, nullptr) << o.error;
  EXPECT_STREQ(qx_conn_error(o.conn.get()), "unknown error");
  qx_conn_abort(nullptr);
  qx_conn_close(nullptr);
}

TEST(Connection, NamesThatDoNotResolveOrRefuse) {
  Opened o = open("no-such-host.invalid", 80, 0);
  EXPECT_EQ(o.conn, nullptr);
  EXPECT_EQ(o.error.rfind("cannot find no-such-host.invalid: ", 0), 0u) << o.error;
  int port;
  {
    const ScriptedServer gone({[](ScriptedConnection&) {}});
    port = gone.port();
  }
  o = open("127.0.0.1", port, 0);
  EXPECT_EQ(o.error, "cannot connect to 127.0.0.1: Connection refused");
}

TEST(Connection, TriesIPv4AddressesFirst) {
  const ScriptedServer v4({[](ScriptedConnection& c) { c.waitForPeerClose(5000); }});
  // A listener on ::1 with the same port, which must not be asked.
  const int v6 = socket(AF_INET6, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(static_cast<uint16_t>(v4.port()));
  if (bind(v6, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(v6, 4) != 0) {
    close(v6);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const Opened o = open("localhost", v4.port(), 0);
  ASSERT_NE(o.conn, nullptr) << o.error;
  // The handshake is done: a connection to ::1 would be waiting there now.
  pollfd pfd{v6, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 100), 0);
  close(v6);
  // The server's thread accepts when it gets to run.
  for (int wait = 0; wait < 6000 && v4.connections() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(v4.connections(), 1);
}

TEST(Connection, ConnectThatDoesNotFinishTimesOut) {
  // A listener with a full backlog drops further handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopbackAddress(0);
  bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  listen(listener, 0);
  const int port = boundPort(listener);
  std::vector<Opened> held;
  std::string error;
  for (int i = 0; i < 8 && error.empty(); ++i) {
    const auto start = Clock::now();
    held.push_back(open("127.0.0.1", port, 0, 300));
    if (!held.back().conn) {
      error = held.back().error;
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
    }
  }
  close(listener);
  EXPECT_EQ(error, "cannot connect to 127.0.0.1: Connection timed out");
}

TEST(Connection, PlainEndsTimeOutsAndAborts) {
  const ScriptedServer server({
      [](ScriptedConnection& c) {
        c.send("hello");
        c.close();
      },
      [](ScriptedConnection& c) { c.waitForPeerClose(5000); },
  });
  Opened o = open("127.0.0.1", server.port(), 0);
  ssize_t last;
  EXPECT_EQ(readAll(o.conn.get(), &last), "hello");
  EXPECT_EQ(last, 0);

  o = open("127.0.0.1", server.port(), 0);
  qx_conn_set_timeout(o.conn.get(), 200);
  char byte;
  EXPECT_EQ(qx_conn_read(o.conn.get(), &byte, 1), -1);
  EXPECT_STREQ(qx_conn_error(o.conn.get()), "timed out");

  // The server never closes: only the abort ends this read with 0 (its
  // time-out would end it with -1).
  o = open("127.0.0.1", server.port(), 0);
  qx_conn* c = o.conn.get();
  std::thread aborter([c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    qx_conn_abort(c);
  });
  EXPECT_EQ(qx_conn_read(c, &byte, 1), 0);
  aborter.join();
  EXPECT_EQ(qx_conn_write(c, "x", 1), -1);
  EXPECT_STREQ(qx_conn_error(c), "Broken pipe");
}

// A peer that sends a byte every 20 ms for 10 seconds keeps every read inside
// its time-out; the deadline still ends reading, and writing, at its time.
TEST(Connection, DeadlineEndsReadsAndWritesPlainAndTls) {
  loadTestAnchors();
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    const ScriptedServer server(
        {[](ScriptedConnection& c) { c.trickle(std::string(500, 'x'), 20); }},
        tls ? std::optional(TestCertificates::shared().rsa()) : std::nullopt);
    const Opened o = open(tls ? "localhost" : "127.0.0.1", server.port(), tls, 30000);
    ASSERT_NE(o.conn, nullptr) << o.error;
    qx_conn_set_deadline(o.conn.get(), Clock::now() + std::chrono::milliseconds(300));
    ssize_t last;
    EXPECT_LT(readAll(o.conn.get(), &last).size(), 500u);
    EXPECT_EQ(last, -1);
    EXPECT_STREQ(qx_conn_error(o.conn.get()), "timed out");
    const bool wrote = qx_conn_write(o.conn.get(), "x", 1) == 0 && qx_conn_flush(o.conn.get()) == 0;
    EXPECT_FALSE(wrote);
    EXPECT_STREQ(qx_conn_error(o.conn.get()), "timed out");
  }
}

TEST(Connection, TlsEndWithAndWithoutClosingAlert) {
  loadTestAnchors();
  const ScriptedServer server({
                                  [](ScriptedConnection& c) {
                                    c.readRequest();
                                    c.send("bye");
                                    c.close();
                                  },
                                  [](ScriptedConnection& c) {
                                    c.readRequest();
                                    c.send("bye");
                                    c.drop();
                                  },
                              },
                              TestCertificates::shared().rsa());
  for (const bool alert : {true, false}) {
    const Opened o = open("localhost", server.port(), 1);
    ASSERT_NE(o.conn, nullptr) << o.error;
    const char request[] = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(qx_conn_write(o.conn.get(), request, sizeof request - 1), 0);
    ASSERT_EQ(qx_conn_flush(o.conn.get()), 0);
    ssize_t last;
    EXPECT_EQ(readAll(o.conn.get(), &last), "bye");
    EXPECT_EQ(last, alert ? 0 : -1);
    if (!alert) {
      EXPECT_STREQ(qx_conn_error(o.conn.get()), "the server closed the connection");
    }
  }
}

struct TlsCase {
  const char* name;
  ServerCredentials (*credentials)();
  std::string serverConfig;
  std::string error;  // empty: the handshake succeeds
};

TEST(Connection, EveryTlsOutcomeAgainstNginx) {
  loadTestAnchors();
  const TlsCase cases[] = {
      {"rsa", [] { return TestCertificates::shared().rsa(); }, "", ""},
      {"ec", [] { return TestCertificates::shared().ec(); }, "", ""},
      {"other name", [] { return TestCertificates::shared().otherName(); }, "",
       "localhost: the server's certificate is for another name (TLS error 56)"},
      {"expired", [] { return TestCertificates::shared().expired(); }, "",
       "localhost: the server's certificate is expired or not yet valid (is the clock right?) "
       "(TLS error 54)"},
      {"unknown", [] { return TestCertificates::shared().unknownAuthority(); }, "",
       "localhost: the server's certificate is not from a known authority (TLS error 62)"},
      {"alert", [] { return TestCertificates::shared().rsa(); }, "ssl_protocols TLSv1.3;",
       "localhost: the server ended the TLS connection with an alert (TLS error 326)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const NginxServer nginx({tc.credentials(), tc.serverConfig});
    nginx.put("hello.txt", "hello over TLS");
    const Opened o = open("localhost", nginx.port(), 1);
    EXPECT_EQ(o.error, tc.error);
    if (!tc.error.empty()) {
      EXPECT_EQ(o.conn, nullptr);
      continue;
    }
    ASSERT_NE(o.conn, nullptr);
    const char request[] =
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(qx_conn_write(o.conn.get(), request, sizeof request - 1), 0);
    ASSERT_EQ(qx_conn_flush(o.conn.get()), 0);
    ssize_t last;
    const std::string answer = readAll(o.conn.get(), &last);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(answer.find("\r\n\r\nhello over TLS"), std::string::npos);
  }
}

}  // namespace
