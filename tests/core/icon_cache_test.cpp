// The icon cache against nginx: file names, the fetch at most once per run,
// failures that leave no file, bytes a face found unreadable, and names that
// would leave the folder.
#include <gtest/gtest.h>

#include "NVIconCache.h"
#include "NginxServer.h"
#include "QXFileSystem.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "Waiting.h"

namespace {

class IconCache : public ::testing::Test {
 protected:
  IconCache() {
    cache_.onArrival([this] { ++arrived_; });
  }

  NginxServer nginx_;
  TempDir caches_;
  NVIconCache cache_{caches_ / "Icons"};
  int arrived_ = 0;
};

}  // namespace

TEST(IconNames, CarryTheIdentifierAndTheVersionMark) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test/a.png", "writer-0.png"},
      {"https://s.test/a.png?v=7", "writer-7.png"},
      {"https://s.test/a.png?v=7&size=32", "writer-7&size=32.png"},
      {"https://s.test/a.png?x=1?v=2", "writer-2.png"},
      {"", "writer-0.png"},
  };
  for (const auto& [url, name] : cases)
    EXPECT_EQ(NVIconCache::fileName("writer", url), name) << url;
}

TEST_F(IconCache, AFetchedPictureArrivesOnceAndIsReadFromDiskAfterwards) {
  nginx_.put("w.png", "picture bytes");
  const std::string url = nginx_.url("/w.png?v=3");

  EXPECT_EQ(cache_.pictureFor("writer", url), std::nullopt);
  // Asked again at once: the fetch may or may not have written the file yet,
  // but it is not started a second time.
  cache_.pictureFor("writer", url);
  runPostedCalls(1);
  EXPECT_EQ(arrived_, 1);
  EXPECT_TRUE(qx_is_file(caches_ / "Icons/writer-3.png"));
  EXPECT_EQ(cache_.pictureFor("writer", url), "picture bytes");
  EXPECT_EQ(loggedRequests(nginx_, 1), 1);

  // The next run finds the file and fetches nothing.
  NVIconCache nextRun(caches_ / "Icons");
  EXPECT_EQ(nextRun.pictureFor("writer", url), "picture bytes");
  runPostedCalls(0);
  EXPECT_EQ(loggedRequests(nginx_, 1), 1);
}

TEST_F(IconCache, AFailedFetchLeavesNoFileAndIsNotTriedAgainThisRun) {
  const std::string url = nginx_.url("/missing.png");
  EXPECT_EQ(cache_.pictureFor("gone", url), std::nullopt);
  runPostedCalls(1);
  EXPECT_EQ(cache_.pictureFor("gone", url), std::nullopt);
  EXPECT_EQ(arrived_, 0);
  EXPECT_FALSE(qx_lexists(caches_ / "Icons/gone-0.png"));
  EXPECT_EQ(loggedRequests(nginx_, 1), 1);
  EXPECT_NE(nginx_.accessLog().find(" 404 GET /missing.png"), std::string::npos);

  NVIconCache nextRun(caches_ / "Icons");
  nextRun.pictureFor("gone", url);
  runPostedCalls(1);
  EXPECT_EQ(loggedRequests(nginx_, 2), 2) << "the next run tries again";
}

TEST_F(IconCache, BytesFoundUnreadableAreRemovedAndNotFetchedAgainThisRun) {
  nginx_.put("w.png", "not a picture");
  const std::string url = nginx_.url("/w.png");
  cache_.pictureFor("writer", url);
  runPostedCalls(1);
  EXPECT_EQ(cache_.pictureFor("writer", url), "not a picture");
  cache_.unreadable("writer", url);
  EXPECT_FALSE(qx_lexists(caches_ / "Icons/writer-0.png"));
  EXPECT_EQ(cache_.pictureFor("writer", url), std::nullopt);
  runPostedCalls(0);
  EXPECT_EQ(loggedRequests(nginx_, 1), 1) << "fetched once per run, however unreadable";
}

TEST_F(IconCache, ABodyOverTheLargestIconFileIsNotKept) {
  nginx_.put("big.png", std::string(NVLargestIconFile + 1, 'x'));
  const std::string url = nginx_.url("/big.png");
  cache_.pictureFor("big", url);
  runPostedCalls(1);
  EXPECT_EQ(arrived_, 0);
  EXPECT_FALSE(qx_lexists(caches_ / "Icons/big-0.png"));
  EXPECT_EQ(cache_.pictureFor("big", url), std::nullopt);
}

// Three icons whose server never stops sending take the three workers, yet
// each ends at the largest icon file, and a fourth, sound icon arrives.
TEST_F(IconCache, IconsThatStreamWithoutEndCannotHoldTheWorkers) {
  loadTestAnchors();
  const ScriptedServer endless({[](ScriptedConnection& c) {
                                 c.readRequest();
                                 for (bool sent = c.send("HTTP/1.1 200 OK\r\n\r\n"); sent;
                                      sent = c.send(std::string(16384, 'x'))) {
                                 }
                               }},
                               TestCertificates::shared().rsa());
  for (int i = 0; i < 3; ++i)
    cache_.pictureFor("endless" + std::to_string(i), endless.url("/e.png?v=" + std::to_string(i)));
  nginx_.put("w.png", "picture bytes");
  cache_.pictureFor("writer", nginx_.url("/w.png"));
  runPostedCalls(4);
  EXPECT_EQ(arrived_, 1);
  EXPECT_TRUE(qx_is_file(caches_ / "Icons/writer-0.png"));
  EXPECT_EQ(qx_folder_names(caches_ / "Icons")->size(), 1u);
}

TEST_F(IconCache, NamesThatAreNoPlainFileNamesAndEmptyAddressesAreNeverFetched) {
  for (const char* ident : {"../escape", "a/b"})
    EXPECT_EQ(cache_.pictureFor(ident, nginx_.url("/w.png")), std::nullopt) << ident;
  EXPECT_EQ(cache_.pictureFor("plain", ""), std::nullopt);
  runPostedCalls(0);
  EXPECT_EQ(loggedRequests(nginx_, 0), 0);
  EXPECT_FALSE(qx_lexists(caches_ / "escape-0.png"));
  EXPECT_EQ(arrived_, 0);
}
