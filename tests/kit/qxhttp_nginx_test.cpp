// The HTTP client against nginx: keep-alive reuse, gzip and chunked bodies,
// answers without bodies, ranges, redirects and the body size cap.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "NginxServer.h"
#include "QXBodySink.h"
#include "QXHTTP.h"
#include "QXIdlePool.h"
#include "TestCertificates.h"

namespace {

// Every test uses the process-wide idle pool, so it is emptied before and after each one. The pool
// counts below then cover only the running test's connections, and none is left over from an nginx
// that has since gone.
class HttpNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
    QXHTTP::closeIdle();
  }
  void TearDown() override { QXHTTP::closeIdle(); }
};

// Lines of nginx's access log: "CONNECTION REQUESTS STATUS METHOD URI".
// nginx logs a request just after answering it, so the last line may lag (on
// a loaded machine, for long): waits up to a minute for at least `expected`
// lines.
std::vector<std::string> logLines(const NginxServer& nginx, size_t expected = 0) {
  std::vector<std::string> lines;
  for (int wait = 0; wait < 6000; ++wait) {
    // The whole log is read again on each round, so lines from the round before must go or they
    // would be counted twice.
    lines.clear();
    std::istringstream in(nginx.accessLog());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After the last wait this returns whatever is there, perhaps fewer than expected, so callers
  // check the size before they index.
  return lines;
}

// For "7 20 200 GET /small.txt" this gives "7"; a line without a space comes back whole.
std::string connectionOf(const std::string& logLine) {
  return logLine.substr(0, logLine.find(' '));
}

TEST_F(HttpNginx, ManyRequestsOverHttpsShareOneConnectionAndHandshake) {
  const NginxServer nginx({TestCertificates::shared().rsa(), ""});
  nginx.put("small.txt", std::string(2048, 's'));
  for (int i = 0; i < 20; ++i) {
    std::string error;
    const auto r = QXHTTP::get(nginx.url("/small.txt"), &error);
    ASSERT_NE(r, nullptr) << error;
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->body(), std::string(2048, 's'));
  }
  const auto lines = logLines(nginx, 20);
  ASSERT_EQ(lines.size(), 20u);
  for (const auto& line : lines) EXPECT_EQ(connectionOf(line), connectionOf(lines[0]));
  // The second field is nginx's count of requests on that connection. In "7 20 200 GET /small.txt"
  // the three characters after the first space are "20 "; a reconnect would have started the count
  // again.
  EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1, 3), "20 ");
  EXPECT_EQ(QXIdlePool::shared().count(), 1);
}

TEST_F(HttpNginx, GzipAndChunkedBodiesComeBackWhole) {
  const NginxServer nginx({std::nullopt, "gzip on; gzip_types *; gzip_min_length 0;"});
  std::string text;
  // The numbered lines come to 208,890 bytes, and since no two are alike, a piece lost, repeated
  // or out of order would show in the comparison.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  nginx.put("big.txt", text);
  std::string error;
  const auto r = QXHTTP::get(nginx.url("/big.txt"), &error);
  ASSERT_NE(r, nullptr) << error;
  // The headers stay as nginx sent them although the body is already inflated. nginx compresses on
  // the fly and can't know the length beforehand, hence the chunked framing.
  EXPECT_EQ(r->header("Content-Encoding"), "gzip");
  EXPECT_EQ(r->header("transfer-encoding"), "chunked");
  EXPECT_EQ(r->body(), text);
  EXPECT_EQ(r->bodyString(), text);
  EXPECT_EQ(QXIdlePool::shared().count(), 1);
}

TEST_F(HttpNginx, AnswersWithoutBodiesKeepTheirConnection) {
  const NginxServer nginx({std::nullopt, "location = /empty { return 204; }"});
  nginx.put("file.txt", "some content");
  std::string error;
  const auto head = QXHTTP::request("HEAD", nginx.url("/file.txt"), nullptr, nullptr, &error);
  ASSERT_NE(head, nullptr) << error;
  EXPECT_EQ(head->status(), 200);
  // The length of "some content", which a GET would have carried. The client must not wait for
  // those 12 bytes after a HEAD.
  EXPECT_EQ(head->header("content-length"), "12");
  EXPECT_EQ(head->body(), "");
  const auto empty = QXHTTP::get(nginx.url("/empty"), &error);
  ASSERT_NE(empty, nullptr) << error;
  EXPECT_EQ(empty->status(), 204);
  // Sending the file's own Last-Modified back makes nginx answer 304 instead of 200.
  const QXHeaders since{{"If-Modified-Since", *head->header("last-modified")}};
  const auto notModified = QXHTTP::request("GET", nginx.url("/file.txt"), &since, nullptr, &error);
  ASSERT_NE(notModified, nullptr) << error;
  EXPECT_EQ(notModified->status(), 304);
  EXPECT_EQ(notModified->body(), "");
  const auto lines = logLines(nginx, 3);
  ASSERT_EQ(lines.size(), 3u);
  // Had the client misjudged where the HEAD or the 204 answer ends, the third request could not
  // have used the first one's connection.
  EXPECT_EQ(connectionOf(lines[2]), connectionOf(lines[0]));
}

TEST_F(HttpNginx, RangeAndErrorStatusesAreAnswers) {
  const NginxServer nginx;
  nginx.put("digits.txt", "0123456789abcdefghij");
  std::string error;
  // Both ends of a byte range are included, so 10-14 is five bytes, starting at the "a" after the
  // ten digits.
  const QXHeaders range{{"Range", "bytes=10-14"}};
  const auto part = QXHTTP::request("GET", nginx.url("/digits.txt"), &range, nullptr, &error);
  ASSERT_NE(part, nullptr) << error;
  EXPECT_EQ(part->status(), 206);
  EXPECT_EQ(part->body(), "abcde");
  const auto missing = QXHTTP::get(nginx.url("/missing"), &error);
  ASSERT_NE(missing, nullptr) << error;
  EXPECT_EQ(missing->status(), 404);
  EXPECT_NE(missing->body().find("404 Not Found"), std::string::npos);
}

namespace {

// Keeps what a request gives its sink.
class RecordingSink : public QXBodySink {
 public:
  // Appending instead of overwriting makes an extra call visible: a redirect passed on to the sink
  // would leave {301, 200} in statuses.
  void begin(const QXResponse& answer, int64_t length) override {
    statuses.push_back(answer.status());
    lengths.push_back(length);
  }
  void take(std::string_view bytes) override {
    body.append(bytes);
    ++pieces;
  }

  std::vector<int> statuses;
  std::vector<int64_t> lengths;
  std::string body;
  int pieces = 0;
};

}  // namespace

TEST_F(HttpNginx, ASinkGetsTheFinalBodyInflatedAsItArrivesAndNoRedirectsBody) {
  const NginxServer nginx({std::nullopt,
                           "gzip on; gzip_types *; gzip_min_length 0; absolute_redirect off;"
                           "location = /moved { return 301 /big.txt; }"});
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  nginx.put("big.txt", text);
  std::string error;
  RecordingSink sink;
  const auto r = QXHTTP::request("GET", nginx.url("/moved"), nullptr, nullptr, &sink, &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(r->url(), nginx.url("/big.txt"));
  // With a sink given, the bytes go there and the response's own body stays empty.
  EXPECT_EQ(r->body(), "");
  EXPECT_EQ(sink.statuses, std::vector<int>{200});
  EXPECT_EQ(sink.lengths, std::vector<int64_t>{-1});  // chunked
  EXPECT_EQ(sink.body, text);
  // More than one piece shows that the body, 1,088,890 bytes once inflated, was not collected
  // first and handed over in one go.
  EXPECT_GT(sink.pieces, 1);

  // An error status that is the final answer reaches the sink too, so a sink that wants only good
  // content has to look at the status in begin.
  RecordingSink missing;
  const auto notFound =
      QXHTTP::request("GET", nginx.url("/none.txt"), nullptr, nullptr, &missing, &error);
  ASSERT_NE(notFound, nullptr) << error;
  EXPECT_EQ(missing.statuses, std::vector<int>{404});
  EXPECT_FALSE(missing.body.empty());
}

TEST_F(HttpNginx, FourRedirectsAreFollowedAndTheFifthRefused) {
  // From /a1 the chain takes four redirects to /a5. /b0 puts one more in front, so the redirect
  // that /a4 sends becomes the fifth. Relative Location values also make the client resolve each
  // one against the current URL.
  const NginxServer nginx({std::nullopt,
                           "absolute_redirect off;"
                           "location = /a1 { return 301 /a2; }"
                           "location = /a2 { return 302 /a3; }"
                           "location = /a3 { return 307 /a4; }"
                           "location = /a4 { return 308 /a5; }"
                           "location = /b0 { return 301 /a1; }"
                           "location = /see { return 303 /a5; }"});
  nginx.put("a5", "the end");
  std::string error;
  const auto r = QXHTTP::get(nginx.url("/a1"), &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(r->body(), "the end");
  EXPECT_EQ(r->url(), nginx.url("/a5"));
  EXPECT_EQ(QXHTTP::get(nginx.url("/b0"), &error), nullptr);
  EXPECT_EQ(error, "too many redirects");

  const std::string body = "form=1";
  const auto seen = QXHTTP::request("POST", nginx.url("/see"), nullptr, &body, &error);
  ASSERT_NE(seen, nullptr) << error;
  EXPECT_EQ(seen->body(), "the end");
  // Twelve requests in all: five from /a1 to /a5, five from /b0 to /a4, where the client gives up,
  // then /see and /a5. Waiting for fewer could pick an earlier line as the last. The 303 turned
  // the POST into a GET.
  const std::string last = logLines(nginx, 12).back();
  EXPECT_EQ(last.substr(last.find("200 ")), "200 GET /a5");
}

TEST_F(HttpNginx, BodyOfExactly64MiBPassesAndOneByteMoreFails) {
  const NginxServer nginx;
  const size_t cap = 64u * 1024 * 1024;
  nginx.put("cap", std::string(cap, 'x'));
  nginx.put("over", std::string(cap + 1, 'x'));
  std::string error;
  const auto r = QXHTTP::get(nginx.url("/cap"), &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(r->body().size(), cap);
  EXPECT_EQ(QXHTTP::get(nginx.url("/over"), &error), nullptr);
  EXPECT_EQ(error, "the answer from 127.0.0.1 is larger than 64 MiB");
  EXPECT_EQ(QXIdlePool::shared().count(), 0);  // the failed answer's connection is gone
}

TEST_F(HttpNginx, UrlsThatAreNotHttpFail) {
  // In order: another scheme, no scheme, an empty host, port 0, then a control character, a space,
  // a CR LF pair and DEL inside the host. The host is copied into the Host field, where a line
  // break would begin a header of its own. No server is needed, as the URL itself is refused.
  for (const std::string url : {"ftp://example.org/file", "example.org/file", "http://:80/",
                                "http://host:0/", "http://ho\x01st/", "http://ho st/",
                                "http://a\r\nX-Injected: 1\r\nY:80/", "http://h\x7f/"}) {
    std::string error;
    EXPECT_EQ(QXHTTP::get(url, &error), nullptr);
    EXPECT_EQ(error, "not an http or https URL: " + url);
  }
}

}  // namespace
