/*
 * Draws a ring of fading spokes and turns it with a timer. setSpinning shows the widget and starts
 * the timer; each tick advances step_ and asks for a repaint, which works out every spoke's
 * opacity from step_.
 */
#include "NVSpinner.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

constexpr int spokes = 12;

// For a screen reader the spinner is a progress bar without a value (one
// that cannot tell how far it is), busy while it turns.
class SpinnerAccessible : public QAccessibleWidget {
 public:
  explicit SpinnerAccessible(NVSpinner* spinner)
      : QAccessibleWidget(spinner, QAccessible::ProgressBar) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<NVSpinner*>(widget())->spinning();
    return state;
  }
};

QAccessibleInterface* accessibleSpinner(const QString& key, QObject* object) {
  // Null leaves objects of other classes to other factories, and the match makes the cast below
  // valid.
  if (key != NVSpinner::staticMetaObject.className()) return nullptr;
  return new SpinnerAccessible(static_cast<NVSpinner*>(object));
}

}  // namespace

NVSpinner::NVSpinner(QWidget* parent) : QWidget(parent) {
  // A static initialiser runs once, so many spinners still install one factory.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleSpinner);
    return true;
  }();
  static_cast<void>(installed);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % spokes;
    update();
  });
  hide();
}

void NVSpinner::setSpinning(bool spinning) {
  setVisible(spinning);
  if (spinning)
    timer_.start();
  else
    timer_.stop();
}

void NVSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const qreal radius = std::min(width(), height()) / 2.0;
  for (int spoke = 0; spoke < spokes; ++spoke) {
    // With step_ at 2, spoke 2 has age 0 and is opaque, spoke 1 has 11/12 of that and spoke 3, at
    // age 11, only 1/12. Adding spokes keeps the remainder from going negative.
    const int age = (step_ - spoke + spokes) % spokes;
    QColor colour(80, 80, 80);
    colour.setAlphaF(1.0 - age / qreal(spokes));
    painter.setPen(QPen(colour, radius / 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
    painter.rotate(360.0 / spokes);
  }
}
