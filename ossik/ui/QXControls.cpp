/*
 * Builds labels and push buttons that are ready to use when returned: placed, styled and owned by
 * the parent given. Both builders take their font from systemFont, which resizes a copy and so
 * leaves the application's own font alone.
 */
#include "QXControls.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

QFont systemFont(qreal size) {
  QFont font = QApplication::font();
  font.setPointSizeF(size);
  return font;
}

}  // namespace

QLabel* QXLabel(QWidget* parent, const QRect& frame, const std::optional<QString>& text, qreal size,
                bool selectable) {
  auto* label = new QLabel(parent);
  label->setGeometry(frame);
  label->setTextFormat(Qt::PlainText);
  // No text and an empty text look the same: both give an empty label.
  label->setText(text.value_or(QString()));
  label->setTextInteractionFlags(selectable
                                     ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                     : Qt::NoTextInteraction);
  label->setFrameShape(QFrame::NoFrame);
  label->setAutoFillBackground(false);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setFont(systemFont(size));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QPushButton* QXButton(QWidget* parent, const QRect& frame, const QString& title,
                      std::function<void(QPushButton*)> action) {
  auto* button = new QPushButton(title, parent);
  button->setGeometry(frame);
  button->setFont(systemFont(13));
  // The button is also the connection's context, so the connection and the stored action go when
  // the button is destroyed. An empty action would throw std::bad_function_call on the first
  // press.
  QObject::connect(button, &QPushButton::clicked, button,
                   [button, action = std::move(action)] { action(button); });
  return button;
}
