// HTTPS against nginx on 127.0.0.1: many small GETs one after another (ours
// reusing idle connections, curl fetching the same list in one process), then
// one large GET. Prints "http-large: ..." and, last, "http-small: ...".
#include <bearssl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "NginxServer.h"
#include "QXHTTP.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The GETs run strictly one after another. The size of each body is checked, so a cut-off answer
// or a short error page ends the benchmark instead of counting as a fast request.
double ours(const std::string& url, int count, size_t expectedSize) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string error;
    const auto r = QXHTTP::get(url, &error);
    if (!r || r->body().size() != expectedSize) {
      std::fprintf(stderr, "http bench: our GET failed: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return millisecondsSince(start);
}

// The config lists the URL count times, each with its own output line, and is closed before the
// clock starts so that curl reads all of it. The time includes starting curl and reading the
// certificates, whereas our side loads its anchors in main before any timing. With -f an HTTP
// error makes curl fail.
double curl(const TempDir& dir, const std::string& url, int count) {
  std::ofstream config(dir / "curl.conf");
  config << "cacert = \"" << TestCertificates::shared().anchors() << "\"\n";
  for (int i = 0; i < count; ++i) config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  config.close();
  const auto start = Clock::now();
  if (runCommand({"curl", "-s", "-f", "-K", dir / "curl.conf"}) != 0) {
    std::fprintf(stderr, "http bench: curl failed\n");
    std::exit(1);
  }
  return millisecondsSince(start);
}

// A ratio below 1 means ours was faster. The flush makes the line appear at once even when the
// output goes to a pipe.
void report(const char* name, double ourMs, double curlMs) {
  std::printf("%s: ours %.0f ms, curl %.0f ms, ratio %.2f\n", name, ourMs, curlMs, ourMs / curlMs);
  std::fflush(stdout);
}

// Which AES code BearSSL's full client profile chose on this processor.
void reportAesImplementation() {
  // The contexts are set up without trust anchors and never connect; they exist only to be looked
  // at.
  br_ssl_client_context sc;
  br_x509_minimal_context xc;
  br_ssl_client_init_full(&sc, &xc, nullptr, 0);
  const bool available = br_aes_x86ni_ctr_get_vtable() != nullptr;
  // GCM encrypts in counter mode, so the CTR entry decides here; for CBC the decryption entry is
  // compared. The getters return null on a processor without the instructions, and the test of
  // available then makes both answers "no".
  const bool gcm = available && sc.eng.iaes_ctr == br_aes_x86ni_ctr_get_vtable();
  const bool cbc = available && sc.eng.iaes_cbcdec == br_aes_x86ni_cbcdec_get_vtable();
  std::printf("BearSSL AES-NI: %s on this processor; AES-GCM uses it: %s; AES-CBC uses it: %s\n",
              available ? "available" : "not available", gcm ? "yes" : "no", cbc ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int smallCount = quick ? 50 : 1000;
  const size_t largeSize = quick ? 2'000'000 : 60'000'000;
  std::string error;
  if (!QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) {
    std::fprintf(stderr, "http bench: %s\n", error.c_str());
    return 1;
  }
  reportAesImplementation();
  const TempDir dir;
  const NginxServer nginx({TestCertificates::shared().rsa(), ""});
  nginx.put("small.bin", std::string(2048, 's'));
  nginx.put("large.bin", std::string(largeSize, 'L'));
  const std::string large = nginx.url("/large.bin");
  // One untimed round first, so that both sides meet a warm server and page cache.
  ours(large, 1, largeSize);
  curl(dir, large, 1);
  const double ourLarge = ours(large, 1, largeSize);
  report("http-large", ourLarge, curl(dir, large, 1));
  // Closes the connection left from the large GETs, so that our small series has to open its own,
  // as the new curl process does.
  QXHTTP::closeIdle();
  const std::string small = nginx.url("/small.bin");
  // 2048 must stay equal to the size of small.bin put above, or the first GET is taken for a
  // failure.
  const double ourSmall = ours(small, smallCount, 2048);
  report("http-small", ourSmall, curl(dir, small, smallCount));
  return 0;
}
