/*
 * Approximates a vertical gradient by painting plain rectangles across the shape's bounding box,
 * while the shape itself serves as the clip.
 */
#include "QXShading.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kBands = 24;

QColor blended(const QColor& from, const QColor& to, double fraction) {
  const auto mix = [fraction](float a, float b) { return a + (b - a) * fraction; };
  return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                          mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

}  // namespace

void fill_shaded(QPainter& painter, const QPainterPath& shape, const QColor& top,
                 const QColor& bottom) {
  const QRectF box = shape.boundingRect();
  const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
  painter.save();
  // Intersecting, rather than replacing, keeps a clip the caller has already set in force.
  painter.setClipPath(shape, Qt::IntersectClip);
  // Antialiased band edges would leave each seam slightly transparent where
  // two partly covered rows meet; aliased bands meet whole.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < kBands; ++i) {
    // With y 0 and h 24, band 0 starts at 23 and is 1.5 tall; the clip cuts what rises past 24.
    const double lowerEdge = y + h - h * (i + 1) / kBands;
    painter.fillRect(QRectF(x, lowerEdge, w, h / kBands + 0.5),
                     blended(top, bottom, static_cast<double>(i) / (kBands - 1)));
  }
  painter.restore();
}
