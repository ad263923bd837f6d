/*
 * Paints the picture from plain shapes. NVProgramIcon clears a square image, scales the painter
 * from the drawing's grid to it and calls the three drawing functions, which paint over one
 * another. Each sets its own pen and brush, so their order decides only what covers what.
 */
#include "NVProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The drawing is made on a 64 by 64 grid, y downwards, and scaled.
constexpr qreal kGrid = 64;

void drawTile(QPainter& painter) {
  QLinearGradient sky(0, 0, 0, kGrid);
  sky.setColorAt(0, QColor(70, 150, 225));
  sky.setColorAt(1, QColor(0, 80, 160));
  painter.setPen(QPen(QColor(0, 55, 115), 1.5));
  painter.setBrush(sky);
  painter.drawRoundedRect(QRectF(2, 2, kGrid - 4, kGrid - 4), 12, 12);
}

void drawParcel(QPainter& painter) {
  const QColor cardboard(236, 196, 128);
  const QColor edge(120, 80, 30);
  painter.setPen(QPen(edge, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(cardboard);
  painter.drawRect(QRectF(14, 34, 36, 20));
  painter.setBrush(cardboard.darker(115));
  // The top face is the front's upper edge shifted 6 right and 6 up; the side face uses the same
  // shift.
  painter.drawPolygon(QPolygonF({{14, 34}, {20, 28}, {56, 28}, {50, 34}}));
  painter.setBrush(cardboard.darker(130));
  painter.drawPolygon(QPolygonF({{50, 34}, {56, 28}, {56, 48}, {50, 54}}));
  painter.setPen(QPen(edge, 3));
  painter.drawLine(QPointF(32, 34), QPointF(32, 54));
}

void drawArrow(QPainter& painter) {
  QPainterPath arrow;
  arrow.moveTo(28, 6);
  arrow.lineTo(40, 6);
  arrow.lineTo(40, 18);
  arrow.lineTo(47, 18);
  arrow.lineTo(34, 31);
  arrow.lineTo(21, 18);
  arrow.lineTo(28, 18);
  arrow.closeSubpath();
  painter.setPen(QPen(QColor(0, 55, 115), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::white);
  painter.drawPath(arrow);
}

}  // namespace

QImage NVProgramIcon(int side) {
  QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage is uninitialised, and the tile's rounded corners leave pixels unpainted.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // kGrid is a qreal, so a side of 16 scales by 0.25 rather than by zero.
  painter.scale(side / kGrid, side / kGrid);
  drawTile(painter);
  drawParcel(painter);
  drawArrow(painter);
  return picture;
}
