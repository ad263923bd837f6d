#include "NVStyle.h"

#include <QApplication>

QFont NVSystemFont(qreal size, bool bold) {
  QFont font = QApplication::font();
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}
