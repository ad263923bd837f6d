// The network client from several threads: the shared idle list under load,
// and aborts that reach reads blocked in another thread. Also built under
// ThreadSanitizer (qxnet_tsan_test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "NginxServer.h"
#include "QXHTTP.h"
#include "QXIdlePool.h"
#include "QXStream.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "qxnet.h"

namespace {

using Clock = std::chrono::steady_clock;

void loadTestAnchors() {
  std::string error;
  ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
}

TEST(Concurrency, ThreadsShareTheIdleList) {
  loadTestAnchors();
  QXHTTP::closeIdle();
  const NginxServer nginx({TestCertificates::shared().ec(), ""});
  nginx.put("small.txt", "small");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        const auto r = QXHTTP::get(nginx.url("/small.txt"), nullptr);
        if (r && r->body() == "small") ++good;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 100);
  EXPECT_GE(QXIdlePool::shared().count(), 1);
  EXPECT_LE(QXIdlePool::shared().count(), 4);
  QXHTTP::closeIdle();
  EXPECT_EQ(QXIdlePool::shared().count(), 0);
}

TEST(Concurrency, AbortEndsABlockedPlainAndTlsRead) {
  loadTestAnchors();
  for (const bool tls : {false, true}) {
    const ScriptedServer server(
        {answeringAndWaiting("")},
        tls ? std::optional(TestCertificates::shared().rsa()) : std::nullopt);
    char err[256];
    const QXConn c(
        qx_conn_open(tls ? "localhost" : "127.0.0.1", server.port(), tls, 30000, err, sizeof err));
    ASSERT_NE(c, nullptr) << err;
    if (tls) {
      const char request[] = "GET / HTTP/1.1\r\n\r\n";
      ASSERT_EQ(qx_conn_write(c.get(), request, sizeof request - 1), 0);
      ASSERT_EQ(qx_conn_flush(c.get()), 0);
    }
    std::thread aborter([conn = c.get()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      qx_conn_abort(conn);
    });
    // The server never closes: without the abort the read would end at its
    // 30-second time-out, with -1 and "timed out".
    char byte;
    const ssize_t n = qx_conn_read(c.get(), &byte, 1);
    aborter.join();
    if (tls) {
      EXPECT_EQ(n, -1);
      EXPECT_STREQ(qx_conn_error(c.get()), "the server closed the connection");
    } else {
      EXPECT_EQ(n, 0);
    }
  }
}

TEST(Concurrency, StreamAbortEndsABlockedReadLine) {
  const ScriptedServer server({answeringAndWaiting("HTTP/1.1 200 OK\r\n\r\nfirst\n")});
  const auto s = QXHTTP::openStream(server.url("/"), nullptr, 60000, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->readLine(), "first");
  std::thread aborter([&s] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s->abort();
    s->abort();
  });
  const auto start = Clock::now();
  EXPECT_EQ(s->readLine(), std::nullopt);
  // Long before the one-minute time-out that would end it without the abort.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  aborter.join();
  EXPECT_EQ(s->readLine(), std::nullopt);
  s->close();
  s->abort();
  EXPECT_EQ(s->readLine(), std::nullopt);
}

TEST(Concurrency, StreamAbortsRaceWithClose) {
  const ScriptedServer server({answeringAndWaiting("HTTP/1.1 200 OK\r\n\r\n")});
  for (int round = 0; round < 5; ++round) {
    const auto s = QXHTTP::openStream(server.url("/"), nullptr, 30000, nullptr);
    ASSERT_NE(s, nullptr);
    std::atomic<bool> stop{false};
    std::thread aborter([&] {
      while (!stop) s->abort();
    });
    EXPECT_EQ(s->readLine(), std::nullopt);
    s->close();
    stop = true;
    aborter.join();
  }
}

}  // namespace
