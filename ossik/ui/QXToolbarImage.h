// Six small toolbar pictures drawn in code, so that an application needs no
// picture files for them: "compose", "reload", "bookmark", "trash", "bell"
// and "star".
//
// Each is drawn antialiased into a 32 x 32 picture in points with the origin
// at the bottom left (the painter is flipped once, so the drawing code reads
// with y growing upwards). Colours are calibrated grey levels or RGB triples,
// opaque unless an alpha is given; outlines are 1 point wide in `ink`, grey
// at white level 0.25.
#pragma once

#include <QImage>
#include <QString>

// The picture called name, 32 x 32 pixels with premultiplied alpha; fully
// transparent for a name that is none of the six.
QImage QXToolbarImage(const QString& name);
