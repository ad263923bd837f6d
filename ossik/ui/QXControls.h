// One-call builders of a window's static texts and push buttons.
//
// Frames are in the parent's coordinates with y growing downwards, as Qt
// has them; a caller that computes frames with y growing upwards converts
// them once before calling. Each control belongs to its parent, which
// destroys it.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

// A text field showing text as plain text (never as markup), or nothing when
// there is none: not editable, selectable when selectable says so, no border,
// no background, the system font at size points, wrapping within the frame.
// A caller that wants one line switches wrapping off afterwards.
QLabel* QXLabel(QWidget* parent, const QRect& frame, const std::optional<QString>& text, qreal size,
                bool selectable);

// A push button titled title in the system font at 13 points; pressing it
// calls action with the button.
QPushButton* QXButton(QWidget* parent, const QRect& frame, const QString& title,
                      std::function<void(QPushButton*)> action);
