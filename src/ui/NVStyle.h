// The window's fonts and greys.
#pragma once

#include <QColor>
#include <QFont>

// The system font at size points, bold when asked.
QFont NVSystemFont(qreal size, bool bold = false);

// The grey of whiteness n/255, fully opaque.
inline QColor NVGray(int n) { return QColor(n, n, n); }
