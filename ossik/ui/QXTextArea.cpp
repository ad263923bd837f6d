/*
 * Builds a configured editor and ties its size to its parent's through an event filter. The filter
 * is a child of the editor, so Qt deletes it with the editor and nobody else has to hold it.
 */
#include "QXTextArea.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>

namespace {

// Keeps a child's distances to its parent's right and bottom edges when the
// parent is resized, so that the child grows and shrinks with it.
class GrowWithParent : public QObject {
 public:
  // The child needs a parent and its final geometry by now, as the margins are measured once. In a
  // parent 400 wide, a child at x 10 with width 300 gets right_ 90; at 500 it becomes 400 wide.
  explicit GrowWithParent(QWidget* child)
      : QObject(child),
        child_(child),
        right_(child->parentWidget()->width() - child->x() - child->width()),
        bottom_(child->parentWidget()->height() - child->y() - child->height()) {
    child->parentWidget()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == child_->parentWidget()) {
      const QWidget* parent = child_->parentWidget();
      child_->resize(std::max(0, parent->width() - right_ - child_->x()),
                     std::max(0, parent->height() - bottom_ - child_->y()));
    }
    // False lets the parent handle its own event as well.
    return false;
  }

 private:
  QWidget* child_;
  int right_;
  int bottom_;
};

}  // namespace

QPlainTextEdit* QXTextArea(QWidget* parent, const QRect& frame, qreal size) {
  auto* area = new QPlainTextEdit(parent);
  area->setGeometry(frame);
  area->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  area->setUndoRedoEnabled(true);
  QFont font = QApplication::font();
  font.setPointSizeF(size);
  area->setFont(font);
  new GrowWithParent(area);
  return area;
}
