// How the table's cells draw themselves.
//
// The check box sits centred in the "tick" column and is enabled only when
// the row says so. The Name cell draws the package's icon, its name in bold
// and its summary in grey under it; the other columns are one line of text
// centred vertically and cut at the tail. Text is white only on a highlighted
// row: selected, in the key (active) window, with the table focused;
// otherwise grey 128 for a package that cannot be installed, else black.
#pragma once

#include <QStyledItemDelegate>

class NVIcons;
class QTableView;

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
  void drawBackground(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
  void drawCheckBox(QPainter* painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const;
  void drawName(QPainter* painter, const QStyleOptionViewItem& option,
                const QModelIndex& index) const;
  void drawText(QPainter* painter, const QStyleOptionViewItem& option,
                const QModelIndex& index) const;
  QRect checkBoxRect(const QStyleOptionViewItem& option) const;

  QTableView& table_;
  NVIcons& icons_;
};
