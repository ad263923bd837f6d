#include "NVLayout.h"

#include <cmath>

namespace {

// A frame given from the bottom-left corner, y upwards, in Qt's terms.
QRect fromBottom(int height, int x, int y, int width, int frameHeight) {
  return QRect(x, height - y - frameHeight, width, frameHeight);
}

}  // namespace

NVWindowFrames NVLayoutFor(QSize content) {
  const int W = content.width();
  const int H = content.height();
  return NVWindowFrames{
      .icon = fromBottom(H, 20, H - 62, 48, 48),
      .headline = fromBottom(H, 80, H - 34, W - 130, 18),
      .subline = fromBottom(H, 80, H - 68, W - 100, 32),
      .spinner = fromBottom(H, W - 36, H - 32, 16, 16),
      .split = fromBottom(H, 20, 58, W - 40, H - 130),
      .bar = fromBottom(H, 20, 32, W - 210, 12),
      .status = fromBottom(H, 18, 12, W - 208, 16),
      .button = fromBottom(H, W - 174, 12, 160, 32),
  };
}

NVSplitHeights NVSplitFor(int splitHeight) {
  const int table = static_cast<int>(std::floor(splitHeight * 0.62));
  return NVSplitHeights{table, splitHeight - table - NVDividerThickness};
}
