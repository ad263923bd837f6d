// A signed site end to end: the built bundle, carrying the site's key, reads
// an index signed by norvane-sign from nginx over TLS in the listing and in
// norvane-install (the window's own check), and refuses one its signature
// does not vouch for. A bundle without keys never asks for a signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MacTree.h"
#include "NginxServer.h"
#include "SignTool.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace {

namespace fs = std::filesystem;

// A copy of the built bundle that trusts the test authorities, a fixture Mac,
// the site's key made by norvane-sign and nginx serving the site.
class SignedSite : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(NORVANE_TEST_BUNDLE_DIR, bundle(), fs::copy_options::recursive);
    fs::copy_file(TestCertificates::shared().anchors(), bundle() + "/Contents/Resources/cacert.pem",
                  fs::copy_options::overwrite_existing);
    mac_.systemVersion("10.4.11");
    const ProgramRun made = signTool({"keygen", siteKey()});
    ASSERT_EQ(made.status, 0) << made.errors;
    publicKey_ = lastLine(made.output);
  }

  std::string bundle() const { return dir_ / "Norvane.app"; }
  std::string siteKey() const { return dir_ / "site.key"; }
  std::string url() const { return server_.url("/packages.json"); }

  // Lists keys, in order, under NVIndexKeys in the bundle's Info.plist.
  void carryKeys(const std::vector<std::string>& keys) const {
    const std::string info = bundle() + "/Contents/Info.plist";
    std::string plist = readFile(NORVANE_TEST_BUNDLE_DIR "/Contents/Info.plist");
    const std::string array = "<key>NVIndexKeys</key>\n\t<array>";
    const size_t at = plist.find(array);
    ASSERT_NE(at, std::string::npos) << plist;
    std::string items;
    for (const std::string& key : keys) items += "\n\t\t<string>" + key + "</string>";
    plist.insert(at + array.size(), items);
    std::ofstream(info, std::ios::trunc) << plist;
  }
  // Serves index as /packages.json, signed with the site's key.
  void serveSigned(const std::string& index) const {
    const ProgramRun signing = signTool({"sign", siteKey(), server_.put("packages.json", index)});
    EXPECT_EQ(signing.status, 0) << signing.errors;
  }

  ProgramRun run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{bundle() + "/Contents/MacOS/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }
  ProgramRun list() const { return run("Norvane", {"-list", url()}); }
  ProgramRun dryInstall() const {
    return run("norvane-install", {"-index", url(), "-dry-run", "a"});
  }
  // What the dry run prints for the one package the site lists.
  static constexpr const char* kBatchOfA = "a 1 0 bytes\n1 package, 0 bytes to download\n";

  // Expects both faces to refuse the index with sentence (a lower-case
  // phrase; norvane-install shows it as a sentence).
  void expectRefusal(const std::string& sentence) const {
    const ProgramRun listed = list();
    EXPECT_EQ(listed.errors, sentence + "\n");
    EXPECT_EQ(listed.output, "");
    EXPECT_EQ(listed.status, 1);
    const ProgramRun installed = dryInstall();
    std::string shown = sentence;
    shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    EXPECT_EQ(lastLine(installed.errors), "norvane-install: " + shown + ".");
    EXPECT_EQ(installed.output, "");
    EXPECT_EQ(installed.status, 1);
  }

  TempDir dir_;
  MacTree mac_;
  std::string publicKey_;
  // Besides its access log, nginx logs each request as "STATUS URI" and
  // whether it asked only for a change ("conditional") or not ("whole").
  const NginxServer server_{
      {TestCertificates::shared().ec(),
       "access_log access.log norvane;\naccess_log " + (dir_ / "asked.log") + " asked;",
       "map \"$http_if_none_match$http_if_modified_since\" $asked { \"\" whole; default "
       "conditional; }\nlog_format asked '$status $request_uri $asked';"}};
};

constexpr char kIndex[] =
    R"({"serial": 3, "packages": [{"id": "a", "version": "1", "download": {"url": "https://x/a.dmg", "name": "a.dmg"}}]})";

TEST_F(SignedSite, BothFacesReadOnlyAnIndexItsSignatureVouchesFor) {
  carryKeys({publicKey_});
  serveSigned(kIndex);
  const ProgramRun listed = list();
  EXPECT_EQ(listed.output, "# this Mac: i386, Mac OS X 10.4.11; 1 packages from " + url() +
                               "\n# id version state installed blocks image size\n"
                               "a 1 absent - \"\" a.dmg 0\n");
  EXPECT_EQ(listed.status, 0) << listed.errors;
  const ProgramRun installed = dryInstall();
  EXPECT_EQ(installed.output, kBatchOfA);
  EXPECT_EQ(installed.status, 0) << installed.errors;

  std::string changed = kIndex;
  changed.replace(changed.find("\"a\""), 3, "\"b\"");
  // Of the same size and second, the change is seen by a later time only:
  // nginx's ETag and Last-Modified are made of both.
  const std::string changedFile = server_.put("packages.json", changed);
  fs::last_write_time(changedFile, fs::last_write_time(changedFile) + std::chrono::seconds(2));
  expectRefusal("the list of packages does not match its signature");
  fs::remove(server_.put("packages.json.sig", ""));
  expectRefusal("the list of packages has no signature (localhost answered 404)");
  // The serial read before is kept in the user's settings.
  serveSigned(R"({"serial": 2, "packages": []})");
  expectRefusal("the list of packages has serial 2, below the 3 read before");
  serveSigned(R"({"expires": "2001-01-01T00:00:00Z", "packages": []})");
  expectRefusal("the list of packages expired on 2001-01-01T00:00:00Z");
}

TEST_F(SignedSite, AcceptsASecondKeyAndRefusesAMalformedOne) {
  serveSigned(kIndex);
  carryKeys({"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", publicKey_});
  const ProgramRun listed = list();
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_EQ(dryInstall().output, kBatchOfA);
  carryKeys({publicKey_, "bm90IGEga2V5"});
  expectRefusal("a key in the bundle's NVIndexKeys is not valid");
}

// nginx logs each request after answering it, in order, so once the later
// request for the marker is in the log, any signature request of the faces
// would be there too. A loaded machine may take a while to log it.
TEST_F(SignedSite, WithoutKeysNoFaceAsksForASignature) {
  server_.put("packages.json", kIndex);
  EXPECT_EQ(list().status, 0);
  EXPECT_EQ(dryInstall().output, kBatchOfA);
  EXPECT_EQ(run("Norvane", {"-list", server_.url("/marker.json")}).status, 1);
  std::string log;
  for (int wait = 0; wait < 3000 && log.find("/marker.json") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = server_.accessLog();
  }
  EXPECT_NE(log.find("GET /packages.json"), std::string::npos) << log;
  EXPECT_EQ(log.find(".sig"), std::string::npos) << log;
}

// The window's check, here norvane-install's, keeps the index and its
// signature and asks only for a change; the listing always asks whole.
TEST_F(SignedSite, NorvaneInstallAsksOnlyForAChangeAndTheListingAsksWhole) {
  carryKeys({publicKey_});
  serveSigned(kIndex);
  EXPECT_EQ(dryInstall().output, kBatchOfA);
  EXPECT_EQ(dryInstall().output, kBatchOfA);
  EXPECT_EQ(list().status, 0);
  const std::string installs =
      "200 /packages.json whole\n200 /packages.json.sig whole\n"
      "304 /packages.json conditional\n304 /packages.json.sig conditional\n";
  const std::string listing = "200 /packages.json whole\n200 /packages.json.sig whole\n";
  std::string log;
  for (int wait = 0; wait < 3000 && log.size() < installs.size() + listing.size(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = readFile(dir_ / "asked.log");
  }
  EXPECT_EQ(log.substr(0, installs.size()), installs);
  // The listing asks for the index and its signature at once, in either order.
  std::vector<std::string> listed;
  std::istringstream lines(log.substr(std::min(log.size(), installs.size())));
  for (std::string line; std::getline(lines, line);) listed.push_back(line + "\n");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::accumulate(listed.begin(), listed.end(), std::string()), listing) << log;
}

}  // namespace
