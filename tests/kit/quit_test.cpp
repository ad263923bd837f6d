// Quitting while background work runs. Worker threads live until the process
// ends, after static objects have been destroyed, so the shared job queues,
// the idle connections, the User-Agent text and the trust anchors must still
// be whole while exit runs. Also built under ThreadSanitizer (quit_tsan_test)
// and run in the AddressSanitizer build, which report any use of a destroyed
// object as a failed exit.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "NginxServer.h"
#include "QXHTTP.h"
#include "QXWork.h"
#include "TestCertificates.h"

namespace {

constexpr int kJobsPerQueue = 3;

// Fetches finished by every job together.
std::atomic<long> g_fetches{0};

// Waits until the jobs have fetched count more times.
void awaitFetches(long count) {
  const long target = g_fetches.load() + count;
  for (long now = g_fetches.load(); now < target; now = g_fetches.load()) g_fetches.wait(now);
}

// Registered before the shared objects are first made, so exit runs it after
// their destructors would have run: it holds exit open until the workers
// have used those objects again.
void awaitFetchesAfterDestructors() { awaitFetches(4 * kJobsPerQueue); }

// A job that fetches url over and over, as icon fetches and index reads do.
std::shared_ptr<QXCallJob> fetchingJob(std::string url) {
  const auto fetchForever = [url](QXJob&) -> std::any {
    for (;;) {
      QXHTTP::get(url, nullptr);
      ++g_fetches;
      g_fetches.notify_all();
    }
  };
  return QXCallJob::call(nullptr, fetchForever, {}, nullptr, nullptr);
}

// Starts the jobs, waits until they are fetching, and quits as the
// application does: it closes the idle connections and ends the process.
[[noreturn]] void quitWhileFetching(const NginxServer& nginx) {
  std::atexit(awaitFetchesAfterDestructors);
  QXHTTP::userAgent();  // made on the main thread at launch
  for (int i = 0; i < kJobsPerQueue; ++i) {
    // Kept-alive connections go through the idle list; closed ones make
    // every fetch a new TLS handshake against the trust anchors.
    QXWork::images().add(fetchingJob(nginx.url("/icon.png")));
    QXWork::api().add(fetchingJob(nginx.url("/close/packages.json")));
  }
  awaitFetches(4 * kJobsPerQueue);
  QXHTTP::closeIdle();
  std::exit(0);
}

TEST(Quit, WhileJobsFetchEverythingTheyUseStaysWhole) {
  std::string error;
  ASSERT_TRUE(QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) << error;
  const NginxServer nginx(
      {TestCertificates::shared().ec(), "location /close/ { keepalive_timeout 0; }"});
  nginx.put("icon.png", std::string(2000, 'i'));
  nginx.put("close/packages.json", R"({"packages": []})");
  EXPECT_EXIT(quitWhileFetching(nginx), testing::ExitedWithCode(0), "");
}

}  // namespace
