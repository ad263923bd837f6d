// Reading a signed package index against nginx over TLS: good signatures
// (plain, gzip-coded, behind a redirect, under a second key), each way a
// signature or a bundle key is refused, and the replay rule of serials and
// expiry times with its settings store; and the window's conditional reads,
// whose kept copies pass every one of those checks each time they are used.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include "NVArrivingIndexCheck.h"
#include "NVIndexReader.h"
#include "NVIndexReplay.h"
#include "NVIndexSignature.h"
#include "NVKeptAnswers.h"
#include "NginxServer.h"
#include "QXArrivingText.h"
#include "QXDefaults.h"
#include "QXFileContents.h"
#include "QXFileSystem.h"
#include "QXHTTP.h"
#include "QXSHA256.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "Waiting.h"
#include "qxcrypto.h"

namespace {

// An Ed25519 key pair made from a seed of 32 equal bytes.
struct KeyPair {
  // The same fill gives the same pair on every run, so keys and signatures are repeatable;
  // different fills give unrelated keys.
  explicit KeyPair(uint8_t fill) {
    uint8_t seed[32];
    std::fill(std::begin(seed), std::end(seed), fill);
    qx_ed25519_keypair(seed, publicKey, secretKey);
  }
  std::string publicText() const { return base64(publicKey, sizeof publicKey); }
  // The text of a ".sig" file for bytes.
  std::string sign(std::string_view bytes) const {
    // An Ed25519 signature is 64 bytes and depends only on the key and the bytes. Signing the same
    // text twice gives the same result, which lets a later test search a kept file for a signature
    // it makes anew.
    uint8_t signature[64];
    qx_ed25519_sign(signature, secretKey, bytes.data(), bytes.size());
    return base64(signature, sizeof signature);
  }
  // This is open to the tests so that they can also encode keys and signatures of a wrong length.
  static std::string base64(const uint8_t* bytes, size_t len) {
    std::string text(qx_base64_len(len), '\0');
    qx_base64_encode(bytes, len, text.data());
    return text;
  }
  uint8_t publicKey[32];
  uint8_t secretKey[64];
};

// Bundles in these tests trust siteKey, and serveSigned signs with it. otherKey is equally valid
// but belongs to nobody the bundle trusts, unless a test lists it.
const KeyPair siteKey(1), otherKey(2);

// The sentences are compared in full, so a refusal for the wrong reason fails a test just as an
// acceptance would.
constexpr char kNoMatch[] = "the list of packages does not match its signature";
constexpr char kNotBase64[] = "the signature of the list of packages is not 64 bytes of Base64";
constexpr char kInvalidKey[] = "a key in the bundle's NVIndexKeys is not valid";

// topLevel is either empty or members that end with a comma, such as "serial": 5 followed by ", ",
// because "packages" comes straight after it.
std::string indexWith(const std::string& topLevel) {
  return "{" + topLevel + R"("packages": [{"id": "a", "version": "1", "download": {}}]})";
}

// nginx over TLS with gzip for JSON and /old.json redirecting to
// /packages.json, a settings store of the test's own and the site's key.
class SignedIndex : public ::testing::Test {
 protected:
  // The setup is here and not in a constructor because ASSERT needs a function returning void.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
  }
  // Connections left idle lead to this test's nginx, which ends with the fixture, so they are
  // closed before the next test begins.
  void TearDown() override { QXHTTP::closeIdle(); }

  // Serves index as /packages.json with signature as its .sig (none: no .sig).
  void serve(const std::string& index, const std::optional<std::string>& signature) const {
    // put returns the file's path, which is then used to delete it. Writing and removing, rather
    // than just not writing, also clears a signature left by an earlier call, so the site answers
    // 404.
    server_.put("packages.json", index);
    const std::string sigFile = server_.put("packages.json.sig", signature.value_or(""));
    if (!signature) std::filesystem::remove(sigFile);
  }
  void serveSigned(const std::string& index) const { serve(index, siteKey.sign(index)); }

  // Every read of a test shares store_, so a serial accepted by one read binds the following ones.
  NVIndexAnswer read(const NVIndexTrust& trust, const std::string& path = "/packages.json") {
    return NVReadIndex(server_.url(path), trust, store_);
  }
  // The sentence of a refused read, or "accepted".
  std::string outcome(const NVIndexTrust& trust, const std::string& path = "/packages.json") {
    // A read that fails for a reason other than a refusal, such as a lost connection, is reported
    // here, and its text is still returned for comparison.
    const NVIndexAnswer answer = read(trust, path);
    if (!answer.failure) return "accepted";
    EXPECT_EQ(answer.failure, NVIndexFailure::Refused) << answer.error;
    return answer.error;
  }

  const NVIndexTrust siteTrust = NVIndexTrust::ofTexts({siteKey.publicText()});
  TempDir dir_;
  // Members are built in the order they are declared, so dir_ must stay above store_, which takes
  // its path from it.
  QXDefaults store_{dir_ / "settings.plist"};
  // The minimum length of 1 makes nginx compress even the tiny files used here, and naming .sig as
  // plain text brings signatures under the same rule. The dated folder sends no ETag, which leaves
  // Last-Modified as the only mark of a version.
  NginxServer server_{{TestCertificates::shared().ec(),
                       "gzip on; gzip_min_length 1; gzip_types application/json text/plain;\n"
                       "types { application/json json; text/plain sig; }\n"
                       "location = /old.json { return 301 /packages.json; }\n"
                       "location /dated/ { etag off; }"}};
};

TEST_F(SignedIndex, AcceptsAGoodSignaturePlainGzipCodedAndBehindARedirect) {
  std::string entries;
  // The comma goes before every entry but the first, which keeps the list valid JSON.
  for (int i = 0; i < 300; ++i)
    entries += std::string(i ? "," : "") + R"({"id": "p)" + std::to_string(i) +
               R"(", "version": "1", "download": {}})";
  const std::string index = R"({"packages": [)" + entries + "]}";
  serveSigned(index);
  // nginx codes the answer with gzip only when asked for it; the client asks.
  const NVIndexAnswer answer = read(siteTrust);
  // ASSERT stops here on a failure, since the packages are read on the next line.
  ASSERT_EQ(answer.failure, std::nullopt) << answer.error;
  EXPECT_EQ(answer.packages->size(), 300u);
  // Nothing is served as /old.json.sig, so acceptance shows that the signature is looked for
  // beside the address where the redirect ended.
  EXPECT_EQ(outcome(siteTrust, "/old.json"), "accepted");
  // The signature also arrives gzip-coded; white space around it is allowed.
  server_.put("packages.json.sig", "\n " + siteKey.sign(index) + "\r\n");
  EXPECT_EQ(outcome(siteTrust), "accepted");
}

TEST(SignatureAddress, AddsSigToThePathKeepsTheQueryAndDropsAFragment) {
  // The suffix belongs to the path. Added at the very end, good.json?v=1 would become
  // good.json?v=1.sig, which asks for the index again and not for its signature. A fragment is
  // never sent to a server, so it is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test/packages.json", "https://s.test/packages.json.sig"},
      {"https://s.test/good.json?v=1", "https://s.test/good.json.sig?v=1"},
      {"https://s.test/good.json#frag", "https://s.test/good.json.sig"},
      {"https://s.test/good.json?v=1&w=2#f", "https://s.test/good.json.sig?v=1&w=2"},
  };
  for (const auto& [index, signature] : cases) EXPECT_EQ(NVSignatureURL(index), signature) << index;
}

TEST_F(SignedIndex, AnAddressWithAQueryOrAFragmentFindsTheSignatureBesideTheIndex) {
  serveSigned(indexWith(""));
  // nginx picks a static file by path alone, so the query changes nothing about which files are
  // served.
  EXPECT_EQ(outcome(siteTrust, "/packages.json?v=1"), "accepted");
  EXPECT_EQ(outcome(siteTrust, "/packages.json#frag"), "accepted");
}

TEST_F(SignedIndex, AcceptsASignatureUnderAnyOfTheBundlesKeys) {
  serveSigned(indexWith(""));
  // The key that does not fit comes first, so a mismatch with one key must not end the search
  // through the others.
  EXPECT_EQ(outcome(NVIndexTrust::ofTexts({otherKey.publicText(), siteKey.publicText()})),
            "accepted");
  EXPECT_EQ(outcome(NVIndexTrust::ofTexts({otherKey.publicText()})), kNoMatch);
}

TEST_F(SignedIndex, RefusesEachBadSignatureWithItsSentence) {
  const std::string index = indexWith("");
  std::string changed = index;
  // The search finds the opening quote, and one further is the letter. The changed index is still
  // valid JSON of the same length, so only the signature can tell it from the real one.
  changed[changed.find("\"a\"") + 1] = 'b';
  const std::string good = siteKey.sign(index);
  // In Base64, 64 bytes take 88 characters, the last two being "==". Keeping the first 86 and
  // adding "A=" makes 65 bytes, and "AA" makes 66, so both have the usual text length and only the
  // decoded length is wrong. The zero byte replaces one character in the middle, so a reader that
  // stopped there would see a shorter text.
  const struct {
    const char* name;
    std::string served;
    std::optional<std::string> signature;
    std::string sentence;
  } cases[] = {
      {"one byte changed", changed, good, kNoMatch},
      {"another key", index, otherKey.sign(index), kNoMatch},
      {"empty", index, "", kNotBase64},
      {"garbage", index, "not a signature at all", kNotBase64},
      {"63 bytes", index, KeyPair::base64(siteKey.secretKey, 63), kNotBase64},
      {"65 bytes", index, good.substr(0, 86) + "A=", kNotBase64},
      {"66 bytes", index, good.substr(0, 86) + "AA", kNotBase64},
      {"too long", index, good + good, kNotBase64},
      {"a zero byte inside", index, good.substr(0, 40) + std::string(1, '\0') + good.substr(41),
       kNotBase64},
      {"missing", index, std::nullopt,
       "the list of packages has no signature (localhost answered 404)"},
  };
  for (const auto& c : cases) {
    serve(c.served, c.signature);
    EXPECT_EQ(outcome(siteTrust), c.sentence) << c.name;
  }
}

// The check while the index arrives, with the signature there before the
// index's first byte or only after its last: the same verdict either way,
// and the whole check's sentence for an index or signature that fails.
TEST(ArrivingIndexCheck, JudgesAsTheWholeCheckWhicheverComesFirst) {
  const std::string url = "https://s.test/packages.json";
  // siteKey is second, so the check while arriving also has to try more than one key.
  const NVIndexTrust trust = NVIndexTrust::ofTexts({otherKey.publicText(), siteKey.publicText()});
  std::string index = indexWith("");
  // White space after the closing brace is still valid JSON. It brings the index from 59 to 5,109
  // bytes, so it is handed over in 16 pieces and not in one.
  for (int i = 0; i < 50; ++i) index += std::string(100, ' ') + "\n";
  std::string changed = index;
  changed[changed.find("\"a\"") + 1] = 'b';
  const struct {
    const char* name;
    std::string arriving;
    int signatureStatus;
    std::string signature;
    std::string verdict;
  } cases[] = {
      {"genuine", index, 200, siteKey.sign(index), "accepted"},
      {"one byte changed", changed, 200, siteKey.sign(index), kNoMatch},
      {"not a signature", index, 200, "not a signature", kNotBase64},
      {"no signature", index, 404, "",
       "the list of packages has no signature (s.test answered 404)"},
  };
  for (const auto& c : cases) {
    // Every case runs in both orders with the same expected verdict; an answer that depended on
    // timing would differ between them.
    for (const bool signatureFirst : {true, false}) {
      QXArrivingText text(1 << 20);
      // The promise stands for the signature's own request: the test decides when that is finished
      // by setting the value.
      std::promise<NVSignatureAnswer> fetched;
      NVArrivingIndexCheck check(text, url, trust, fetched.get_future());
      NVSignatureAnswer signature;
      signature.url = NVSignatureURL(url);
      signature.answer =
          std::make_shared<QXResponse>(c.signatureStatus, QXHeaders{}, signature.url);
      signature.answer->setBody(c.signature);
      if (signatureFirst) fetched.set_value(signature);
      const QXResponse answer(200, {}, url);
      check.begin(answer, -1);
      // The pieces end at arbitrary places in the text, and substr shortens the last one to what
      // is left.
      for (size_t at = 0; at < c.arriving.size(); at += 333)
        check.take(std::string_view(c.arriving).substr(at, 333));
      // No more text comes after this, and the verdict is asked for only once the text is closed.
      text.close();
      // Checking must not alter what is passed on, so the text is the same as what arrived even
      // when it will be refused.
      EXPECT_EQ(text.text(), c.arriving) << c.name;
      // The value has to be set before the verdict is asked for, because this test has one thread
      // and nothing could deliver the signature later.
      if (!signatureFirst) fetched.set_value(signature);
      EXPECT_EQ(check.verdict(answer).value_or("accepted"), c.verdict)
          << c.name << (signatureFirst ? ", signature first" : ", signature last");
    }
  }
}

TEST_F(SignedIndex, RefusesAnInvalidBundleKeyBeforeAskingTheSite) {
  serveSigned(indexWith(""));
  const std::string good = siteKey.publicText();
  // A key is 32 bytes, 44 characters of Base64. The bad ones are not Base64, empty, cut to 30
  // bytes, one byte too long, and a good key with more text after it. Each is listed after a good
  // key, so one bad key spoils the whole list.
  for (const std::string& bad : {std::string("not Base64!"), std::string(""), good.substr(0, 40),
                                 KeyPair::base64(siteKey.secretKey, 33), good + "AAAA"}) {
    EXPECT_EQ(outcome(NVIndexTrust::ofTexts({good, bad})), kInvalidKey) << bad;
  }
  // The empty log shows that the refusal came before any request, for the index as well as for its
  // signature.
  EXPECT_EQ(server_.accessLog(), "");
}

TEST_F(SignedIndex, ReadsTheKeysOfAnInfoPlist) {
  // Each call overwrites the same Info.plist, so a case sees only its own value.
  const auto plist = [this](const std::string& value) {
    return dir_.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleName</key><string>Norvane</string>)" +
                                        value + "</dict></plist>\n");
  };
  const std::string key = siteKey.publicText();
  // Only a missing key or an empty array means unsigned. A value of the wrong type, an element
  // that is not text or a key that is too short counts as signed but invalid, so a damaged list
  // leads to refusal and not to reading without a signature.
  const struct {
    std::string value;
    bool isSigned;
    std::optional<std::string> invalid;
  } cases[] = {
      {"", false, std::nullopt},
      {"<key>NVIndexKeys</key><array>\n\t</array>", false, std::nullopt},
      {"<key>NVIndexKeys</key><array><string>" + key + "</string></array>", true, std::nullopt},
      {"<key>NVIndexKeys</key><string>" + key + "</string>", true, kInvalidKey},
      {"<key>NVIndexKeys</key><array><string>" + key + "</string><integer>1</integer></array>",
       true, kInvalidKey},
      {"<key>NVIndexKeys</key><array><string>short</string></array>", true, kInvalidKey},
  };
  for (const auto& c : cases) {
    const NVIndexTrust trust = NVIndexTrust::ofInfoPlist(plist(c.value));
    EXPECT_EQ(trust.isSigned(), c.isSigned) << c.value;
    EXPECT_EQ(trust.invalid(), c.invalid) << c.value;
  }
}

TEST_F(SignedIndex, RefusesASerialBelowTheHighestAcceptedFromThatAddress) {
  // The index is signed anew for each serial, so the signature is good every time and only the
  // serial can cause a refusal.
  const auto serialOf = [this](int serial) {
    serveSigned(indexWith(R"("serial": )" + std::to_string(serial) + ", "));
    return outcome(siteTrust);
  };
  // Reading 5 twice is allowed, as the same index is normally read many times; only a lower number
  // is refused.
  EXPECT_EQ(serialOf(5), "accepted");
  EXPECT_EQ(serialOf(5), "accepted");
  EXPECT_EQ(serialOf(7), "accepted");
  EXPECT_EQ(serialOf(6), "the list of packages has serial 6, below the 7 read before");
  // One entry is kept per address, holding the highest serial. The refused 6 has not replaced the
  // 7.
  EXPECT_EQ(store_.strings("IndexSerials"),
            std::vector<std::string>{"7 " + server_.url("/packages.json")});
  // Another address keeps its own serial; an index without one is not held to it.
  EXPECT_EQ(outcome(siteTrust, "/old.json"), "accepted");
  // An index without a serial passes even though 7 is stored for this address, and it does not
  // erase the 7.
  serveSigned(indexWith(""));
  EXPECT_EQ(outcome(siteTrust), "accepted");
  // The serial is text here, not a number. It is refused outright and not treated as missing,
  // although 8 would be above 7.
  serveSigned(indexWith(R"("serial": "8", )"));
  EXPECT_EQ(outcome(siteTrust), "the list of packages has a serial that is not a whole number");
  // An unsigned read ignores serials and leaves the store alone.
  serve(indexWith(R"("serial": 1, )"), std::nullopt);
  EXPECT_EQ(outcome(NVIndexTrust()), "accepted");
  // The 6 was accepted under /old.json, because the store goes by the address asked for and not by
  // the one the redirect led to. The refused, unsigned and serial-free reads have left no trace.
  EXPECT_EQ(store_.strings("IndexSerials"),
            (std::vector<std::string>{"7 " + server_.url("/packages.json"),
                                      "6 " + server_.url("/old.json")}));
}

TEST_F(SignedIndex, RefusesAnIndexWhoseTimeHasPassed) {
  // The caller supplies the quotes, so a case can also pass a bare number.
  const auto expiring = [this](const std::string& expires) {
    serveSigned(indexWith(R"("expires": )" + expires + ", "));
    return outcome(siteTrust);
  };
  EXPECT_EQ(expiring(R"("2001-02-03T04:05:06Z")"),
            "the list of packages expired on 2001-02-03T04:05:06Z");
  EXPECT_EQ(expiring(R"("2999-12-31T23:59:59Z")"), "accepted");
  // The cases are a word, a day that February never has and a number in place of text. A time that
  // cannot be read refuses the index; ignoring it would let the index live for ever.
  for (const char* unreadable : {R"("tomorrow")", R"("2999-02-30T00:00:00Z")", "4102444800"})
    EXPECT_EQ(expiring(unreadable), "the list of packages has an expiry time that cannot be read")
        << unreadable;
  // Without trusted keys the expiry is not looked at, just as the serial is not.
  serve(indexWith(R"("expires": "2001-02-03T04:05:06Z", )"), std::nullopt);
  EXPECT_EQ(outcome(NVIndexTrust()), "accepted");
}

TEST(UTCTime, ReadsOnlyValidTimesOfTheOneForm) {
  EXPECT_EQ(NVParseUTCTime("1970-01-01T00:00:00Z"), 0);
  // This is the last second of a leap day in 2000, a century year that does have one because it
  // divides by 400.
  EXPECT_EQ(NVParseUTCTime("2000-02-29T23:59:59Z"), 951868799);
  // The refused forms include a leap day in a common year, month 13, hour 24, minute 60, a space
  // for the "T", a missing or small "z", a letter among the digits, an offset and a fraction.
  // Nothing is rounded or carried over.
  for (const char* bad : {"", "2001-02-29T00:00:00Z", "2000-13-01T00:00:00Z",
                          "2000-01-01T24:00:00Z", "2000-01-01T00:60:00Z", "2000-01-01 00:00:00Z",
                          "2000-01-01T00:00:00", "2000-01-01T00:00:00z", "20x0-01-01T00:00:00Z",
                          "2000-01-01T00:00:00+00:00", "2000-01-01T00:00:00.5Z"})
    EXPECT_EQ(NVParseUTCTime(bad), std::nullopt) << bad;
}

// ---- conditional reads with kept copies

// The signed site of SignedIndex read as the window reads it, keeping the
// answers in a folder of the test's own.
class KeptIndex : public SignedIndex {
 protected:
  NVIndexAnswer readChanged(const NVIndexTrust& trust, const std::string& path = "/packages.json") {
    return NVReadChangedIndex(server_.url(path), trust, store_, kept_.path());
  }
  // The packages' count of an accepted read, or its sentence.
  std::string outcomeChanged(const NVIndexTrust& trust) {
    // The count tells apart indexes of different sizes, so a test can see whether it was given the
    // old copy or the new one.
    const NVIndexAnswer answer = readChanged(trust);
    return answer.failure ? answer.error : std::to_string(answer.packages->size()) + " packages";
  }
  // The requests nginx logged since the last call, "STATUS URI" each, once
  // there are count of them.
  std::string requests(int count) {
    // nginx may write its log line after the client already has the answer, so the lines are
    // waited for before the log is read.
    loggedRequests(server_, logged_ + count);
    std::istringstream log(server_.accessLog());
    std::string out, connection, served, status, method, uri;
    for (int line = 0; log >> connection >> served >> status >> method >> uri; ++line)
      if (line >= logged_) out += status + " " + uri + "\n";
    logged_ += count;
    return out;
  }
  // The kept file of the answer from path.
  std::string keptFileOf(const std::string& path) const {
    // The address is searched for with a line break on both sides, so that /packages.json does not
    // also match the file kept of /packages.json.sig.
    for (const std::string& name :
         qx_folder_names(kept_.path()).value_or(std::vector<std::string>{}))
      if (readFile(kept_ / name).find("\n" + server_.url(path) + "\n") != std::string::npos)
        return kept_ / name;
    // FAIL would return without a value, so the failure is only noted and a path with no file
    // behind it is returned.
    ADD_FAILURE() << "nothing kept of " << path;
    return kept_ / "missing";
  }
  // Changes from to to in the body kept of path; with digestToo, as one who
  // knows the file's digest line would.
  void editKept(const std::string& path, const std::string& from, const std::string& to,
                bool digestToo) const {
    const std::string file = keptFileOf(path);
    std::string bytes = readFile(file);
    size_t bodyAt = 0;
    // Five header lines stand before the body; each turn moves past one line break, leaving bodyAt
    // on the first byte after the fifth.
    for (int line = 0; line < 5; ++line) bodyAt = bytes.find('\n', bodyAt) + 1;
    // Searching from the body on keeps the header, which holds the address, from being changed by
    // accident.
    const size_t at = bytes.find(from, bodyAt);
    ASSERT_NE(at, std::string::npos) << bytes;
    bytes.replace(at, from.size(), to);
    // The digest is taken after the replacement, over everything from bodyAt to the end. Its 64
    // hex digits begin the third line, and writing the same number of digits back leaves the other
    // positions as they were.
    if (digestToo) {
      QXSHA256 digest;
      digest.update(bytes.data() + bodyAt, bytes.size() - bodyAt);
      const size_t digestAt = bytes.find('\n', bytes.find('\n') + 1) + 1;
      bytes.replace(digestAt, 64, digest.hex());
    }
    ASSERT_TRUE(qx_write_file_atomically(file, bytes, 0644));
  }
  // Keeps what the site serves now, as a check once did, whatever it holds.
  void keepAsServed() const {
    // This uses the store of answers directly and so goes round the signature, serial and expiry
    // checks, which would not let such an index be kept. keep comes last, once both answers are
    // there.
    NVKeptAnswers answers(kept_.path());
    for (const char* path : {"/packages.json", "/packages.json.sig"})
      ASSERT_NE(answers.get(server_.url(path), nullptr), nullptr);
    answers.keep();
  }
  size_t keptCount() const {
    return qx_folder_names(kept_.path()).value_or(std::vector<std::string>{}).size();
  }

  TempDir kept_;
  // This counts the log lines already accounted for, so every read has to be followed by a call to
  // requests, even where the result is not needed.
  int logged_ = 0;
};

TEST_F(KeptIndex, AnUnchangedIndexComesFromItsKeptCopyAndAChangedOneWhole) {
  serveSigned(indexWith(""));
  EXPECT_EQ(outcomeChanged(siteTrust), "1 packages");
  EXPECT_EQ(requests(2), "200 /packages.json\n200 /packages.json.sig\n");
  EXPECT_EQ(outcomeChanged(siteTrust), "1 packages");
  // Both answers are 304 and carry no body, so the one package must come from the kept copy.
  EXPECT_EQ(requests(2), "304 /packages.json\n304 /packages.json.sig\n");
  // Index and signature change together, so both are sent whole again and replace what was kept.
  serveSigned(R"({"packages": [{"id": "a"}, {"id": "b"}]})");
  EXPECT_EQ(outcomeChanged(siteTrust), "2 packages");
  EXPECT_EQ(requests(2), "200 /packages.json\n200 /packages.json.sig\n");
  // Unsigned, and from a server that gives only Last-Modified.
  server_.put("dated/packages.json", indexWith(""));
  // An unsigned read makes one request, not two. The second 304 shows that using a kept copy does
  // not use it up.
  for (const char* status : {"200", "304", "304"}) {
    const NVIndexAnswer answer = readChanged(NVIndexTrust(), "/dated/packages.json");
    ASSERT_EQ(answer.failure, std::nullopt) << answer.error;
    EXPECT_EQ(answer.packages->size(), 1u);
    EXPECT_EQ(requests(1), status + std::string(" /dated/packages.json\n"));
  }
}

TEST_F(KeptIndex, AKeptCopyChangedOnDiskIsDroppedAndTheIndexFetchedWhole) {
  serveSigned(indexWith(""));
  ASSERT_EQ(outcomeChanged(siteTrust), "1 packages");
  // The result is dropped; the call only moves the count past the two requests that filled the
  // folder.
  requests(2);
  const std::string whole = "200 /packages.json\n200 /packages.json.sig\n";
  // Four requests mean that the copies passed their digest, the server confirmed them with 304,
  // the signature then failed, and both files were fetched again in full.
  const std::string keptThenWhole = "304 /packages.json\n304 /packages.json.sig\n" + whole;
  // What matters is when the damage is noticed. A corrected digest hides it until the signature is
  // checked, after the 304 answers. A wrong digest or a link is noticed before asking, so the
  // first requests are already for the whole files, for both even if only one was damaged.
  const struct {
    const char* what;
    std::function<void()> change;
    std::string requests;
  } cases[] = {
      {"a body edited, its digest too: the signature refuses it",
       [&] { editKept("/packages.json", R"("id": "a")", R"("id": "x")", true); }, keptThenWhole},
      {"a signature replaced, its digest too",
       [&] {
         // Signing the index again gives exactly the text that was kept, so it can be found and
         // replaced by a signature of the same length under the other key.
         editKept("/packages.json.sig", siteKey.sign(indexWith("")), otherKey.sign(indexWith("")),
                  true);
       },
       keptThenWhole},
      {"a body damaged: its digest no longer matches",
       [&] { editKept("/packages.json", R"("id": "a")", R"("id": "x")", false); }, whole},
      {"the index's file a link to a copy of itself",
       [&] {
         const std::string file = keptFileOf("/packages.json");
         std::filesystem::rename(file, kept_ / "copy");
         // The contents are the same to the last byte, so only the fact that it is a link can make
         // the copy unusable.
         std::filesystem::create_symlink(kept_ / "copy", file);
       },
       whole},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(outcomeChanged(siteTrust), "1 packages") << c.what;
    EXPECT_EQ(requests(c.requests == whole ? 2 : 4), c.requests) << c.what;
    // The second read gets 304 for both, so the fetch after the damage has stored good copies and
    // the next case starts from a sound folder.
    EXPECT_EQ(outcomeChanged(siteTrust), "1 packages") << c.what;
    EXPECT_EQ(requests(2), "304 /packages.json\n304 /packages.json.sig\n")
        << c.what << ": kept anew";
    // Only the last case makes this file; for the others remove finds nothing and returns false
    // without an error.
    std::filesystem::remove(kept_ / "copy");
  }
}

TEST_F(KeptIndex, AKeptIndexIsHeldToItsSerialAndExpiryEachTimeAndNothingFailedIsKept) {
  serveSigned(indexWith(R"("serial": 7, )"));
  // This read stores serial 7 but keeps no answers, so what is kept below comes from keepAsServed
  // alone.
  ASSERT_EQ(outcome(siteTrust), "accepted");
  requests(2);
  const std::pair<std::string, std::string> cases[] = {
      {R"("serial": 6, )", "the list of packages has serial 6, below the 7 read before"},
      {R"("expires": "2001-02-03T04:05:06Z", )",
       "the list of packages expired on 2001-02-03T04:05:06Z"},
  };
  for (const auto& [topLevel, refusal] : cases) {
    // The signature is valid in both cases, leaving the serial or the time as the only reason to
    // refuse.
    serveSigned(indexWith(topLevel));
    keepAsServed();
    requests(2);
    ASSERT_EQ(keptCount(), 2u);
    EXPECT_EQ(outcomeChanged(siteTrust), refusal);
    // A refused kept copy is not the end: the files are fetched whole in case the site has
    // something better. It serves the same index, so that is refused too and neither the old nor
    // the new answers stay.
    EXPECT_EQ(requests(4),
              "304 /packages.json\n304 /packages.json.sig\n"
              "200 /packages.json\n200 /packages.json.sig\n");
    EXPECT_EQ(keptCount(), 0u) << topLevel;
  }
  // The JSON breaks off in the middle. The read is unsigned, so it is the parsing that fails, and
  // this too must leave nothing behind.
  serve(R"({"packages": [)", std::nullopt);
  EXPECT_NE(readChanged(NVIndexTrust()).failure, std::nullopt);
  EXPECT_EQ(keptCount(), 0u) << "an unreadable index is not kept";
}

}  // namespace
