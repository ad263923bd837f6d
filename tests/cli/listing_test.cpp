// End-to-end tests of "-list": the built bundle, run as its own process
// against nginx on 127.0.0.1 and a fixture Mac, judged by its standard
// output, standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Environment.h"
#include "MacTree.h"
#include "NginxServer.h"
#include "ScriptedServer.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace {

namespace fs = std::filesystem;

// A copy of the built bundle that trusts the test authorities only, and a
// fixture Mac (NORVANE_ROOT and HOME point into it while the test runs).
class Listing : public ::testing::Test {
 protected:
  // Every test has its own copy of the bundle, so one may remove or spoil the certificate file
  // without touching the others.
  Listing() {
    fs::copy(NORVANE_TEST_BUNDLE_DIR, bundle(), fs::copy_options::recursive);
    fs::copy_file(TestCertificates::shared().anchors(), anchorsPath(),
                  fs::copy_options::overwrite_existing);
    // The header line and the sentences about a needed system, as the tests expect them, quote
    // this version.
    mac_.systemVersion("10.4.11");
  }

  std::string bundle() const { return dir_ / "Norvane.app"; }
  std::string anchorsPath() const { return bundle() + "/Contents/Resources/cacert.pem"; }
  void installApp(const std::string& name, const std::string& ident,
                  std::optional<std::string> version) const {
    // Without a version the app is still found, but the listing can only call its state "unknown".
    MacTree::app(mac_.mac("/Applications/" + name), ident, std::move(version));
  }

  // Runs the bundle's executable with args.
  ProgramRun run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{bundle() + "/Contents/MacOS/Norvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }

  // Expects the listing of url to fail with line on standard error.
  void expectFailure(const std::string& url, const std::string& line) const {
    // Standard error is compared whole, so a second line would fail the test, and the empty output
    // shows that not even the header was printed.
    const ProgramRun outcome = run({"-list", url});
    EXPECT_EQ(outcome.errors, line + "\n") << url;
    EXPECT_EQ(outcome.output, "") << url;
    EXPECT_EQ(outcome.status, 1) << url;
  }

  MacTree mac_;
  TempDir dir_;
};

// serverConfig holds further nginx directives, such as a test's redirects and gzip settings.
NginxOptions tlsServer(std::string serverConfig = "") {
  return {TestCertificates::shared().ec(), std::move(serverConfig)};
}

// The two lines that begin every successful listing. The word "packages" stays plural for a count
// of 1, and url is the address as it was given on the command line.
std::string header(size_t count, const std::string& url) {
  return "# this Mac: i386, Mac OS X 10.4.11; " + std::to_string(count) + " packages from " + url +
         "\n# id version state installed blocks image size\n";
}

TEST_F(Listing, PrintsEveryStateBlockingReasonAndImageInIndexOrder) {
  // Against the index below, 1.0 equals 1.0 (current), 0.9 is behind 1.0 (older), 2.0 is ahead of
  // 1.5 (newer), and an app without a version cannot be compared (unknown).
  installApp("Current.app", "org.test.current", "1.0");
  installApp("Older.app", "org.test.older", "0.9");
  installApp("Newer.app", "org.test.newer", "2.0");
  installApp("Plain.app", "org.test.plain", std::nullopt);
  // The kit is no app: its installed version comes from a receipt, matched by the name in its
  // "install" entry.
  mac_.receipt("Kit.pkg", "org.test.kit", "3.1");
  const NginxServer server(tlsServer());
  // Twelve entries, of which seven are listed. The string, the number, the entry without a
  // download, the one whose download is not an object and the one whose id is a number are skipped
  // without an error. An empty download object is enough to be listed, as "missing" shows.
  server.put("packages.json", R"({"site": "test", "packages": [
    {"id": "current", "version": "1.0",
     "install": {"kind": "app", "app": "Current.app", "bundle": "org.test.current"},
     "download": {"url": "https://x/c.dmg", "name": "images/Current-1.0.dmg", "size": 1234}},
    "a string is skipped", 42, {"id": "nodownload", "version": "1"},
    {"id": "baddownload", "version": "1", "download": "x", "downloads": {"i386": {}}},
    {"id": 7, "version": "1", "download": {}},
    {"id": "older", "version": "1.0",
     "install": {"kind": "app", "app": "Older.app", "bundle": "org.test.older"},
     "download": {"name": "Older-ppc.dmg", "size": 20},
     "downloads": {"i386": {"name": "Older-i386.dmg", "size": 10}, "ppc": {"name": "Older-ppc.dmg"}}},
    {"id": "newer", "version": "1.5", "needs": {"min": "10.5", "archs": ["ppc"]},
     "install": {"kind": "app", "app": "Newer.app", "bundle": "org.test.newer"},
     "download": {"name": "Newer.dmg", "size": "30"}},
    {"id": "plain", "version": "4", "install": {"kind": "app", "app": "Plain.app"},
     "download": {"name": "images/..", "size": 5}},
    {"id": "kit", "version": "3.1", "install": {"kind": "pkg", "receipt": "org.test.kit"},
     "download": {"name": "Kit.dmg", "size": 40}},
    {"id": "missing", "version": "2", "install": {"kind": "app", "app": "Missing.app"},
     "needs": {"archs": ["ppc", "i386"], "min": "10.4"}, "download": {}},
    {"id": "powerpc", "version": "1", "install": {"kind": "app", "app": "Missing.app"},
     "needs": {"archs": ["ppc"]}, "download": {"name": "PowerPC.dmg", "size": 9007199254740993}}
  ]})");
  const std::string url = server.url("/packages.json");
  // Arguments after the address change nothing.
  const ProgramRun outcome = run({"-list", url, "ignored", "arguments"});
  // "older" takes its image from the i386 entry of "downloads", not from "download". "newer" fails
  // on both system and processor, but only the system is named, and its size, given as a string,
  // counts as 0. "images/.." leaves no usable file name, so "-" is printed. The last size is 2^53
  // + 1, which a double cannot hold, so it shows that sizes are kept as whole numbers.
  EXPECT_EQ(outcome.output,
            header(7, url) +
                "current 1.0 current 1.0 \"\" Current-1.0.dmg 1234\n"
                "older 1.0 older 0.9 \"\" Older-i386.dmg 10\n"
                "newer 1.5 newer 2.0 \"It needs Mac OS X 10.5; this Mac has 10.4.11.\" "
                "Newer.dmg 0\n"
                "plain 4 unknown - \"\" - 5\n"
                "kit 3.1 current 3.1 \"\" Kit.dmg 40\n"
                "missing 2 absent - \"\" - 0\n"
                "powerpc 1 absent - \"It needs a PowerPC Mac.\" PowerPC.dmg "
                "9007199254740993\n");
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.status, 0);
}

// Each field is printed as "%s" prints it on the Mac: up to its first zero
// byte. A name holding one is no file name at all.
TEST_F(Listing, PrintsNoZeroBytes) {
  const NginxServer server(tlsServer());
  // In a raw string the escapes reach the server as written; the zero bytes arise only when the
  // program parses the JSON.
  server.put("packages.json", R"({"packages": [
    {"id": "nul\u0000id", "version": "1\u00002", "needs": {"min": "10.5\u0000x"},
     "download": {"name": "x\u0000.dmg", "size": 3}}]})");
  const std::string url = server.url("/packages.json");
  const ProgramRun outcome = run({"-list", url});
  // The sentence also ends at the zero byte after "10.5", losing the part about this Mac, while
  // the closing quote is still printed. The image's name becomes "-" rather than "x".
  EXPECT_EQ(outcome.output, header(1, url) + "nul 1 absent - \"It needs Mac OS X 10.5\" - 3\n");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

TEST_F(Listing, CountsWithoutSingularAndListsAnEmptyIndex) {
  const NginxServer server(tlsServer());
  // The second entry has no download and is skipped, so the count is 1, not 2.
  server.put("one.json", R"({"packages": [{"id": "solo", "version": "1", "download": {}}, {}]})");
  server.put("empty.json", R"({"packages": []})");
  ProgramRun outcome = run({"-list", server.url("/one.json")});
  EXPECT_EQ(outcome.output, header(1, server.url("/one.json")) + "solo 1 absent - \"\" - 0\n");
  EXPECT_EQ(outcome.status, 0);
  outcome = run({"-list", server.url("/empty.json")});
  // An index without packages is a success: the header alone, and status 0.
  EXPECT_EQ(outcome.output, header(0, server.url("/empty.json")));
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(Listing, ReadsAGzipBodyBehindARedirect) {
  std::string entries;
  for (int i = 0; i < 200; ++i)
    entries += std::string(i ? "," : "") + R"({"id": "p)" + std::to_string(i) +
               R"(", "version": "1", "download": {"size": 1}})";
  // nginx compresses by media type, so .json has to be mapped to the type that gzip_types names.
  // The redirect leads from the address asked for to the file itself.
  const NginxServer server(
      tlsServer("gzip on; gzip_types application/json; types { application/json json; }\n"
                "location = /old.json { return 301 /packages.json; }"));
  server.put("packages.json", R"({"packages": [)" + entries + "]}");
  const ProgramRun outcome = run({"-list", server.url("/old.json")});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  // rfind from position 0 tests only whether the output begins with the header. That header must
  // name the old address, not the redirect's target, and the count of 200 shows that the whole
  // body was unpacked and read.
  EXPECT_EQ(outcome.output.rfind(header(200, server.url("/old.json")), 0), 0u) << outcome.output;
}

TEST_F(Listing, WritesOneLineForEachFailureOfTheAnswer) {
  // The program has no earlier copy to fall back on here, so a 304 must be reported like any other
  // unusable answer.
  const NginxServer server(tlsServer("location = /unchanged.json { return 304; }"));
  // The files differ in where reading fails: a list inside an array is not looked for, a complete
  // value may not be followed by more text, a "packages" that is missing or no array counts as
  // none, and the last text stops inside its array.
  server.put("array.json", R"([{"packages": []}])");
  server.put("after.json", R"({"packages": []} x)");
  server.put("none.json", R"({"items": []})");
  server.put("notarray.json", R"({"packages": {"id": "a"}})");
  server.put("broken.json", R"({"packages": [)");
  const std::string unreadable = "the list of packages could not be read (";
  const struct {
    const char* path;
    std::string line;
  } cases[] = {
      {"/gone.json", server.url("/gone.json") + ": answered 404"},
      {"/unchanged.json", server.url("/unchanged.json") + ": answered 304"},
      {"/array.json", unreadable + "no packages in it)"},
      {"/after.json", unreadable + "text after the value)"},
      {"/none.json", unreadable + "no packages in it)"},
      {"/notarray.json", unreadable + "no packages in it)"},
      {"/broken.json", unreadable + "the text ends early)"},
  };
  // "/gone.json" was never put on the server, hence its 404.
  for (const auto& c : cases) expectFailure(server.url(c.path), c.line);
}

TEST_F(Listing, FailsWithTheAnchorLoadersWords) {
  fs::remove(anchorsPath());
  // Nothing needs to listen at this address: the certificates are read before any connection is
  // tried, or the line would tell of a refused connection instead.
  expectFailure("https://127.0.0.1:1/packages.json", "no cacert.pem in the bundle");
  std::ofstream(anchorsPath()) << "no certificates here\n";
  // A file that is there but holds no certificate gets a different sentence, which names its path.
  expectFailure("https://127.0.0.1:1/packages.json", "no certificates read from " + anchorsPath());
}

TEST_F(Listing, FailsWithTheConnectionLayersWords) {
  const auto& certificates = TestCertificates::shared();
  const struct {
    ServerCredentials credentials;
    std::string sentence;
    int code;
  } cases[] = {
      {certificates.expired(),
       "the server's certificate is expired or not yet valid (is the clock right?)",
       BR_ERR_X509_EXPIRED},
      {certificates.otherName(), "the server's certificate is for another name",
       BR_ERR_X509_BAD_SERVER_NAME},
      {certificates.unknownAuthority(), "the server's certificate is not from a known authority",
       BR_ERR_X509_NOT_TRUSTED},
  };
  // Each case needs a server of its own, since the certificate is fixed when the server starts.
  for (const auto& c : cases) {
    const NginxServer server({c.credentials, ""});
    server.put("packages.json", R"({"packages": []})");
    // The line names the address first, then the host, then the cause. The number is the TLS
    // library's own error code, taken from its constants so that the test follows them.
    expectFailure(server.url("/packages.json"), server.url("/packages.json") +
                                                    ": localhost: " + c.sentence + " (TLS error " +
                                                    std::to_string(c.code) + ")");
  }
}

TEST_F(Listing, FailsWhenNoAnswerComes) {
  // The server accepts the connection and reads the request, then closes without sending a byte,
  // so this is neither a refused connection nor a TLS failure.
  const ScriptedServer silent({[](ScriptedConnection& connection) {
                                connection.readRequest();
                                connection.close();
                              }},
                              TestCertificates::shared().ec());
  expectFailure(silent.url("/packages.json"),
                silent.url("/packages.json") + ": no answer from localhost");
  // Nothing listens on port 1.
  expectFailure(
      "http://127.0.0.1:1/packages.json",
      "http://127.0.0.1:1/packages.json: cannot connect to 127.0.0.1: Connection refused");
}

// Any other first argument starts the window instead: no table, and the
// index is not asked for (its failure would name the address).
TEST_F(Listing, TakesOnlyTheExactFirstArgument) {
  // Any other first argument starts the window, which needs a display.
  const std::string url = "https://127.0.0.1:1/packages.json";
  // The values are kept as optionals so that a variable that was not set before is removed again
  // afterwards, not left empty.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    saved.emplace_back(name, environmentValue(name));
    // All three have to go: QT_QPA_PLATFORM could name a platform that needs no display, and the
    // window would then start.
    setEnvironmentValue(name, std::nullopt);
  }
  // Near misses: other case, a longer word, no dash and two dashes.
  for (const char* first : {"-LIST", "-list2", "list", "--list"}) {
    const ProgramRun outcome = run({first, url});
    EXPECT_EQ(outcome.output, "") << first;
    // The exact text also shows that the index was not asked for, since the address is not in it.
    EXPECT_EQ(outcome.errors, "Norvane: the window needs a display; -list works without one\n")
        << first;
    EXPECT_EQ(outcome.status, 1) << first;
  }
  // EXPECT checks let the test run on after a failure, so this is reached; an ASSERT in the loop
  // would return before the variables were restored.
  for (const auto& [name, value] : saved) setEnvironmentValue(name, value);
}

}  // namespace
