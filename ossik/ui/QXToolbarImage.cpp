/*
 * Looks a name up in a table of drawing functions and runs the one found on a painter over a clear
 * picture. The painter is flipped beforehand, so each function works in y-up points and paints
 * back to front: shaded fill first, then its outline, then details. The small path helpers build
 * the shapes, and fill_shaded supplies the two-colour fills.
 */
#include "QXToolbarImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "QXShading.h"

namespace {

constexpr int kSide = 32;

QColor grey(double white, double alpha = 1) { return QColor::fromRgbF(white, white, white, alpha); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b); }
const QColor ink = grey(0.25);

QPainterPath rectangle(double x, double y, double w, double h) {
  QPainterPath path;
  path.addRect(x, y, w, h);
  return path;
}

// Closing the subpath makes a stroke join the last point to the first with a proper corner.
QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(points));
  path.closeSubpath();
  return path;
}

QPainterPath oval(double x, double y, double w, double h) {
  QPainterPath path;
  path.addEllipse(x, y, w, h);
  return path;
}

// Flat caps end an open path exactly at its end points, which matters for the arc in reload.
void stroke(QPainter& painter, const QPainterPath& path, const QColor& colour, double width = 1,
            Qt::PenJoinStyle join = Qt::MiterJoin) {
  painter.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::FlatCap, join));
}

void compose(QPainter& p) {
  // Half-point edges let a 1-point outline fill whole pixels: the stroke along x 5.5 covers 5 to
  // 6.
  const QPainterPath sheet = rectangle(5.5, 3.5, 18, 24);
  fill_shaded(p, sheet, grey(1), grey(0.88));
  stroke(p, sheet, ink);
  for (const double n : {21, 17, 13, 9}) p.fillRect(QRectF(9, n, 11, 1), grey(0.7));
  // The pencil is drawn about the origin, turned by -40 degrees, then moved.
  QTransform place;
  // QTransform applies the latest call to a point first, so the rotation happens about the origin
  // and the move follows. The pencil's point (0, -17) lands near (11, 5), at the lower left of the
  // sheet.
  place.translate(22, 18);
  place.rotate(-40);
  const QPainterPath pencil = place.map(rectangle(-2.5, -11, 5, 18));
  fill_shaded(p, pencil, rgb(1.0, 0.85, 0.3), rgb(0.9, 0.6, 0.05));
  stroke(p, pencil, ink);
  const QPainterPath tip = place.map(polygon({{-2.5, -11}, {0, -17}, {2.5, -11}}));
  p.fillPath(tip, rgb(0.95, 0.85, 0.7));
  stroke(p, tip, ink);
}

void reload(QPainter& p) {
  const QColor blue = rgb(0.2, 0.45, 0.85);
  // Qt measures arc angles clockwise in y-up coordinates: the
  // counter-clockwise arc from 110 to 400 degrees is negated.
  const QRectF circle(16 - 9, 15 - 9, 18, 18);
  QPainterPath arc;
  // arcTo draws a line from the current position to the arc's start, so the path must already be
  // there, at about (12.9, 23.5). Otherwise a line from the origin would show.
  arc.arcMoveTo(circle, -110);
  arc.arcTo(circle, -110, -(400 - 110));
  stroke(p, arc, blue, 4.5);
  p.fillPath(polygon({{7, 27}, {15, 26}, {10, 19}}), blue);
}

void bookmark(QPainter& p) {
  const QPainterPath ribbon = polygon({{9, 29}, {23, 29}, {23, 3}, {16, 10}, {9, 3}});
  fill_shaded(p, ribbon, rgb(0.95, 0.35, 0.3), rgb(0.68, 0.08, 0.08));
  stroke(p, ribbon, ink);
  p.fillRect(QRectF(11, 26, 10, 1.5), grey(1, 0.45));
}

void trash(QPainter& p) {
  const QPainterPath body = polygon({{8.5, 22.5}, {23.5, 22.5}, {22, 4.5}, {10, 4.5}});
  fill_shaded(p, body, grey(0.82), grey(0.5));
  stroke(p, body, ink);
  // Drawn after the body, so the lid's outline and fill stay whole where the two come close.
  const QPainterPath lid = rectangle(6.5, 23.5, 19, 3);
  fill_shaded(p, lid, grey(0.9), grey(0.6));
  stroke(p, lid, ink);
  stroke(p, rectangle(13.5, 26.5, 5, 2), ink);
  for (const double x : {12, 16, 20}) p.fillRect(QRectF(x, 7, 1, 13), grey(0.35));
}

void bell(QPainter& p) {
  QPainterPath body;
  body.moveTo(6, 9);
  // The three curves mirror each other about x 16. The middle one has its control points at y 29
  // but peaks at 26, the curve's height halfway along: (17 + 3 * 29 + 3 * 29 + 17) / 8.
  body.cubicTo(9, 11, 10, 13, 10, 17);
  body.cubicTo(10, 29, 22, 29, 22, 17);
  body.cubicTo(22, 13, 23, 11, 26, 9);
  body.closeSubpath();
  fill_shaded(p, body, rgb(1.0, 0.88, 0.4), rgb(0.85, 0.55, 0.05));
  stroke(p, body, ink);
  p.fillPath(oval(13.5, 4.5, 5, 5), ink);
}

void star(QPainter& p) {
  QPainterPath outline;
  for (int i = 0; i < 10; ++i) {
    // Ten corners, 36 degrees apart, alternate between the outer and inner radius. Corner 0 is the
    // top tip at (16, 29); corner 1, at 126 degrees, is a notch near (12.6, 20.2).
    const double angle = (36.0 * i + 90) * std::numbers::pi / 180;
    const double radius = i % 2 == 0 ? 13.5 : 5.8;
    const QPointF point(16 + radius * std::cos(angle), 15.5 + radius * std::sin(angle));
    i == 0 ? outline.moveTo(point) : outline.lineTo(point);
  }
  outline.closeSubpath();
  fill_shaded(p, outline, rgb(1.0, 0.9, 0.4), rgb(0.88, 0.58, 0.02));
  p.save();
  // The clip keeps the pale oval inside the star. It is lifted before the outline is stroked, or
  // only the inner half of that line would show.
  p.setClipPath(outline, Qt::IntersectClip);
  p.fillPath(oval(5, 17, 22, 14), grey(1, 0.35));
  p.restore();
  stroke(p, outline, ink, 1, Qt::RoundJoin);
}

const std::map<QString, std::function<void(QPainter&)>>& drawings() {
  static const std::map<QString, std::function<void(QPainter&)>> table = {
      {"compose", compose}, {"reload", reload}, {"bookmark", bookmark},
      {"trash", trash},     {"bell", bell},     {"star", star}};
  return table;
}

}  // namespace

QImage QXToolbarImage(const QString& name) {
  QImage picture(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so this fill is needed for the drawings and for the unknown
  // name returned just below.
  picture.fill(Qt::transparent);
  const auto drawing = drawings().find(name);
  if (drawing == drawings().end()) return picture;
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Together these two calls turn y into 32 - y: a drawing's y 0 falls on the picture's bottom
  // edge and y 32 on its top.
  painter.translate(0, kSide);
  painter.scale(1, -1);
  drawing->second(painter);
  return picture;
}
