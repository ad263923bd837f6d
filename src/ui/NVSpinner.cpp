#include "NVSpinner.h"

#include <QPainter>

namespace {
constexpr int spokes = 12;
}

NVSpinner::NVSpinner(QWidget* parent) : QWidget(parent) {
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
    const int age = (step_ - spoke + spokes) % spokes;
    QColor colour(80, 80, 80);
    colour.setAlphaF(1.0 - age / qreal(spokes));
    painter.setPen(QPen(colour, radius / 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
    painter.rotate(360.0 / spokes);
  }
}
