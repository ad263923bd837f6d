/*
 * Writes a window frame as text, reads it back and fits it to a screen. Writing and reading flip
 * the vertical axis by the same sum, so a frame read with the screen it was written for comes back
 * unchanged.
 */
#include "NVWindowFrame.h"

#include <algorithm>
#include <sstream>

std::string NVFrameText(const QRect& frame, const QRect& screen) {
  // On a screen 900 high at y 0, a frame at y 100 and 600 high gives 900 - 700 = 200; reading
  // gives 900 - 200 - 600 = 100 again.
  const int upward = screen.y() + screen.height() - (frame.y() + frame.height());
  std::ostringstream text;
  text << frame.x() << ' ' << upward << ' ' << frame.width() << ' ' << frame.height() << ' '
       << screen.x() << ' ' << screen.y() << ' ' << screen.width() << ' ' << screen.height();
  return text.str();
}

std::optional<QRect> NVFrameFrom(const std::string& text, const QRect& screen) {
  std::istringstream numbers(text);
  long x = 0, upward = 0, width = 0, height = 0;
  if (!(numbers >> x >> upward >> width >> height)) return std::nullopt;
  // These bounds also keep the conversions to int below within range.
  if (width <= 0 || height <= 0 || width > 100000 || height > 100000 || x < -100000 || x > 100000 ||
      upward < -100000 || upward > 100000)
    return std::nullopt;
  const long y = screen.y() + screen.height() - upward - height;
  return QRect(int(x), int(y), int(width), int(height));
}

QRect NVFrameOnScreen(QRect frame, const QRect& available, QSize least) {
  // The outer max lets least win when the area is smaller than it.
  frame.setWidth(std::max(least.width(), std::min(frame.width(), available.width())));
  frame.setHeight(std::max(least.height(), std::min(frame.height(), available.height())));
  // Right and bottom first, so a frame larger than the area keeps its top left on it.
  frame.moveRight(std::min(frame.right(), available.right()));
  frame.moveBottom(std::min(frame.bottom(), available.bottom()));
  frame.moveLeft(std::max(frame.left(), available.left()));
  frame.moveTop(std::max(frame.top(), available.top()));
  return frame;
}
