/*
 * Derives fonts from the application's own and computes the contrast of two colours from their
 * luminances, whichever is given first.
 */
#include "NVStyle.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace {

// The relative luminance of colour, its sRGB channels made linear.
double luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

}  // namespace

QFont NVSystemFont(qreal size, bool bold) {
  QFont font = QApplication::font();
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}

double NVContrast(const QColor& a, const QColor& b) {
  const double one = luminance(a);
  const double other = luminance(b);
  // The added 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}
