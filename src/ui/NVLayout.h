// The main window's layout: every view's frame worked out from the content
// area's width W and height H.
//
// The frames are given with the origin at the content area's bottom-left
// corner and y growing upwards; NVLayoutFor turns them into Qt's frames (origin
// top-left, y downwards) in one place. Working them out again from the new W
// and H after a resize keeps each view's distance to the edges it is pinned
// to and stretches the rest, so resizing is the same function.
//
// The frames that hold text are as high as their fonts need, never less
// than the sizes drawn for the Mac's 72 points per inch (NVTextSizes' own
// values); larger fonts (a higher dpi or scale factor) push the table's top
// down and its bottom up, so no text is cut.
#pragma once

#include <QRect>
#include <QSize>

// The content area of a window that has no saved frame, and the least one.
inline constexpr QSize NVDefaultContentSize{760, 620};
inline constexpr QSize NVMinimumContentSize{560, 420};
// The thickness of the divider between the table and the detail pane.
inline constexpr int NVDividerThickness = 9;

struct NVWindowFrames {
  QRect icon;      // the application's icon, top left
  QRect headline;  // the bold line
  QRect subline;   // the grey line under it
  QRect spinner;   // top right
  QRect split;     // the table above the detail pane
  QRect bar;       // the batch's progress bar, bottom
  QRect status;    // the status line, bottom left
  QRect button;    // the install or stop button, bottom right
};

// The heights (and the button's width) of the frames that hold text.
struct NVTextSizes {
  int headline = 18;
  int subline = 32;  // two lines
  int status = 16;
  int button = 32;
  int buttonWidth = 160;
};
// The text sizes for the fonts the window uses now.
NVTextSizes NVTextSizesNow();

// The frames of the content area of size content, in Qt's coordinates.
NVWindowFrames NVLayoutFor(QSize content, const NVTextSizes& text = {});

// The heights of the table's pane and of the detail pane in a split view of
// height splitHeight: half rounded down above, the rest less the divider
// below, so the detail pane shows a package's whole text, its links last,
// at the default size.
struct NVSplitHeights {
  int table;
  int detail;
};
NVSplitHeights NVSplitFor(int splitHeight);
