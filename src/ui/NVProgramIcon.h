// Norvane's own picture, drawn in code: a parcel under a downward arrow on a
// blue tile. The application's icon and the headline's picture.
#pragma once

#include <QImage>

// The picture side by side pixels, with premultiplied alpha.
QImage NVProgramIcon(int side);
