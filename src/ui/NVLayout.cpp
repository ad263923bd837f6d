/*
 * Turns a content size and the heights of the current fonts into Qt frames for the window's views.
 * NVTextSizesNow measures the fonts, NVLayoutFor places the views with those sizes, and NVSplitFor
 * divides the height of the split frame that results. Nothing is kept between calls, so equal
 * input gives equal frames.
 */
#include "NVLayout.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "NVStyle.h"

namespace {

// A frame given from the bottom-left corner, y upwards, in Qt's terms.
QRect fromBottom(int height, int x, int y, int width, int frameHeight) {
  return QRect(x, height - y - frameHeight, width, frameHeight);
}

}  // namespace

NVTextSizes NVTextSizesNow() {
  const QFontMetrics headline(NVSystemFont(13, true));
  const QFontMetrics small(NVSystemFont(11));
  const QFontMetrics button(NVSystemFont(13));
  const NVTextSizes least;
  return NVTextSizes{
      .headline = std::max(least.headline, headline.height()),
      .subline = std::max(least.subline, 2 * small.lineSpacing()),
      .status = std::max(least.status, small.height()),
      .button = std::max(least.button, button.height() + 14),
      .buttonWidth =
          std::max(least.buttonWidth, button.horizontalAdvance("Install 888 Items") + 32),
  };
}

NVWindowFrames NVLayoutFor(QSize content, const NVTextSizes& text) {
  const int W = content.width();
  const int H = content.height();
  const NVTextSizes least;
  // What the texts need beyond the least sizes, above and below the table.
  const int headlineMore = text.headline - least.headline;
  // The headline and subline are stacked, so their extra heights add up; the status line and
  // button sit side by side, so below takes the larger extra. A headline of 22 and a subline of 38
  // make above 4 + 6 = 10, which moves the table's top from 72 to 82.
  const int above = headlineMore + text.subline - least.subline;
  const int statusMore = text.status - least.status;
  const int below = std::max(statusMore, text.button - least.button);
  const int buttonMore = text.buttonWidth - least.buttonWidth;
  return NVWindowFrames{
      .icon = fromBottom(H, 20, H - 62, 48, 48),
      .headline = fromBottom(H, 80, H - 34 - headlineMore, W - 130, text.headline),
      .subline = fromBottom(H, 80, H - 68 - above, W - 100, text.subline),
      .spinner = fromBottom(H, W - 36, H - 32, 16, 16),
      .split = fromBottom(H, 20, 58 + below, W - 40, H - 130 - above - below),
      .bar = fromBottom(H, 20, 32 + statusMore, W - 210 - buttonMore, 12),
      .status = fromBottom(H, 18, 12, W - 208 - buttonMore, text.status),
      .button = fromBottom(H, W - 14 - text.buttonWidth, 12, text.buttonWidth, text.button),
  };
}

NVSplitHeights NVSplitFor(int splitHeight) {
  // A content height of 620 with the least text sizes leaves a split of 490: 245 for the table and
  // 490 - 245 - 9 = 236 for the detail pane.
  const int table = static_cast<int>(std::floor(splitHeight * 0.5));
  return NVSplitHeights{table, splitHeight - table - NVDividerThickness};
}
