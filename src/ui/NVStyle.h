// The window's fonts, greys and colours, and the contrast between two
// colours by which they are chosen: every text stands at least 4.5:1 against
// what it is drawn on.
#pragma once

#include <QColor>
#include <QFont>

// The system font at size points, bold when asked.
QFont NVSystemFont(qreal size, bool bold = false);

// The grey of whiteness n/255, fully opaque.
inline QColor NVGray(int n) { return QColor(n, n, n); }

// The sizes of a row's name line (bold) and of its summary and other cells.
inline constexpr qreal NVNameSize = 12;
inline constexpr qreal NVSummarySize = 11;

// A selected row while the table has the focus: white text on this blue.
inline QColor NVFocusedSelection() { return QColor(0, 95, 184); }
// A selected row while another view has the focus: the usual text colours
// on this light grey.
inline QColor NVUnfocusedSelection() { return NVGray(218); }
// A summary's grey, and the grey of a package that cannot be installed.
inline QColor NVSummaryGray() { return NVGray(80); }
inline QColor NVDimmedGray() { return NVGray(92); }
// The detail pane's warnings.
inline QColor NVWarningRed() { return QColor(192, 0, 0); }

// The contrast ratio of two opaque colours as the web's accessibility
// guidelines define it: from 1 (the same) to 21 (black on white).
double NVContrast(const QColor& a, const QColor& b);
