#include "NVWindowFrame.h"

#include <sstream>

std::string NVFrameText(const QRect& frame, const QRect& screen) {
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
  if (width <= 0 || height <= 0 || width > 100000 || height > 100000 || x < -100000 || x > 100000 ||
      upward < -100000 || upward > 100000)
    return std::nullopt;
  const long y = screen.y() + screen.height() - upward - height;
  return QRect(int(x), int(y), int(width), int(height));
}
