// One site, many checks: nginx on 127.0.0.1 serves a large signed index
// (about 14 MB of JSON; --quick: 500 packages) over HTTPS with gzip and
// ETags, and the window's check reads it as its job does (NVReadChangedIndex,
// the index and its signature, every check), first whole, then many times
// unchanged, then once after a change. Each check opens its connection
// anew, as checks hours apart do. Bytes are what nginx sent for the check's
// requests, head and body ($bytes_sent; the TLS handshake not counted).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFiles.h"
#include "NVIndexReader.h"
#include "NginxServer.h"
#include "QXDefaults.h"
#include "QXHTTP.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "qxcrypto.h"

namespace {

std::string base64(const uint8_t* bytes, size_t len) {
  std::string text(qx_base64_len(len), '\0');
  qx_base64_encode(bytes, len, text.data());
  return text;
}

// The site's signing key, made from a fixed seed.
struct SiteKey {
  SiteKey() {
    uint8_t seed[32];
    std::fill(std::begin(seed), std::end(seed), 7);
    qx_ed25519_keypair(seed, publicKey, secretKey);
  }
  std::string sign(const std::string& bytes) const {
    uint8_t signature[64];
    qx_ed25519_sign(signature, secretKey, bytes.data(), bytes.size());
    return base64(signature, sizeof signature);
  }
  uint8_t publicKey[32];
  uint8_t secretKey[64];
};

// The bytes nginx sent for each request so far, waiting (up to a minute) for
// count of them: nginx logs a request just after answering it.
std::vector<long> bytesSent(const std::string& log, size_t count) {
  std::vector<long> sent;
  for (int wait = 0; wait < 6000; ++wait) {
    sent.clear();
    std::ifstream in(log);
    for (long bytes; in >> bytes;) sent.push_back(bytes);
    if (sent.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int count = quick ? 500 : 42000;
  const int unchangedRuns = quick ? 5 : 50, wholeRuns = quick ? 2 : 5;
  std::string error;
  if (!QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) {
    std::fprintf(stderr, "site_bench: %s\n", error.c_str());
    return 1;
  }
  const TempDir work;
  const std::string sizes = work / "sizes.log";
  const NginxServer nginx({TestCertificates::shared().ec(),
                           "etag on; gzip on; gzip_types application/json text/plain;\n"
                           "types { application/json json; text/plain sig; }\n"
                           "access_log " +
                               sizes + " sizes;",
                           "log_format sizes '$bytes_sent';"});
  const SiteKey key;
  const auto serve = [&](const std::string& index) {
    nginx.put("packages.json", index);
    nginx.put("packages.json.sig", key.sign(index));
  };
  std::string index = benchIndex(count, nginx.url(""));
  serve(index);
  const std::string url = nginx.url("/packages.json");
  const NVIndexTrust trust = NVIndexTrust::ofTexts({base64(key.publicKey, sizeof key.publicKey)});
  QXDefaults store(work / "settings.plist");
  const std::string kept = work / "Index";

  size_t requests = 0;
  // One check: its milliseconds and the bytes nginx sent for it.
  const auto check = [&](size_t expectedPackages, double* ms, long* bytes) {
    const auto start = std::chrono::steady_clock::now();
    const NVIndexAnswer answer = NVReadChangedIndex(url, trust, store, kept);
    *ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    QXHTTP::closeIdle();
    if (answer.failure || answer.packages->size() != expectedPackages) {
      std::fprintf(stderr, "site_bench: the check failed: %s\n", answer.error.c_str());
      std::exit(1);
    }
    requests += 2;
    const std::vector<long> sent = bytesSent(sizes, requests);
    *bytes = sent.at(requests - 2) + sent.at(requests - 1);
  };

  std::vector<double> wholeMs, unchangedMs;
  long wholeBytes = 0, unchangedBytes = 0, bytes = 0;
  double ms = 0;
  for (int run = 0; run < wholeRuns; ++run) {
    std::filesystem::remove_all(kept);
    check(count, &ms, &wholeBytes);
    wholeMs.push_back(ms);
  }
  for (int run = 0; run < unchangedRuns; ++run) {
    check(count, &ms, &bytes);
    unchangedMs.push_back(ms);
    unchangedBytes += bytes;
  }
  index.insert(index.find('[') + 1, R"({"id":"new","version":"1","download":{}},)");
  serve(index);
  long changedBytes = 0;
  double changedMs = 0;
  check(count + 1, &changedMs, &changedBytes);

  const double perUnchanged = double(unchangedBytes) / unchangedRuns;
  std::printf(
      "site: %d packages, index %zu KiB of JSON; a check after a change sent %ld bytes "
      "in %.0f ms\n",
      count, index.size() / 1024, changedBytes, changedMs);
  std::printf(
      "site: unchanged check %.1f ms, whole check %.1f ms (medians of %d and %d), "
      "ratio %.3f\n",
      median(unchangedMs), median(wholeMs), unchangedRuns, wholeRuns,
      median(unchangedMs) / median(wholeMs));
  std::printf("site: bytes per unchanged check ours %.0f, whole index %ld, ratio %.5f\n",
              perUnchanged, wholeBytes, perUnchanged / double(wholeBytes));
  return 0;
}
