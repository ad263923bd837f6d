// Package icons against nginx: file names, the fetch at most once per run,
// failures that leave the stand-in, and pictures that are not fit to show.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <thread>

#include "NVIcons.h"
#include "NginxServer.h"
#include "QXFileSystem.h"
#include "QXMain.h"
#include "TempDir.h"

namespace {

std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

bool isPlaceholder(const QPixmap& picture) {
  return picture.toImage() == NVIcons::placeholder().toImage();
}

class Icons : public ::testing::Test {
 protected:
  // Runs the main thread's posted calls until the fetch jobs' finishes have
  // run (each fetch posts exactly one), or a minute has gone (long, for a
  // loaded machine).
  void finishFetches(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int ran = 0; ran < count && std::chrono::steady_clock::now() < end;)
      ran += int(QXMain::queue().pumpFor(std::chrono::milliseconds(50)));
  }

  // The requests in nginx's access log, once it holds at least atLeast of
  // them (nginx writes a line after its answer has gone), or after a minute.
  int requests(int atLeast) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int count = 0;
    while (true) {
      const std::string log = nginx_.accessLog();
      count = int(std::count(log.begin(), log.end(), '\n'));
      if (count >= atLeast || std::chrono::steady_clock::now() >= end) return count;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  NginxServer nginx_;
  TempDir caches_;
  NVIcons icons_{caches_ / "Icons"};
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
  for (const auto& [url, name] : cases) EXPECT_EQ(NVIcons::fileName("writer", url), name) << url;
}

TEST_F(Icons, AFetchedPictureArrivesOnceAndIsReadFromDiskAfterwards) {
  nginx_.put("w.png", png(64, 48));
  const std::string url = nginx_.url("/w.png?v=3");
  int arrived = 0;
  QObject::connect(&icons_, &NVIcons::arrived, [&arrived] { ++arrived; });

  EXPECT_TRUE(isPlaceholder(icons_.iconFor("writer", url)));
  // Asked again at once: the fetch may or may not have written the file yet,
  // but it is not started a second time.
  icons_.iconFor("writer", url);
  finishFetches(1);
  EXPECT_EQ(arrived, 1);
  EXPECT_TRUE(qx_is_file(caches_ / "Icons/writer-3.png"));

  const QPixmap picture = icons_.iconFor("writer", url);
  EXPECT_FALSE(isPlaceholder(picture));
  EXPECT_EQ(picture.size(), QSize(32, 32));
  EXPECT_EQ(picture.toImage().pixelColor(16, 16), QColor(Qt::darkGreen));
  EXPECT_EQ(requests(1), 1);

  // The next run finds the file and fetches nothing.
  NVIcons nextRun(caches_ / "Icons");
  EXPECT_FALSE(isPlaceholder(nextRun.iconFor("writer", url)));
  EXPECT_EQ(requests(1), 1);
}

TEST_F(Icons, AFailedFetchLeavesTheStandInAndIsNotTriedAgainThisRun) {
  const std::string url = nginx_.url("/missing.png");
  int arrived = 0;
  QObject::connect(&icons_, &NVIcons::arrived, [&arrived] { ++arrived; });
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("gone", url)));
  finishFetches(1);
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("gone", url)));
  EXPECT_EQ(arrived, 0);
  EXPECT_FALSE(qx_exists(caches_ / "Icons/gone-0.png"));
  EXPECT_EQ(requests(1), 1);
  EXPECT_NE(nginx_.accessLog().find(" 404 GET /missing.png"), std::string::npos);

  NVIcons nextRun(caches_ / "Icons");
  nextRun.iconFor("gone", url);
  finishFetches(1);
  EXPECT_EQ(requests(2), 2) << "the next run tries again";
}

TEST_F(Icons, BodiesThatAreNoFitPictureAndNamesThatAreNoFileNamesGiveTheStandIn) {
  nginx_.put("text.png", "<b>not a picture</b> & more");
  nginx_.put("huge.png", png(NVIconLargestSide + 1, 8));
  int arrived = 0;
  QObject::connect(&icons_, &NVIcons::arrived, [&arrived] { ++arrived; });
  icons_.iconFor("text", nginx_.url("/text.png"));
  icons_.iconFor("huge", nginx_.url("/huge.png"));
  finishFetches(2);
  EXPECT_EQ(arrived, 2) << "both bodies were written";
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("text", nginx_.url("/text.png"))));
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("huge", nginx_.url("/huge.png"))));

  // No package without an icon address, nor one whose name would leave the
  // folder, is fetched.
  for (const char* ident : {"../escape", "a/b"})
    EXPECT_TRUE(isPlaceholder(icons_.iconFor(ident, nginx_.url("/w.png"))));
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("plain", "")));
  finishFetches(0);
  EXPECT_EQ(requests(2), 2);
  EXPECT_FALSE(qx_exists(caches_ / "escape-0.png"));
}
