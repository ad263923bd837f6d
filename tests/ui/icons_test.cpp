// Package icons drawn from the engine's icon cache, against nginx: a fetched
// picture at 32 by 32, and the stand-in for bodies that are no fit picture.
// The cache's own rules are the engine's tests. And the program's own
// picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>

#include "NVIcons.h"
#include "NVMainWindow.h"
#include "NVProgramIcon.h"
#include "NginxServer.h"
#include "QXDefaults.h"
#include "TempDir.h"
#include "Waiting.h"

namespace {

// Gives the bytes of a PNG file in one opaque colour, which scaling leaves unchanged away from the
// edges, so a test can compare a single pixel exactly.
std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Compares the pixels, since QPixmap has no == of its own.
bool isPlaceholder(const QPixmap& picture) {
  return picture.toImage() == NVIcons::placeholder().toImage();
}

class Icons : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: icons_ needs the folder of caches_
  // to be built, and is gone before the folder and the server are.
  NginxServer nginx_;
  TempDir caches_;
  NVIcons icons_{caches_ / "Icons"};
};

}  // namespace

TEST_F(Icons, AFetchedPictureIsDrawnAtThirtyTwoPixels) {
  nginx_.put("w.png", png(64, 48));
  // The query belongs to the address but not to the file nginx looks up, so this still finds
  // w.png.
  const std::string url = nginx_.url("/w.png?v=3");
  int arrived = 0;
  // Connected before the first iconFor, so that no arrival goes uncounted.
  QObject::connect(&icons_, &NVIcons::arrived, [&arrived] { ++arrived; });

  EXPECT_TRUE(isPlaceholder(icons_.iconFor("writer", url)));
  runPostedCalls(1);
  EXPECT_EQ(arrived, 1);
  const QPixmap picture = icons_.iconFor("writer", url);
  EXPECT_FALSE(isPlaceholder(picture));
  EXPECT_EQ(picture.size(), QSize(32, 32));
  // 64 by 48 fitted into 32 by 32 is 32 by 24, with 4 empty rows above and below, so the centre
  // lies inside the picture.
  EXPECT_EQ(picture.toImage().pixelColor(16, 16), QColor(Qt::darkGreen));
}

TEST_F(Icons, BodiesThatAreNoFitPictureGiveTheStandIn) {
  nginx_.put("text.png", "<b>not a picture</b> & more");
  // This is a real PNG with one side a single pixel over the limit and the other small, so only
  // its width can rule it out.
  nginx_.put("huge.png", png(NVIconLargestSide + 1, 8));
  int arrived = 0;
  QObject::connect(&icons_, &NVIcons::arrived, [&arrived] { ++arrived; });
  icons_.iconFor("text", nginx_.url("/text.png"));
  icons_.iconFor("huge", nginx_.url("/huge.png"));
  runPostedCalls(2);
  EXPECT_EQ(arrived, 2) << "both bodies were written";
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("text", nginx_.url("/text.png"))));
  EXPECT_TRUE(isPlaceholder(icons_.iconFor("huge", nginx_.url("/huge.png"))));

  // Four asks were made for two addresses, so two requests mean that the later asks fetched
  // nothing.
  EXPECT_EQ(loggedRequests(nginx_, 2), 2) << "neither is fetched again";
}

TEST(ProgramIcon, IsDrawnByNorvaneAndHeadsTheWindow) {
  const QImage icon = NVProgramIcon(48);
  ASSERT_EQ(icon.size(), QSize(48, 48));
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "a tile with round corners";
  EXPECT_EQ(icon.pixelColor(24, 24).alpha(), 255);
  EXPECT_NE(icon, NVIcons::placeholder().toImage().scaled(48, 48));

  TempDir settings;
  // defaults and icons are handed to the window, so they are declared before it and outlive it.
  QXDefaults defaults(settings / "prefs.plist");
  NVIcons icons(settings / "Icons");
  NVMainWindow window(defaults, icons, "packages.example.org", nullptr);
  // The format toImage gives depends on the platform, and == needs equal formats, hence the
  // conversion.
  EXPECT_EQ(window.iconView()->pixmap().toImage().convertToFormat(icon.format()), icon);
}
