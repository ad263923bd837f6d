// Streamed answers line by line from the scripted server: line ends, chunk
// borders, long lines, bodiless answers, read time-outs, close and abort.
#include "QXStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "QXHTTP.h"
#include "ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a script for one connection: it reads the request, sends the whole answer and closes. The
// close matters for an answer with neither Content-Length nor chunks, since nothing else marks the
// end of its body.
Script answeringOnce(std::string answer) {
  return [answer](ScriptedConnection& c) {
    c.readRequest();
    c.send(answer);
    c.close();
  };
}

// Does not stop at a missing line, so asking for one line more than the body holds also checks how
// the stream ends.
std::vector<std::optional<std::string>> readLines(QXStream& s, int count) {
  std::vector<std::optional<std::string>> lines;
  for (int i = 0; i < count; ++i) lines.push_back(s.readLine());
  return lines;
}

TEST(Stream, LinesComeWithoutTheirEndsAcrossChunkBorders) {
  struct Case {
    std::string answer;
    std::vector<std::optional<std::string>> lines;
  };
  const std::vector<std::optional<std::string>> expected = {"first", "", "third", "last",
                                                            std::nullopt};
  // Mixes CRLF with a bare LF and leaves the last line without an end, so "last" has to be given
  // out when the body ends.
  const std::string body = "first\r\n\nthird\r\nlast";
  // The same body in chunks of 3, 5 and the rest, with hexadecimal sizes.
  std::string chunked;
  // The body has 19 bytes, so the chunks hold 3, 5 and 11. The first border cuts "first" after
  // "fir", and the last size is written as B, which a decimal reader could not take.
  const size_t sizes[] = {3, 5, body.size() - 8};
  size_t at = 0;
  for (const size_t size : sizes) {
    char line[16];
    std::snprintf(line, sizeof line, "%zX\r\n", size);
    chunked += line + body.substr(at, size) + "\r\n";
    at += size;
  }
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       expected},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n", expected},
      {"HTTP/1.1 200 OK\r\n\r\nfirst\n\nthird\nlast\n", expected},
  };
  for (const auto& tc : cases) {
    const ScriptedServer server({answeringOnce(tc.answer)});
    std::string error;
    const auto s = QXHTTP::openStream(server.url("/"), nullptr, 5000, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->status(), 200);
    EXPECT_EQ(readLines(*s, 5), tc.lines);
  }
}

TEST(Stream, StreamedRequestsAskForNoGzipAndTakeNoIdleConnection) {
  std::vector<std::string> seen;
  const ScriptedServer server({[&seen](ScriptedConnection& c) {
    seen.push_back(c.readRequest());
    c.send("HTTP/1.1 204 No Content\r\n\r\n");
    // Holds the connection open on the server's side, so that the count of 2 below comes from the
    // client opening a new one for each stream.
    c.waitForPeerClose(10000);
  }});
  for (int i = 0; i < 2; ++i) {
    const auto s = QXHTTP::openStream(server.url("/s"), nullptr, 5000, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status(), 204);
    EXPECT_EQ(s->readLine(), std::nullopt);
  }
  EXPECT_EQ(server.connections(), 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].find("Accept-Encoding"), std::string::npos);
}

TEST(Stream, OpeningFailsWithTheEngineSentences) {
  std::string error;
  EXPECT_EQ(QXHTTP::openStream("ftp://host/", nullptr, 1000, &error), nullptr);
  EXPECT_EQ(error, "not an http or https URL: ftp://host/");
  const ScriptedServer server({answeringOnce("SPDY/3 200 OK\r\n\r\n")});
  EXPECT_EQ(QXHTTP::openStream(server.url("/"), nullptr, 1000, &error), nullptr);
  EXPECT_EQ(error, "not an HTTP answer");
}

TEST(Stream, LineOverOneMiBAndBadUtf8GiveNone) {
  // One byte past 1 MiB: 1,048,577 bytes before the line feed.
  const std::string longLine(1024 * 1024 + 1, 'x');
  const ScriptedServer server({
      answeringOnce("HTTP/1.1 200 OK\r\n\r\n" + longLine + "\n"),
      answeringOnce("HTTP/1.1 200 OK\r\n\r\nbad \xff byte\n"),
  });
  // The first pass meets the long line and the second the byte 0xFF, which never occurs in UTF-8.
  // Both streams open normally; the fault shows only on reading.
  for (int i = 0; i < 2; ++i) {
    const auto s = QXHTTP::openStream(server.url("/"), nullptr, 5000, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->readLine(), std::nullopt);
  }
}

TEST(Stream, ReadThatOutlastsTheTimeOutGivesNone) {
  const ScriptedServer server({answeringAndWaiting("HTTP/1.1 200 OK\r\n\r\nearly\n")});
  const auto s = QXHTTP::openStream(server.url("/"), nullptr, 200, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->readLine(), "early");
  // Taken after "early" has arrived, so that only the read that finds nothing is measured.
  const auto start = Clock::now();
  EXPECT_EQ(s->readLine(), std::nullopt);
  const auto waited = Clock::now() - start;
  // The server never closes: only the time-out ends the read.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  // A loose bound, which tells a read that timed out late on a busy machine from one that hangs.
  EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
