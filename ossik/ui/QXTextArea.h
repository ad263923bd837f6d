// A scrolling plain-text editor put into a view in one call.
#pragma once

#include <QRect>

class QPlainTextEdit;
class QWidget;

// A plain-text editor with the frame in parent (Qt's coordinates), a sunken
// border and a vertical scroll bar only, that grows in width and height with
// parent (keeping its distances to parent's right and bottom edges). Lines
// wrap at the visible width; pasted or dropped styled text arrives as plain
// text; undo is on; the text is in the system font at size points. Qt
// Widgets has no spelling checker of its own, so none runs on this host.
// The editor belongs to parent.
QPlainTextEdit* QXTextArea(QWidget* parent, const QRect& frame, qreal size);
