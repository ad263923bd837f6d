// How the table's cells draw themselves.
//
// The check box sits centred in the "tick" column and is enabled only when
// the row says so. The Name cell draws the package's icon, its name in bold
// and its summary in grey under it, each line as high as its font; the other
// columns are one line of text centred vertically and cut at the tail.
//
// A highlighted row (selected, in the key (active) window, with the table
// focused) is blue with white text; a selected row otherwise is light grey.
// Its text is black, the summary dark grey, and a package that cannot be
// installed grey: NVLookOf holds these colours, each at least 4.5:1 against
// its background.
#pragma once

#include <QPalette>
#include <QStyledItemDelegate>

#include "NVWindowView.h"

class NVIcons;
class QTableView;

// The colours of one row's cells.
struct NVCellLook {
  QColor background;
  QColor name;     // the Name cell's bold line, and the other columns' text
  QColor summary;  // the Name cell's second line
};

// The look of row when it is selected or not, with the table focused (in
// the active window) or not, on an alternate (odd) line or not, with the
// view's palette.
NVCellLook NVLookOf(const NVRowCells& row, bool selected, bool focused, bool alternate,
                    const QPalette& palette);

class NVCells : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Draws the cells of table, with the pictures of icons.
  NVCells(QTableView& table, NVIcons& icons);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Whether a row whose cell has option is drawn highlighted.
  bool highlighted(const QStyleOptionViewItem& option) const;

 private:
  NVCellLook lookOf(const QStyleOptionViewItem& option, const NVRowCells& row) const;
  void drawCheckBox(QPainter* painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const;
  void drawName(QPainter* painter, const QStyleOptionViewItem& option, const NVRowCells& row,
                const NVCellLook& look) const;
  void drawText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                const NVCellLook& look) const;
  QRect checkBoxRect(const QStyleOptionViewItem& option) const;

  QTableView& table_;
  NVIcons& icons_;
};
