// The window's frame as the settings store keeps it under
// "NSWindow Frame Packages": "x y width height screenX screenY screenWidth
// screenHeight", whole numbers, with y measured upwards from the bottom of the
// screen as a Mac measures it.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <string>

inline constexpr const char* NVFrameKey = "NSWindow Frame Packages";

// The text of frame (Qt's coordinates) on the screen with geometry screen.
std::string NVFrameText(const QRect& frame, const QRect& screen);

// The frame that text describes, in Qt's coordinates on screen; none when
// the text is not four numbers or more, or the size is not positive.
std::optional<QRect> NVFrameFrom(const std::string& text, const QRect& screen);

// frame placed on the screen's available area available: shrunk to it where
// it is wider or higher (never below least), then moved the least distance
// that puts it inside, or at the area's top left where it cannot fit.
QRect NVFrameOnScreen(QRect frame, const QRect& available, QSize least);
