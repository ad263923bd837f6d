// The HTTP client against the scripted server: the exact request text, status
// lines, header fields, chunked framing, bodies cut short, the silent second
// attempt on a dead kept connection, and the idle list's rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "QXHTTP.h"
#include "QXIdlePool.h"
#include "ScriptedServer.h"
#include "ShortDeadlines.h"
#include "TestCertificates.h"

namespace {

using namespace std::string_literals;

class HttpScripted : public ::testing::Test {
 protected:
  void SetUp() override { QXHTTP::closeIdle(); }
  void TearDown() override { QXHTTP::closeIdle(); }
};

// A script that answers every request on its connection with answer, keeping
// the connection; the requests are collected in *seen when given.
Script answering(std::string answer, std::vector<std::string>* seen = nullptr) {
  return [answer, seen](ScriptedConnection& c) {
    for (std::string request; !(request = c.readRequest()).empty();) {
      if (seen) seen->push_back(request);
      if (!c.send(answer)) return;
    }
  };
}

// A script that answers one request with answer and then closes.
Script answeringOnce(std::string answer, bool closingAlert = true) {
  return [answer, closingAlert](ScriptedConnection& c) {
    c.readRequest();
    c.send(answer);
    closingAlert ? c.close() : c.drop();
  };
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
constexpr size_t kMiB = 1024 * 1024;

// size zero bytes as one gzip member, deflated from one block of zeros.
std::string gzippedZeros(size_t size) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(kMiB, '\0');
  std::string out;
  char block[65536];
  for (size_t left = size;;) {
    const size_t take = std::min(left, zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(take);
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      z.next_out = reinterpret_cast<Bytef*>(block);
      z.avail_out = sizeof block;
      result = deflate(&z, flush);
      out.append(block, sizeof block - z.avail_out);
    } while (z.avail_out == 0);
    if (result == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

std::string gzipAnswer(const std::string& gzip) {
  return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(gzip.size()) + "\r\n\r\n" + gzip;
}

// A status line and lines header lines of length bytes each ("X-N: aaa…"),
// without the empty line that ends a head.
std::string headLines(int lines, size_t length) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < lines; ++i) {
    std::string line = "X-" + std::to_string(i) + ": ";
    line.resize(std::max(length, line.size()), 'a');
    head += line + "\r\n";
  }
  return head;
}

TEST_F(HttpScripted, RequestTextFollowsTheUrl) {
  std::vector<std::string> seen;
  const ScriptedServer server({answering(kOk, &seen)});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string hostField = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string agent = "User-Agent: " + QXHTTP::userAgent() + "\r\n";
  EXPECT_EQ(QXHTTP::userAgent(), "Ossik/0 (Macintosh; Intel Mac OS X 10.4)");
  struct Case {
    std::string url;
    std::string requestLine;
  };
  const Case cases[] = {
      {base, "GET / HTTP/1.1\r\n"},
      {base + "?q=1#frag", "GET /?q=1 HTTP/1.1\r\n"},
      {base + "#frag", "GET / HTTP/1.1\r\n"},
      {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/a/b?c=d#e",
       "GET /a/b?c=d HTTP/1.1\r\n"},
      // Controls, spaces and DEL never reach the request line as they are.
      {base + "/p.json\r\nX-Injected: 1", "GET /p.json%0D%0AX-Injected:%201 HTTP/1.1\r\n"},
      {base + "/a\001b\x7f?q=\t#x y", "GET /a%01b%7F?q=%09 HTTP/1.1\r\n"},
  };
  for (const auto& tc : cases) {
    std::string error;
    ASSERT_NE(QXHTTP::get(tc.url, &error), nullptr) << error;
    EXPECT_EQ(seen.back(), tc.requestLine + hostField + agent + "Accept-Encoding: gzip\r\n\r\n");
  }
  const QXHeaders extra{{"X-One", "1"}};
  const std::string body = "payload";
  std::string error;
  ASSERT_NE(QXHTTP::request("PUT", base + "/put", &extra, &body, &error), nullptr) << error;
  EXPECT_EQ(seen.back(),
            "PUT /put HTTP/1.1\r\n" + hostField + agent +
                "Accept-Encoding: gzip\r\nContent-Length: 7\r\nX-One: 1\r\n\r\npayload");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpScripted, StatusLinesAndHeaderFields) {
  struct Case {
    std::string answer;
    int status;  // 0: fails with error
    std::string error;
  };
  const Case cases[] = {
      {"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", 200, ""},
      {"HTTP/1.1 20\r\nContent-Length: 0\r\n\r\n", 0, "not an HTTP answer"},
      {"HTTX/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, "not an HTTP answer"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Cut", 0, "the answer's headers do not end"},
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(40000, 'a') + "\r\n\r\n", 0,
       "the answer's headers do not end"},
      // The whole head is bounded: 100 header lines and 64 KiB.
      {headLines(99, 10) + "Content-Length: 0\r\n\r\n", 200, ""},
      {headLines(100, 10) + "Content-Length: 0\r\n\r\n", 0, "the answer's headers are too long"},
      {headLines(40, 2000) + "Content-Length: 0\r\n\r\n", 0, "the answer's headers are too long"},
      {headLines(200000, 10), 0, "the answer's headers are too long"},
      {"", 0, "no answer from 127.0.0.1"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.answer.substr(0, 40));
    const ScriptedServer server({answeringOnce(tc.answer)});
    std::string error;
    const auto r = QXHTTP::get(server.url("/"), &error);
    if (tc.status) {
      ASSERT_NE(r, nullptr) << error;
      EXPECT_EQ(r->status(), tc.status);
    } else {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(error, tc.error);
    }
  }
  const ScriptedServer server(
      {answeringOnce("HTTP/1.1 418 Teapot\r\nX-Mixed-Case:   spaced value  \r\nno colon here\r\n"
                     "X-Twice: first\r\nx-twice: second\r\nContent-Length: 0\r\n\r\n")});
  const auto r = QXHTTP::get(server.url("/"), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status(), 418);
  EXPECT_EQ(r->header("x-MIXED-case"), "spaced value");
  EXPECT_EQ(r->header("x-twice"), "second");
  EXPECT_EQ(r->header(":version"), "HTTP/1.1");
  EXPECT_EQ(r->headers().size(), 4u);
}

TEST_F(HttpScripted, ChunkedBodiesWithExtensionsLeadingZerosAndTrailers) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "A;name=value\r\n0123456789\r\n000000000000000000000000001F\r\n" +
      std::string(31, 'x') + "\r\n0\r\nX-Trailer: yes\r\nX-More: too\r\n\r\n";
  const ScriptedServer server({answering(chunked)});
  for (int i = 0; i < 2; ++i) {
    std::string error;
    const auto r = QXHTTP::get(server.url("/"), &error);
    ASSERT_NE(r, nullptr) << error;
    EXPECT_EQ(r->body(), "0123456789" + std::string(31, 'x'));
  }
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpScripted, BrokenBodies) {
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nabcde\r\n0\r\n\r\n",
       "the answer from 127.0.0.1 broke off: unknown error"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this",
       "the answer from 127.0.0.1 broke off: unknown error"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort",
       "the answer from 127.0.0.1 broke off: unknown error"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n"
       "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48"s,
       "the answer's gzip does not decode"},
  };
  for (const auto& tc : cases) {
    const ScriptedServer server({answeringOnce(tc.answer)});
    std::string error;
    EXPECT_EQ(QXHTTP::get(server.url("/"), &error), nullptr);
    EXPECT_EQ(error, tc.error);
    // A body that broke off takes its connection with it; a sound body that
    // does not inflate leaves its connection kept.
    EXPECT_EQ(QXIdlePool::shared().count(), tc.error.find("broke off") == std::string::npos);
    QXHTTP::closeIdle();
  }
}

// The cap holds for the body as sent and as unpacked; a length over it is
// refused before any of the body is read.
TEST_F(HttpScripted, BodiesOver64MiBSentOrUnpackedAreRefused) {
  struct Case {
    std::string answer;
    std::string error;  // empty: a body of 64 MiB
  };
  const Case cases[] = {
      {gzipAnswer(gzippedZeros(64 * kMiB)), ""},
      {gzipAnswer(gzippedZeros(64 * kMiB + 1)),
       "the answer from 127.0.0.1 unpacks to more than 64 MiB"},
      {gzipAnswer(gzippedZeros(200 * 1000 * 1000)),
       "the answer from 127.0.0.1 unpacks to more than 64 MiB"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n",
       "the answer from 127.0.0.1 is larger than 64 MiB"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.error);
    const ScriptedServer server({[&tc](ScriptedConnection& c) {
      c.readRequest();
      c.send(tc.answer);
      c.waitForPeerClose(20000);  // a length that is refused gets no body
    }});
    std::string error;
    const auto r = QXHTTP::get(server.url("/"), &error);
    if (tc.error.empty()) {
      ASSERT_NE(r, nullptr) << error;
      EXPECT_EQ(r->body(), std::string(64 * kMiB, '\0'));
    } else {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(error, tc.error);
    }
    QXHTTP::closeIdle();
  }
}

// The process's address space now, in bytes.
size_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Gets url with 32 MiB of room left, writes "[the outcome]" to the standard
// error and ends the process.
void getWithLittleRoom(const std::string& url) {
  const rlimit room{addressSpace() + 32 * kMiB, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &room);
  std::string error;
  const auto r = QXHTTP::get(url, &error);
  std::fprintf(stderr, "[%s]", r ? "an answer" : error.c_str());
  std::_Exit(0);
}

// Under a memory limit, an answer whose room cannot be had (a body by its
// length, or one being unpacked) fails with a sentence instead of ending the
// program. Each request runs in a fresh process with 32 MiB of room, so no
// memory freed earlier in this one can serve it.
TEST_F(HttpScripted, AnAllocationFailureIsASentence) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve memory of their own";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 62914560\r\n\r\n",
      gzipAnswer(gzippedZeros(60 * kMiB)),
  };
  for (const auto& answer : answers) {
    const ScriptedServer server({[&answer](ScriptedConnection& c) {
      c.readRequest();
      c.send(answer);
      c.waitForPeerClose(20000);
    }});
    const std::string url = server.url("/");
    EXPECT_EXIT(getWithLittleRoom(url), testing::ExitedWithCode(0),
                "^\\[there is not enough memory for the answer from 127.0.0.1\\]$");
  }
}

// A peer that sends every byte inside the read time-out but takes 10 seconds
// for the rest runs out of the (here small) deadline of the head or the body.
TEST_F(HttpScripted, SlowHeadsAndTricklingBodiesRunOutOfTime) {
  struct Case {
    std::string sent;
    std::string trickled;  // a byte every 20 ms
    std::string error;
    std::chrono::milliseconds head;
  };
  const std::string body(500, 'b');
  const Case cases[] = {
      // A status line cut by the deadline still counts as one, as at any end.
      {"", "HTTP/1.1 200 " + std::string(500, 'K') + "\r\n\r\n", "the answer's headers do not end",
       ShortDeadlines::kSlowHead},
      {"HTTP/1.1 200 OK\r\n", "X-Slow: " + std::string(500, 'a') + "\r\n\r\n",
       "the answer's headers do not end", ShortDeadlines::kSlowHead},
      {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", body,
       "the answer from 127.0.0.1 broke off: timed out", ShortDeadlines::kPromptHead},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1f4\r\n" + body + "\r\n0\r\n\r\n",
       "the answer from 127.0.0.1 broke off: timed out", ShortDeadlines::kPromptHead},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.sent + tc.trickled.substr(0, 20));
    const ShortDeadlines deadlines(tc.head);
    const ScriptedServer server({[&tc](ScriptedConnection& c) {
      c.readRequest();
      if (c.send(tc.sent)) c.trickle(tc.trickled, 20);
    }});
    std::string error;
    EXPECT_EQ(QXHTTP::get(server.url("/"), &error), nullptr);
    EXPECT_EQ(error, tc.error);
  }
}

TEST_F(HttpScripted, OtherEncodingsAndBareRedirectsComeAsTheyAre) {
  const ScriptedServer server({answering(
      "HTTP/1.1 301 Moved\r\nContent-Encoding: deflate\r\nContent-Length: 4\r\n\r\nraw!")});
  const auto r = QXHTTP::get(server.url("/"), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status(), 301);
  EXPECT_EQ(r->body(), "raw!");
}

TEST_F(HttpScripted, AnswersThatForbidKeepingTheirConnection) {
  const std::string answers[] = {
      "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
      "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok",
      "HTTP/1.1 200 OK\r\n\r\nread until the end",
  };
  for (const auto& answer : answers) {
    const ScriptedServer server({answeringOnce(answer)});
    std::string error;
    const auto r = QXHTTP::get(server.url("/"), &error);
    ASSERT_NE(r, nullptr) << error;
    EXPECT_EQ(r->body(), answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(QXIdlePool::shared().count(), 0);
  }
}

TEST_F(HttpScripted, NotModifiedAnswersHaveNoBodyAndKeepTheirConnection) {
  // Whatever a 304's head says of a body, none follows it: the next bytes are
  // the next answer on the same connection.
  const std::string heads[] = {
      "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n",
      "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n",
      "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n",
      "HTTP/1.1 304 Not Modified\r\nContent-Encoding: gzip\r\nContent-Length: 20\r\n\r\n",
  };
  for (const std::string& head : heads) {
    QXHTTP::closeIdle();
    const ScriptedServer server({[&head](ScriptedConnection& c) {
      c.readRequest();
      c.send(head);
      c.readRequest();
      c.send(kOk);
      c.waitForPeerClose(10000);
    }});
    std::string error;
    const auto notModified = QXHTTP::get(server.url("/index"), &error);
    ASSERT_NE(notModified, nullptr) << head << error;
    EXPECT_EQ(notModified->status(), 304);
    EXPECT_EQ(notModified->body(), "");
    EXPECT_EQ(QXIdlePool::shared().count(), 1) << head;
    const auto next = QXHTTP::get(server.url("/index"), &error);
    ASSERT_NE(next, nullptr) << head << error;
    EXPECT_EQ(next->body(), "ok");
    EXPECT_EQ(server.connections(), 1) << head;
  }
}

TEST_F(HttpScripted, TlsBodyUntilCloseNeedsTheClosingAlert) {
  std::string error;
  ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
  const std::string answer = "HTTP/1.1 200 OK\r\n\r\nall of it";
  const ScriptedServer server({answeringOnce(answer, true), answeringOnce(answer, false)},
                              TestCertificates::shared().rsa());
  const auto r = QXHTTP::get(server.url("/"), &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(r->body(), "all of it");
  EXPECT_EQ(QXHTTP::get(server.url("/"), &error), nullptr);
  EXPECT_EQ(error, "the answer from localhost broke off: the server closed the connection");
}

// A TLS server that goes on sending for ever: after a whole body by its
// length the close still ends (the closing alert is sent, the rest not
// waited for), a kept connection is closed as well, and a body without a
// length stops at the caller's cap.
TEST_F(HttpScripted, AServerThatNeverStopsSendingCannotHoldTheClient) {
  std::string error;
  ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
  const auto sendingWithoutEnd = [](std::string start) -> Script {
    return [start](ScriptedConnection& c) {
      c.readRequest();
      for (bool sent = c.send(start); sent; sent = c.send(std::string(16384, 'x'))) {
      }
    };
  };
  const ScriptedServer server(
      {sendingWithoutEnd("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"),
       sendingWithoutEnd("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       sendingWithoutEnd("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")},
      TestCertificates::shared().rsa());
  for (int kept = 0; kept < 2; ++kept) {
    const auto r = QXHTTP::get(server.url("/"), &error);
    ASSERT_NE(r, nullptr) << error;
    EXPECT_EQ(r->body(), "ok");
    EXPECT_EQ(QXIdlePool::shared().count(), kept);
    QXHTTP::closeIdle();
  }
  EXPECT_EQ(QXHTTP::get(server.url("/"), &error, 1024 * 1024), nullptr);
  EXPECT_EQ(error, "the answer from localhost is larger than 1 MiB");
}

TEST_F(HttpScripted, DeadKeptConnectionGetsASilentSecondAttempt) {
  std::vector<std::string> seen;
  const ScriptedServer server({
      [](ScriptedConnection& c) {
        c.readRequest();
        c.send(kOk);
        c.close();  // after the answer: the kept connection is dead
      },
      answering(kOk, &seen),
  });
  std::string error;
  ASSERT_NE(QXHTTP::get(server.url("/first"), &error), nullptr) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(QXIdlePool::shared().count(), 1);
  const auto r = QXHTTP::get(server.url("/second"), &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(r->body(), "ok");
  EXPECT_EQ(server.connections(), 2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("GET /second ", 0), 0u);
}

TEST_F(HttpScripted, FreshConnectionWithoutAnswerGetsNoSecondAttempt) {
  const ScriptedServer server({[](ScriptedConnection& c) {
    c.readRequest();
    c.close();
  }});
  std::string error;
  EXPECT_EQ(QXHTTP::get(server.url("/"), &error), nullptr);
  EXPECT_EQ(error, "no answer from 127.0.0.1");
  EXPECT_EQ(server.connections(), 1);
}

// A kept connection that needs nothing behind it: one end of a socket pair.
struct FakeConn {
  int peer;
  QXConn conn;
};

FakeConn fakeConn() {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  return {fds[1], QXConn(qx_conn_adopt(fds[0]))};
}

bool peerClosed(int peer) {
  char byte;
  return recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(IdlePool, KeepsEightAndClosesTheOldestForANinth) {
  QXIdlePool pool;
  std::vector<int> peers;
  for (int i = 0; i < 9; ++i) {
    FakeConn f = fakeConn();
    peers.push_back(f.peer);
    pool.keep(std::move(f.conn), "http://h:" + std::to_string(i), 1000);
  }
  EXPECT_EQ(pool.count(), 8);
  EXPECT_TRUE(peerClosed(peers[0]));
  EXPECT_FALSE(peerClosed(peers[1]));
  EXPECT_EQ(pool.take("http://h:0", 1000), nullptr);
  EXPECT_NE(pool.take("http://h:8", 1000), nullptr);
  EXPECT_EQ(pool.count(), 7);
  pool.closeAll();
  for (const int peer : peers) close(peer);
}

TEST(IdlePool, TakesTheNewestMatchAndClosesEntriesIdleOverTwentySeconds) {
  QXIdlePool pool;
  FakeConn stale = fakeConn(), older = fakeConn(), newer = fakeConn(), other = fakeConn();
  qx_conn* newest = newer.conn.get();
  pool.keep(std::move(stale.conn), "https://h:443", 100);
  pool.keep(std::move(older.conn), "https://h:443", 110);
  pool.keep(std::move(newer.conn), "https://h:443", 115);
  pool.keep(std::move(other.conn), "http://h:80", 100);
  // At 121 the first and the last are 21 seconds old; 110 is exactly 11.
  const QXConn taken = pool.take("https://h:443", 121);
  EXPECT_EQ(taken.get(), newest);
  EXPECT_TRUE(peerClosed(stale.peer));
  EXPECT_TRUE(peerClosed(other.peer));
  EXPECT_FALSE(peerClosed(older.peer));
  EXPECT_EQ(pool.count(), 1);
  EXPECT_NE(pool.take("https://h:443", 130), nullptr);  // 20 seconds is not too old
  for (const int peer : {stale.peer, older.peer, newer.peer, other.peer}) close(peer);
}

}  // namespace
