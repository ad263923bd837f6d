// The main window's layout: every view's frame worked out from the content
// area's width W and height H.
//
// The frames are given with the origin at the content area's bottom-left
// corner and y growing upwards; NVLayoutFor turns them into Qt's frames (origin
// top-left, y downwards) in one place. Working them out again from the new W
// and H after a resize keeps each view's distance to the edges it is pinned
// to and stretches the rest, so resizing is the same function.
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

// The frames of the content area of size content, in Qt's coordinates.
NVWindowFrames NVLayoutFor(QSize content);

// The heights of the table's pane and of the detail pane in a split view of
// height splitHeight: 62 per cent rounded down above, the rest less the divider below.
struct NVSplitHeights {
  int table;
  int detail;
};
NVSplitHeights NVSplitFor(int splitHeight);
