// The shaded fill and the six drawn toolbar pictures, checked pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "QXShading.h"
#include "QXToolbarImage.h"

namespace {

// The pixel under the point (x, y) of a picture whose origin is bottom left.
QColor at(const QImage& picture, double x, double y) {
  return picture.pixelColor(static_cast<int>(x), static_cast<int>(picture.height() - y));
}

}  // namespace

// A shape 24 points high drawn four pixels to the point, so that each band's
// own part covers whole pixel rows.
TEST(Shading, TwentyFourBandsRunFromTheTopColourExactlyToTheBottomColourExactly) {
  const QColor top(200, 40, 10), bottom(20, 100, 240);
  QImage canvas(40, 96, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.translate(0, 96);
    painter.scale(4, -4);
    QPainterPath shape;
    shape.addRect(0, 0, 10, 24);
    fill_shaded(painter, shape, top, bottom);
  }
  EXPECT_EQ(canvas.pixelColor(20, 0), top);
  EXPECT_EQ(canvas.pixelColor(20, 95), bottom);
  // Band i shows alone from 0.5 point below its top edge, the band above
  // it lying under its upper half point.
  for (int i = 1; i < 23; ++i) {
    const double f = i / 23.0;
    const QColor band = canvas.pixelColor(20, 4 * i);
    EXPECT_NEAR(band.red(), 200 + (20 - 200) * f, 1) << "band " << i;
    EXPECT_NEAR(band.green(), 40 + (100 - 40) * f, 1) << "band " << i;
    EXPECT_NEAR(band.blue(), 10 + (240 - 10) * f, 1) << "band " << i;
  }
}

TEST(Shading, PaintsOnlyInsideTheShapeAndLeavesThePainterAsItWas) {
  QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  QPainterPath triangle;
  triangle.addPolygon(QPolygonF({{0, 0}, {32, 0}, {0, 32}}));
  fill_shaded(painter, triangle, Qt::red, Qt::blue);
  EXPECT_FALSE(painter.hasClipping());
  painter.end();
  EXPECT_EQ(canvas.pixelColor(30, 30).alpha(), 0);
  EXPECT_EQ(canvas.pixelColor(2, 2).alpha(), 255);
}

namespace {

enum class Colour { transparent, blue, red, yellow, lightGrey, midGrey, dark };

bool looksLike(const QColor& c, Colour colour) {
  const int r = c.red(), g = c.green(), b = c.blue();
  const bool grey = std::abs(r - g) <= 2 && std::abs(g - b) <= 2 && c.alpha() == 255;
  switch (colour) {
    case Colour::transparent:
      return c.alpha() == 0;
    case Colour::blue:
      return b > 180 && r < 80 && g < 140;
    case Colour::red:
      return r > 150 && g < 110 && b < 110;
    case Colour::yellow:
      return r > 200 && g > 130 && b < 120;
    case Colour::lightGrey:
      return grey && r >= 210;
    case Colour::midGrey:
      return grey && r > 110 && r < 210;
    case Colour::dark:
      return grey && r > 50 && r < 100;
  }
  return false;
}

struct Spot {
  const char* name;
  double x, y;  // origin bottom left, as the drawings are given
  Colour colour;
};

}  // namespace

TEST(ToolbarImage, EachPictureHasItsColourWhereItsDrawingPutsIt) {
  const Spot spots[] = {
      {"compose", 7, 25, Colour::lightGrey},    // the sheet, top left
      {"compose", 20.7, 16.5, Colour::yellow},  // the middle of the turned pencil
      {"compose", 2, 30, Colour::transparent},
      {"reload", 7.5, 12, Colour::blue},            // the arc at 200 degrees
      {"reload", 18.3, 23.7, Colour::transparent},  // the gap at 75 degrees
      {"reload", 10.5, 24, Colour::blue},           // the arrow head
      {"bookmark", 16, 20, Colour::red},
      {"bookmark", 16, 5, Colour::transparent},  // the notch
      {"trash", 14.5, 15, Colour::midGrey},      // the body between the ribs
      {"trash", 12.5, 15, Colour::dark},         // a rib, white level 0.35 on the body
      {"trash", 8, 25, Colour::midGrey},         // the lid
      {"bell", 16, 20, Colour::yellow},
      {"bell", 16, 7, Colour::dark},  // the clapper
      {"star", 16, 12, Colour::yellow},
      {"star", 4, 4, Colour::transparent},
  };
  for (const Spot& spot : spots) {
    const QImage picture = QXToolbarImage(spot.name);
    ASSERT_EQ(picture.size(), QSize(32, 32));
    const QColor c = at(picture, spot.x, spot.y);
    EXPECT_TRUE(looksLike(c, spot.colour)) << spot.name << " at (" << spot.x << ", " << spot.y
                                           << ") is " << c.name(QColor::HexArgb).toStdString();
  }
}

TEST(ToolbarImage, TheGlossLightensTheStarOnlyInsideIt) {
  const QImage star = QXToolbarImage("star");
  // The top arm lies under the gloss oval, the lower body does not.
  EXPECT_GT(at(star, 16, 25).blue(), at(star, 16, 12).blue() + 40);
  // The oval reaches past the arms' sides; outside the star nothing is drawn.
  EXPECT_EQ(at(star, 6, 26).alpha(), 0);
}

TEST(ToolbarImage, AnUnknownNameGivesAFullyTransparentPicture) {
  for (const char* name : {"", "Star", "unknown"}) {
    const QImage picture = QXToolbarImage(name);
    ASSERT_EQ(picture.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(picture.pixelColor(x, y).alpha(), 0) << name;
  }
}
