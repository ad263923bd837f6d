// The resumable verified download against nginx (real Range answers, plain
// and TLS) and the scripted server (the answers nginx will not give), and
// fault runs that cut the connection again and again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "NVDownload.h"
#include "NginxServer.h"
#include "QXSHA256.h"
#include "ScriptedServer.h"
#include "ShortDeadlines.h"
#include "TempDir.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "Unprivileged.h"
#include "qxnet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The scripted request test compares this with the User-Agent header byte for byte, so a change to
// the client's agent string has to be made here as well.
const char* const kAgent = "Ossik/0 (Macintosh; Intel Mac OS X 10.4)";
// The whole error text, expected whenever the computed digest differs from the wanted one; the
// Answers cases compare it word for word.
const char* const kDigestSentence =
    "the download's SHA-256 is not the one the index gives: it was changed on the way, or is not "
    "the file the site published. Nothing was installed";

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same bytes
// on each run and a failure can be repeated. The cast keeps the low 8 bits, so the data holds NULs
// and other non-text bytes that a string-based copy would damage.
std::string payload(std::size_t n, unsigned seed = 1) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Callers rely on lower-case hex here: the "upper-case digest" case in Answers raises this result
// to capitals and expects the download to refuse it.
std::string sha256(std::string_view bytes) {
  QXSHA256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.hex();
}

// The names in folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives entries in no set order, so without the sort the comparisons with
  // literal lists could fail by chance. Subfolders are listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

// Collects the progress reports of one download.
struct Progress {
  // Guards reports, because the abort test polls last() from a second thread while the download is
  // still reporting.
  std::mutex lock;
  std::vector<std::int64_t> reports;
  void got(std::int64_t bytes) {
    const std::lock_guard guard(lock);
    reports.push_back(bytes);
  }
  // Gives -1 until the first report, which keeps "nothing yet" apart from a real report of 0
  // bytes; the abort test waits on that difference.
  std::int64_t last() {
    const std::lock_guard guard(lock);
    return reports.empty() ? -1 : reports.back();
  }
};

// An error of nullopt means that the fetch succeeded.
struct Outcome {
  std::optional<std::string> error;
  std::string log;  // what went to the standard error
  std::vector<std::int64_t> reports;
};

// Makes a new NVDownload for each call, so the only thing one call can hand to the next is what
// lies on disk. The random-cut test depends on this: it calls again and again, and progress
// survives only in the .part file. A size of 0 means that the index gives no size.
Outcome download(const std::string& url, const std::string& path, std::int64_t size,
                 const std::string& want) {
  NVDownload d;
  Progress progress;
  d.setTarget(&progress, &Progress::got);
  // GoogleTest allows one capture of the standard error at a time, so each capture must be
  // collected before the next begins, and calls of this helper cannot overlap.
  testing::internal::CaptureStderr();
  // The fetch runs inside this initializer; log and reports stay empty until it has returned and
  // are filled in below.
  Outcome outcome{d.fetch(url, path, size, want), "", {}};
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.reports = progress.reports;
  return outcome;
}

std::string resumeLog(std::string_view name, long long from, int status) {
  return "Norvane: " + std::string(name) + " goes on from " + std::to_string(from) +
         " bytes; the server answered " + std::to_string(status) + "\n";
}

// --- nginx, plain and TLS -------------------------------------------------

// nginx's access log as "STATUS METHOD URI" lines, once it holds count lines
// (nginx writes a line after the answer has gone out; a loaded machine may
// take a while, so the wait is long).
std::string requestsSeen(const NginxServer& nginx, std::size_t count) {
  std::string log;
  // 3000 tries of 20 ms make about 60 seconds. When they run out, the log is used as it stands, so
  // a missing request shows up as a failed comparison in the caller rather than a hang.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    log = nginx.accessLog();
    if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream lines(log);
  // Drops the first two fields of each line and keeps the rest. getline leaves the blank after the
  // second field in place, and substr(1) takes it off: "7 1 206 GET /file.bin" becomes "206 GET
  // /file.bin".
  std::string out, connection, requests, rest;
  while (lines >> connection >> requests && std::getline(lines, rest)) out += rest.substr(1) + "\n";
  return out;
}

// The parameter chooses the transport: true runs the test over TLS, false over plain HTTP.
// GoogleTest builds a new fixture for each test, so each one starts with an empty folder.
class DownloadNginx : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { loadTestAnchors(); }
  NginxOptions options(std::string serverConfig = "") const {
    NginxOptions o;
    // tls stays unset in the plain run, and that alone makes the difference between the two kinds
    // of server.
    if (GetParam()) o.tls = TestCertificates::shared().ec();
    o.serverConfig = std::move(serverConfig);
    return o;
  }
  const std::string content = payload(1000);
  TempDir dir;
};

// The 300 bytes on disk and the 700 from the server must together give the digest of all 1000, so
// the digest has to cover the bytes that were already there and not just the new ones.
TEST_P(DownloadNginx, ResumesAPartialFileWithA206) {
  const NginxServer nginx(options());
  nginx.put("file.bin", content);
  dir.write("file.bin.part", content.substr(0, 300));
  const Outcome o = download(nginx.url("/file.bin"), dir / "file.bin", 1000, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(o.log, resumeLog("file.bin", 300, 206));
  // The first report counts the resumed bytes, so a progress display starts at 300 and not at 0.
  EXPECT_EQ(o.reports.front(), 300);
  EXPECT_EQ(o.reports.back(), 1000);
  EXPECT_EQ(requestsSeen(nginx, 1), "206 GET /file.bin\n");
}

// A partial file as long as the index's size leaves no range to ask for. It is filled with 'x', so
// a client that kept it would fail on the digest; the empty log and the 200 show that it was
// dropped and no range was sent.
TEST_P(DownloadNginx, RemovesACompletePartialFileBeforeTheFirstRequest) {
  const NginxServer nginx(options());
  nginx.put("file.bin", content);
  dir.write("file.bin.part", std::string(1000, 'x'));
  const Outcome o = download(nginx.url("/file.bin"), dir / "file.bin", 1000, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
  EXPECT_EQ(o.log, "");
  EXPECT_EQ(o.reports.front(), 0);
  EXPECT_EQ(requestsSeen(nginx, 1), "200 GET /file.bin\n");
}

// With a size of 0 the client cannot know beforehand that 1200 bytes are too many. It asks for the
// range from 1200, nginx has only 1000 and answers 416, and the second request goes out without a
// range.
TEST_P(DownloadNginx, A416DropsThePartialFileAndFetchesAgain) {
  const NginxServer nginx(options());
  nginx.put("file.bin", content);
  dir.write("file.bin.part", payload(1200, 9));
  const Outcome o = download(nginx.url("/file.bin"), dir / "file.bin", 0, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
  EXPECT_EQ(requestsSeen(nginx, 2), "416 GET /file.bin\n200 GET /file.bin\n");
}

TEST_P(DownloadNginx, FollowsRelativeAndOtherHostRedirects) {
  const NginxServer other(options());
  other.put("elsewhere/file.bin", content);
  const std::string otherHost = GetParam() ? "127.0.0.1" : "localhost";
  const std::string scheme = GetParam() ? "https" : "http";
  // The other server must be running before this one is set up, because its port is written into
  // the second redirect. The first redirect is relative: "../new/file.bin" seen from /old/file.bin
  // leads to /new/file.bin.
  const NginxServer nginx(options(
      "absolute_redirect off;\n"
      "location = /old/file.bin { return 301 ../new/file.bin; }\n"
      "location = /new/file.bin { return 302 " +
      scheme + "://" + otherHost + ":" + std::to_string(other.port()) + "/elsewhere/file.bin; }"));
  const Outcome o = download(nginx.url("/old/file.bin"), dir / "file.bin", 1000, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
  EXPECT_EQ(requestsSeen(nginx, 2), "301 GET /old/file.bin\n302 GET /new/file.bin\n");
  EXPECT_EQ(requestsSeen(other, 1), "200 GET /elsewhere/file.bin\n");
}

// A 404 says nothing about the bytes already fetched, so they stay for a later try. The message
// names the host from the URL, which differs between the two runs.
TEST_P(DownloadNginx, MissingFileKeepsThePartialFile) {
  const NginxServer nginx(options());
  dir.write("file.bin.part", "0123456789");
  const Outcome o = download(nginx.url("/missing/file.bin"), dir / "file.bin", 0, "");
  EXPECT_EQ(o.error,
            (GetParam() ? "localhost" : "127.0.0.1") + std::string(" answered 404 for file.bin"));
  EXPECT_EQ(readFile(dir / "file.bin.part"), "0123456789");
}

// The lambda turns the parameter into a readable suffix, so a failing test is listed with "/Tls"
// or "/Plain" at its end.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, DownloadNginx, testing::Bool(),
                         [](const auto& test) { return test.param ? "Tls" : "Plain"; });

// --- the scripted server ------------------------------------------------

// Requests seen by scripts, across their threads.
struct Requests {
  std::mutex lock;
  std::vector<std::string> seen;
  void add(std::string request) {
    const std::lock_guard guard(lock);
    seen.push_back(std::move(request));
  }
};

// Reads one request, sends response and ends the connection in order.
Script answer(std::string response, Requests* requests = nullptr) {
  // The response is copied into the lambda because the script runs after answer() has returned.
  // The requests pointer is not owned: the Requests object must outlive the server, which is why
  // the tests declare it first.
  return [response, requests](ScriptedConnection& c) {
    const std::string request = c.readRequest();
    // Recorded before the response is sent, so by the time the client has its answer the request
    // is already in the list.
    if (requests) requests->add(request);
    c.send(response);
    c.close();
  };
}

// Each entry in fields must bring its own CRLF; the one added last is the empty line that ends the
// head. head("200 OK") gives "HTTP/1.1 200 OK\r\n\r\n".
std::string head(std::string_view statusLine, std::string_view fields = "") {
  return "HTTP/1.1 " + std::string(statusLine) + "\r\n" + std::string(fields) + "\r\n";
}

class DownloadScripted : public testing::Test {
 protected:
  const std::string content = payload(1000);
  TempDir dir;
};

TEST_F(DownloadScripted, SendsTheRequestByteForByteAndAppendsA206) {
  Requests requests;
  const ScriptedServer server({answer(
      head("206 Partial Content", "Content-Length: 700\r\n") + content.substr(300), &requests)});
  dir.write("file.bin.part", content.substr(0, 300));
  // The URL is built by hand to carry an escape, a query and a fragment. The request must hold
  // "%20" and "?x=1" unchanged, while "#top" stays with the client.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/d%20ir/file.bin?x=1#top";
  const Outcome o = download(url, dir / "file.bin", 1000, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  // An ASSERT, because the next check reads seen[0] and must not run on an empty list.
  ASSERT_EQ(requests.seen.size(), 1u);
  EXPECT_EQ(
      requests.seen[0],
      "GET /d%20ir/file.bin?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(kAgent) +
          "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n"
          "Range: bytes=300-\r\n\r\n");
  EXPECT_EQ(o.log, resumeLog("file.bin", 300, 206));
  EXPECT_EQ(o.reports.front(), 300);
  EXPECT_EQ(o.reports.back(), 1000);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
}

// The 300 'x' bytes are not part of the file. If they stayed on disk or in the running digest when
// the 200 came, the check at the end would fail, so both must start over, and progress goes back
// to 0.
TEST_F(DownloadScripted, A200ToARangeRequestStartsTheFileAndDigestAgain) {
  Requests requests;
  const ScriptedServer server(
      {answer(head("200 OK", "Content-Length: 1000\r\n") + content, &requests)});
  dir.write("file.bin.part", std::string(300, 'x'));
  const Outcome o = download(server.url("/file.bin"), dir / "file.bin", 1000, sha256(content));
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_NE(requests.seen.at(0).find("\r\nRange: bytes=300-\r\n"), std::string::npos);
  EXPECT_EQ(o.log, resumeLog("file.bin", 300, 200));
  EXPECT_EQ(o.reports.front(), 0);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
}

// A size of 0 gives nothing to measure the partial file against, so its 10 bytes are taken as they
// are and the server's 990 complete the file.
TEST_F(DownloadScripted, WithoutAnExpectedSizeAnyPartialFileIsResumed) {
  Requests requests;
  const ScriptedServer server({answer(
      head("206 Partial Content", "Content-Length: 990\r\n") + content.substr(10), &requests)});
  dir.write("file.bin.part", content.substr(0, 10));
  const Outcome o = download(server.url("/file.bin"), dir / "file.bin", 0, "");
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_NE(requests.seen.at(0).find("\r\nRange: bytes=10-\r\n"), std::string::npos);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
}

// A partial file planted by another user: a link to a root-only file (also
// one planted again while the request is on its way), a second name of it,
// another user's file, a FIFO. None is read or written through; it is
// removed and the file fetched from the start.
TEST_F(DownloadScripted, APlantedPartialFileIsRemovedNeverWrittenThrough) {
  const std::string secret = dir.write("secret", "root's alone", 0600);
  const std::string part = dir / "file.bin.part";
  const auto link = [&] { fs::create_symlink(secret, part); };
  struct Case {
    const char* what;
    // Runs before the fetch begins. The second function runs when the request has arrived but no
    // answer has gone out; an empty one means that nothing is planted then.
    std::function<void()> plantBefore;
    std::function<void()> plantDuringRequest;
  };
  const Case cases[] = {
      {"a link", link, {}},
      {"a link planted again", link, link},
      {"a second name", [&] { fs::create_hard_link(secret, part); }, {}},
      {"another user's file",
       [&] {
         // These 300 bytes are a true beginning of the file, so the owner is the only reason to
         // refuse them.
         dir.write("file.bin.part", content.substr(0, 300));
         // Giving a file away takes root rights. Without them it would stay the caller's own and
         // be resumed, and the check for a missing Range line would fail.
         chown(part.c_str(), 65534, 65534);
       },
       {}},
      {"a FIFO", [&] { mkfifo(part.c_str(), 0666); }, {}},
  };
  for (const Case& c : cases) {
    Requests requests;
    const ScriptedServer server({[&](ScriptedConnection& connection) {
      requests.add(connection.readRequest());
      // create_symlink throws if the name is taken, so the second planting also relies on the
      // first link having been removed before the request went out.
      if (c.plantDuringRequest) c.plantDuringRequest();
      connection.send(head("200 OK", "Content-Length: 1000\r\n") + content);
      connection.close();
    }});
    c.plantBefore();
    const Outcome o = download(server.url("/file.bin"), dir / "file.bin", 1000, sha256(content));
    EXPECT_EQ(o.error, std::nullopt) << c.what;
    // With no Range line, the planted bytes were not counted as progress.
    EXPECT_EQ(requests.seen.at(0).find("Range:"), std::string::npos) << c.what;
    EXPECT_EQ(readFile(dir / "file.bin"), content) << c.what;
    EXPECT_EQ(readFile(secret), "root's alone") << c.what;
    // The mode is checked along with the content, since a change of permissions through the link
    // would reach the secret file without altering a byte of it.
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"file.bin", "secret"})) << c.what;
    // The cases share one folder, so the finished file has to go before the next case lists the
    // names again.
    fs::remove(dir / "file.bin");
  }
}

// A planted partial file the caller cannot remove fails the download with
// the reason, before any request.
TEST_F(DownloadScripted, APlantedPartialFileThatCannotBeRemovedFailsTheDownload) {
  const std::string secret = dir.write("secret", "root's alone", 0600);
  const std::string caches = dir / "caches";
  fs::create_directory(caches);
  // Lets the child pass through the folder to reach caches.
  chmod(dir.path().c_str(), 0755);
  // The sticky bit lets anyone create files here, but only the owner of a file or of the folder,
  // or root, may remove one; that is where "Operation not permitted" comes from. A separate chmod
  // is needed because the umask limits what create_directory sets.
  chmod(caches.c_str(), 01777);
  fs::create_symlink(secret, caches + "/file.bin.part");
  const ChildOutcome child = runInChild([&] {
    NVDownload d;
    // No server is started for this address. Had the client tried to connect first, the result
    // would be a connection error instead of the removal error, so the text also proves the order.
    return d.fetch("http://127.0.0.1:9/file.bin", caches + "/file.bin", 1000, "")
        .value_or("no error");
  });
  EXPECT_EQ(child.result, "cannot remove " + caches + "/file.bin.part: Operation not permitted");
  EXPECT_EQ(readFile(secret), "root's alone");
}

// One answer each; what the fetch says and what it leaves in the folder.
TEST_F(DownloadScripted, Answers) {
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // Hex 1F4 is 500, so two chunks make up the 1000 bytes. Between them they cover both letter
  // cases, blanks around the size, extensions after the semicolon, and a trailer line after the
  // closing zero chunk.
  const std::string chunkedBody = "1F4;name=value\r\n" + content.substr(0, 500) + "\r\n" +
                                  "  1f4 ; x\r\n" + content.substr(500) +
                                  "\r\n0\r\nTrailer: x\r\n\r\n";
  // Each row gives an answer, the index's size and digest, the expected error and the names left
  // behind. A body cut short of its Content-Length is known to be incomplete, so its 400 bytes are
  // kept. A cut chunked body (3e8 is 1000) is caught by the size check, or by the digest when the
  // size is 0, and nothing is kept. Where chunked and a length of 7 appear together, the chunks
  // decide.
  const struct {
    const char* name;
    std::string response;
    std::int64_t size;
    std::string want;
    std::optional<std::string> error;
    std::vector<std::string> left;
  } cases[] = {
      {"chunked, upper-case sizes and extensions",
       head("200 OK", chunked) + chunkedBody,
       1000,
       sha256(content),
       std::nullopt,
       {"file.bin"}},
      {"chunk sizes with many leading zeros",
       head("200 OK", chunked) + "00000000000000000000001F4\r\n" + content.substr(0, 500) +
           "\r\n000000000000000000001f4\r\n" + content.substr(500) + "\r\n0000\r\n\r\n",
       1000,
       sha256(content),
       std::nullopt,
       {"file.bin"}},
      {"Content-Length and chunked",
       head("200 OK", "Content-Length: 7\r\n" + chunked) + chunkedBody,
       1000,
       sha256(content),
       std::nullopt,
       {"file.bin"}},
      {"no length: read to the end",
       head("200 OK") + content,
       1000,
       sha256(content),
       std::nullopt,
       {"file.bin"}},
      {"Content-Length cut short",
       head("200 OK", "Content-Length: 1000\r\n") + content.substr(0, 400),
       1000,
       sha256(content),
       "the download broke off before its end",
       {"file.bin.part"}},
      {"chunked cut short, size check",
       head("200 OK", chunked) + "3e8\r\n" + content.substr(0, 400),
       1000,
       sha256(content),
       "the download has 400 bytes, not the 1000 the index gives",
       {}},
      {"chunked cut short, digest check",
       head("200 OK", chunked) + "3e8\r\n" + content.substr(0, 400),
       0,
       sha256(content),
       kDigestSentence,
       {}},
      {"wrong digest",
       head("200 OK", "Content-Length: 1000\r\n") + content,
       1000,
       sha256("something else"),
       kDigestSentence,
       {}},
      {"upper-case digest",
       head("200 OK", "Content-Length: 1000\r\n") + content,
       1000,
       [&] {
         // The digest comparison is exact about letter case, so the index must give lower-case
         // hex; the right digest in capitals counts as a mismatch.
         std::string d = sha256(content);
         for (char& c : d) c = static_cast<char>(std::toupper(c));
         return d;
       }(),
       kDigestSentence,
       {}},
      {"wrong size",
       head("200 OK", "Content-Length: 1000\r\n") + content,
       1200,
       "",
       "the download has 1000 bytes, not the 1200 the index gives",
       {}},
      {"status line not HTTP",
       "SSH-2.0-OpenSSH_9.2\r\n\r\n",
       1000,
       "",
       "127.0.0.1 did not answer: unknown error",
       {}},
      {"head cut short",
       "HTTP/1.1 200 OK\r\nContent-Le",
       1000,
       "",
       "127.0.0.1 did not answer: unknown error",
       {}},
      {"redirect without Location",
       head("302 Found", "Content-Length: 0\r\n"),
       1000,
       "",
       "127.0.0.1 answered 302 for file.bin",
       {}},
      {"416 without a Range line",
       head("416 Range Not Satisfiable"),
       1000,
       "",
       "127.0.0.1 answered 416 for file.bin",
       {}},
      {"404 keeps the partial file from before",
       head("404 Not Found", "Content-Length: 3\r\n") + "no!",
       1000,
       "",
       "127.0.0.1 answered 404 for file.bin",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and server per case, so a file left by one answer cannot be resumed by the next.
    const TempDir folder;
    const ScriptedServer server({answer(c.response)});
    const Outcome o = download(server.url("/d/file.bin"), folder / "file.bin", c.size, c.want);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(namesIn(folder.path()), c.left);
    if (c.left == std::vector<std::string>{"file.bin"}) {
      EXPECT_EQ(readFile(folder / "file.bin"), content);
    }
    if (c.left == std::vector<std::string>{"file.bin.part"}) {
      EXPECT_EQ(readFile(folder / "file.bin.part"), content.substr(0, 400));
    }
  }
}

TEST_F(DownloadScripted, FiveRedirectsPassSixAreTooMany) {
  // Both runs end with six connections. Five redirects and the final 200 make six; with six
  // redirects the client gives up on reading the sixth, so the 200 behind it is not asked for.
  for (const int redirects : {5, 6}) {
    SCOPED_TRACE(redirects);
    std::vector<Script> scripts;
    for (int i = 1; i <= redirects; ++i)
      scripts.push_back(
          answer(head("302 Found", "Location: /hop" + std::to_string(i) + "/file.bin\r\n")));
    scripts.push_back(answer(head("200 OK", "Content-Length: 1000\r\n") + content));
    const TempDir folder;
    const ScriptedServer server(scripts);
    const Outcome o = download(server.url("/file.bin"), folder / "file.bin", 1000, sha256(content));
    EXPECT_EQ(o.error,
              redirects == 5 ? std::nullopt : std::optional<std::string>("too many redirects"));
    EXPECT_EQ(server.connections(), 6);
  }
}

TEST_F(DownloadScripted, A416RetryCountsLikeARedirect) {
  // The retry after a 416 uses up one of the five permitted hops. The 416 and four redirects spend
  // them all, so the fifth redirect, on connection six, is one too many. The partial file was
  // dropped at the 416 and is not brought back.
  std::vector<Script> scripts{answer(head("416 Range Not Satisfiable"))};
  for (int i = 1; i <= 5; ++i) scripts.push_back(answer(head("301 Moved", "Location: /again\r\n")));
  const ScriptedServer server(scripts);
  dir.write("file.bin.part", "0123456789");
  EXPECT_EQ(download(server.url("/file.bin"), dir / "file.bin", 0, "").error, "too many redirects");
  EXPECT_EQ(server.connections(), 6);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// The index's size bounds what is written: a length over it is refused before
// any byte, a negative size before any request, and a 206 that starts
// elsewhere than the partial file's end drops the partial file and asks again.
TEST_F(DownloadScripted, TheIndexSizeBoundsTheFileBeforeAnyByteIsWritten) {
  const ScriptedServer tooLong(
      {answer(head("200 OK", "Content-Length: 5000\r\n") + std::string(5000, 'x'))});
  EXPECT_EQ(download(tooLong.url("/file.bin"), dir / "file.bin", 1000, "").error,
            "the download has 5000 bytes, not the 1000 the index gives");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});

  // The server stands ready with a good answer, so zero connections proves that the negative size
  // was refused before any attempt. The message says 0 bytes because nothing was fetched.
  const ScriptedServer unused({answer(head("200 OK", "Content-Length: 1000\r\n") + content)});
  EXPECT_EQ(download(unused.url("/file.bin"), dir / "file.bin", -1, "").error,
            "the download has 0 bytes, not the -1 the index gives");
  EXPECT_EQ(unused.connections(), 0);

  Requests requests;
  // The client asked for bytes from 300, but this 206 declares that it starts at 0; appending it
  // would repeat the first 300 bytes. The 206 answers in the other scripted tests carry no
  // Content-Range and are taken to start where the client asked.
  const ScriptedServer otherRange(
      {answer(head("206 Partial Content",
                   "Content-Range: bytes 0-999/1000\r\n"
                   "Content-Length: 1000\r\n") +
                  content,
              &requests),
       answer(head("200 OK", "Content-Length: 1000\r\n") + content, &requests)});
  dir.write("file.bin.part", content.substr(0, 300));
  EXPECT_EQ(download(otherRange.url("/file.bin"), dir / "file.bin", 1000, sha256(content)).error,
            std::nullopt);
  EXPECT_EQ(readFile(dir / "file.bin"), content);
  ASSERT_EQ(requests.seen.size(), 2u);
  EXPECT_EQ(requests.seen[1].find("Range:"), std::string::npos);
}

TEST_F(DownloadScripted, AddressConnectionAndFileFailures) {
  const ScriptedServer server({answer(head("200 OK", "Content-Length: 1000\r\n") + content)});
  for (const char* address : {"ftp://127.0.0.1/file.bin", "file.bin", "http://", "https:///"})
    EXPECT_EQ(download(address, dir / "file.bin", 0, "").error,
              "the address " + std::string(address) + " is not one Norvane can read");

  int closedPort;
  {
    // Started only to obtain a port number; the server is gone at the end of the block, so a
    // connection to that port is refused.
    const ScriptedServer gone({answer("")});
    closedPort = gone.port();
  }
  EXPECT_EQ(
      download("http://127.0.0.1:" + std::to_string(closedPort) + "/f", dir / "f", 0, "").error,
      "127.0.0.1: cannot connect to 127.0.0.1: Connection refused");

  // The folder "missing" does not exist, and the download does not create it: the error is the
  // system's own for opening the .part file.
  EXPECT_EQ(download(server.url("/file.bin"), dir / "missing/file.bin", 0, "").error,
            "cannot write " + dir / "missing/file.bin.part" + ": No such file or directory");

  // Writing a file inside "taken" makes it a folder. The download itself runs through with the
  // right size and digest, and only the last step, renaming taken.part over a folder, fails.
  dir.write("taken/inside", "x");
  const ScriptedServer again({answer(head("200 OK", "Content-Length: 1000\r\n") + content)});
  EXPECT_EQ(download(again.url("/file.bin"), dir / "taken", 1000, sha256(content)).error,
            "cannot rename " + dir / "taken.part" + ": Is a directory");
}

// A peer that sends every byte inside the read time-out but takes 10 seconds
// for the rest runs out of the (here small) deadline; what came of the body
// stays for the next fetch to resume.
TEST_F(DownloadScripted, SlowHeadsAndTricklingBodiesRunOutOfTime) {
  // The first case trickles 512 bytes of head at 20 ms each, about 10 seconds; the second trickles
  // 900 bytes of body, about 18. A head that runs out of time leaves no file, since no body has
  // begun, while a body that runs out leaves its partial file.
  const struct {
    std::string sent;
    std::string trickled;  // a byte every 20 ms
    std::string error;
    std::vector<std::string> left;
    std::chrono::milliseconds head;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n",
       "X-Slow: " + std::string(500, 'a') + "\r\n\r\n",
       "127.0.0.1 did not answer: timed out",
       {},
       ShortDeadlines::kSlowHead},
      {head("200 OK", "Content-Length: 1000\r\n") + content.substr(0, 100),
       content.substr(100),
       "the download broke off: timed out",
       {"file.bin.part"},
       ShortDeadlines::kPromptHead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const ShortDeadlines deadlines(c.head);
    const TempDir folder;
    const ScriptedServer server({[&c](ScriptedConnection& connection) {
      connection.readRequest();
      // The trickle starts only if the first part could still be sent.
      if (connection.send(c.sent)) connection.trickle(c.trickled, 20);
    }});
    const Outcome o = download(server.url("/file.bin"), folder / "file.bin", 1000, "");
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(namesIn(folder.path()), c.left);
  }
}

// Reports at the times given (in seconds, exact in binary), driven by a
// clock of the test's own.
TEST(DownloadProgress, ReportsAtMostOnceAQuarterSecondUnlessForced) {
  NVDownload d;
  Progress progress;
  d.setTarget(&progress, &Progress::got);
  double now = 0;
  // The lambda holds now by reference, so assigning to it before each tell() moves the download's
  // clock.
  d.setClock([&now] { return now; });
  // The quarter second is inclusive: 100.25 - 100.0 is exactly 0.25 and goes out. A strict
  // comparison in tell() would lose the 30 and the first 60.
  const struct {
    double at;
    std::int64_t bytes;
    bool force;
  } steps[] = {
      {100.0, 0, false},      // the first report always goes out
      {100.125, 10, false},   // thinned
      {100.1875, 20, false},  // thinned
      {100.25, 30, false},    // a quarter second after the last report
      {100.375, 40, true},    // forced
      {100.5, 50, false},     // thinned: a forced report counts as the last
      {100.625, 60, false},   // a quarter second after the forced one
      {100.625, 60, true},    // forced again at once
  };
  for (const auto& step : steps) {
    now = step.at;
    d.tell(step.bytes, step.force);
  }
  // 60 appears twice because a forced report goes out even when neither the time nor the count has
  // changed.
  EXPECT_EQ(progress.reports, (std::vector<std::int64_t>{0, 30, 40, 60, 60}));
}

TEST_F(DownloadScripted, ProgressBetweenTheForcedReportsIsThinned) {
  const ScriptedServer server({[](ScriptedConnection& c) {
    c.readRequest();
    c.send(head("200 OK", "Content-Length: 40000\r\n"));
    // Forty separate sends give the client many chances to report between the start and the end,
    // all of which the frozen clock must hold back.
    for (int i = 0; i < 40; ++i) c.send(std::string(1000, 'x'));
    c.close();
  }});
  NVDownload d;
  Progress progress;
  d.setTarget(&progress, &Progress::got);
  d.setClock([] { return 100.0; });  // time stands still: only forced reports go out
  EXPECT_EQ(d.fetch(server.url("/file.bin"), dir / "file.bin", 40000, ""), std::nullopt);
  EXPECT_EQ(progress.reports, (std::vector<std::int64_t>{0, 40000}));
}

// --- stopping and fault runs, plain and TLS ----------------------------

class DownloadFaults : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { loadTestAnchors(); }
  std::optional<ServerCredentials> tls() const {
    if (GetParam()) return TestCertificates::shared().ec();
    return std::nullopt;
  }
  TempDir dir;
};

TEST_P(DownloadFaults, AbortWhileAReadBlocksStopsAtOnceAndKeepsThePartialFile) {
  const ScriptedServer server(
      {[](ScriptedConnection& c) {
        c.readRequest();
        c.send(head("200 OK", "Content-Length: 1000\r\n") + std::string(100, 'x'));
        // Keeps the connection open and silent, so the client's read has to block; closing here
        // would end the fetch with a broken-off error before abort() was tried.
        c.waitForPeerClose(20000);
      }},
      tls());
  NVDownload d;
  Progress progress;
  d.setTarget(&progress, &Progress::got);
  Clock::time_point abortedAt;
  // abort() must work from a thread other than the one inside fetch(), so a helper thread calls
  // it. It first waits for a progress report, which shows that the fetch is under way.
  std::thread stopper([&] {
    while (progress.last() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the read is blocked by now
    abortedAt = Clock::now();
    d.abort();
  });
  const auto error = d.fetch(server.url("/file.bin"), dir / "file.bin", 1000, "");
  const auto returnedAt = Clock::now();
  // The join must come before abortedAt is read, since the helper thread writes it without a lock,
  // and before the thread object is destroyed, which would end the program if it were still
  // joinable.
  stopper.join();
  EXPECT_EQ(error, "stopped");
  EXPECT_TRUE(d.aborted());
  // Left alone, the read would wait for its 30-second time-out.
  EXPECT_LT(returnedAt - abortedAt, std::chrono::seconds(15));
  // The 100 bytes that arrived before the stop must be on disk, ready for a later resume.
  EXPECT_EQ(readFile(dir / "file.bin.part"), std::string(100, 'x'));
}

// A script that sends start and then block after block until the peer goes.
Script sendingWithoutEnd(std::string start, std::string block) {
  // send() turns false once the peer is gone, and that is the loop's only exit: the script ends
  // because the client closes its side.
  return [start, block](ScriptedConnection& c) {
    c.readRequest();
    for (bool sent = c.send(start); sent; sent = c.send(block)) {
    }
  };
}

// A server that never stops sending: the body by its length is kept and the
// connection's close ends in bounded time; a body without a length or with
// endless chunks stops as soon as it would pass the index's size, with none
// of it written beyond.
TEST_P(DownloadFaults, AServerThatNeverStopsSendingWritesNoMoreThanTheIndexSize) {
  const std::string content = payload(100000);
  const std::string sixteenK(16384, 'x');
  // whole marks the one case that must succeed: its Content-Length ends the body at 100000 and the
  // extra blocks are ignored. Without a length, the first block after the content passes the
  // limit. With chunks of hex 4000, or 16384 bytes, six make 98304 and the seventh would reach
  // 114688.
  const struct {
    const char* name;
    std::string start;
    std::string block;
    bool whole;
  } cases[] = {
      {"bytes after the length", head("200 OK", "Content-Length: 100000\r\n") + content, sixteenK,
       true},
      {"no length", head("200 OK") + content, sixteenK, false},
      {"chunks without end", head("200 OK", "Transfer-Encoding: chunked\r\n"),
       "4000\r\n" + sixteenK + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    const ScriptedServer server({sendingWithoutEnd(c.start, c.block)}, tls());
    const Outcome o = download(server.url("/file.bin"), folder / "file.bin", 100000, "");
    // Even in the failing cases no report may pass the index's size.
    EXPECT_LE(*std::max_element(o.reports.begin(), o.reports.end()), 100000);
    if (c.whole) {
      EXPECT_EQ(o.error, std::nullopt);
      EXPECT_EQ(readFile(folder / "file.bin"), content);
      continue;
    }
    ASSERT_TRUE(o.error.has_value());
    // The total depends on how much had arrived when the limit was passed, so it is read out of
    // the message and only required to be over 100000.
    long long total = 0;
    ASSERT_EQ(std::sscanf(o.error->c_str(), "the download has %lld bytes, not the 100000 the index",
                          &total),
              1)
        << *o.error;
    EXPECT_GT(total, 100000);
    // sscanf returns 1 as soon as the number is read, even if the words after it differ, so the
    // end of the sentence needs a check of its own.
    EXPECT_TRUE(o.error->ends_with(" bytes, not the 100000 the index gives")) << *o.error;
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
  }
}

// fetch() does not clear an earlier abort(): an object stopped beforehand stays stopped, and the
// server sees no connection.
TEST_P(DownloadFaults, AbortBeforeTheFetchOpensNoConnection) {
  const ScriptedServer server({answer(head("200 OK", "Content-Length: 1\r\n") + "x")}, tls());
  NVDownload d;
  d.abort();
  EXPECT_EQ(d.fetch(server.url("/file.bin"), dir / "file.bin", 1, ""), "stopped");
  EXPECT_EQ(server.connections(), 0);
}

// The first number of a "Range: bytes=N-" line, or 0.
std::size_t rangeStart(const std::string& request) {
  // The leading CRLF ties the match to the start of a header line. stoul stops at the dash, so
  // "Range: bytes=300-" gives 300.
  const std::string marker = "\r\nRange: bytes=";
  const std::size_t at = request.find(marker);
  return at == std::string::npos ? 0 : std::stoul(request.substr(at + marker.size()));
}

// Every connection answers from the asked offset (now and then with the
// whole file instead) and is mostly cut at a random place in the body; the
// fetch is run again until it succeeds. Five files, each with its own luck.
TEST_P(DownloadFaults, ConnectionsCutAtRandomUntilTheFileIsComplete) {
  // The same cut reads differently on the two transports: over TLS it is reported as a closed
  // connection, in plain HTTP as a body shorter than its Content-Length.
  const std::string brokeOff = GetParam()
                                   ? "the download broke off: the server closed the connection"
                                   : "the download broke off before its end";
  int failures = 0;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    const std::string content = payload(300000, seed);
    // Protects the random generator, which the script uses on the server's threads; it is held
    // only while the numbers are drawn, not while sending.
    std::mutex lock;
    std::mt19937 random(seed);
    // One script serves all the connections of a file, so what it sends depends only on the offset
    // asked for and the numbers drawn.
    const ScriptedServer server(
        {[&](ScriptedConnection& c) {
          const std::size_t from = rangeStart(c.readRequest());
          std::size_t cut;
          bool whole;
          {
            const std::lock_guard guard(lock);
            whole = random() % 8 == 0;
            const std::size_t start = whole ? 0 : from;
            // One time in ten the rest is sent in full. Otherwise the cut falls between start + 1
            // and the end: from 100000 of 300000 it lies in 100001 to 300000, so at least one body
            // byte is sent. The modulo needs start below the size, which holds because a partial
            // file of full length is removed before the request.
            cut = random() % 10 == 0 ? content.size()
                                     : start + 1 + random() % (content.size() - start);
          }
          const std::size_t start = whole ? 0 : from;
          const std::string status = start > 0 ? "206 Partial Content" : "200 OK";
          // The length announced is that of the whole rest, even when the body will be cut, so
          // that the client can tell that bytes are missing.
          c.send(
              head(status, "Content-Length: " + std::to_string(content.size() - start) + "\r\n"));
          c.send(std::string_view(content).substr(start, cut - start));
          // Only a body sent to its end gets an orderly close; the others are dropped.
          if (cut == content.size())
            c.close();
          else
            c.drop();
        }},
        tls());
    const TempDir folder;
    for (int run = 0;; ++run) {
      // Stops a fetch that makes no headway from looping without end.
      ASSERT_LT(run, 200);
      const auto error =
          download(server.url("/file.bin"), folder / "file.bin", 300000, sha256(content)).error;
      if (!error) break;
      ++failures;
      // Each failed run must fail for the expected reason and leave just the partial file, or the
      // next run would have nothing to resume.
      ASSERT_EQ(error, brokeOff);
      ASSERT_EQ(namesIn(folder.path()), std::vector<std::string>{"file.bin.part"});
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(readFile(folder / "file.bin"), content);
  }
  // Makes sure that the cuts really happened: over five files at least 20 runs must have failed,
  // or the test would pass without having tried much resuming.
  EXPECT_GE(failures, 20);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, DownloadFaults, testing::Bool(),
                         [](const auto& test) { return test.param ? "Tls" : "Plain"; });

}  // namespace
