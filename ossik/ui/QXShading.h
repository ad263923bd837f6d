// A vertical two-colour shade, the fill of the kit's drawn toolbar pictures.
#pragma once

#include <QColor>

class QPainter;
class QPainterPath;

// Fills shape with 24 horizontal bands from top to bottom, band i in the
// colour that blends top toward bottom by i / 23 (each component linearly).
// Each band is a 24th of the shape's height plus half a point, so that
// neighbouring bands overlap and no seam shows (the bands are drawn without
// antialiasing, the shape's outline clips them); the last band drawn, the
// bottom one, lies on top. The painter's state is as it was afterwards.
//
// The painter's coordinates have y growing upwards (the toolbar pictures
// flip once before drawing), so "top" is the larger y.
void fill_shaded(QPainter& painter, const QPainterPath& shape, const QColor& top,
                 const QColor& bottom);
