// The package table: 40-point rows in alternating colours, one row selected
// at a time, the five columns at their widths, and the Name column taking up
// every change of the table's width.
//
// A right-click on a row asks for that row's menu; when one comes, the row is
// selected alone (the detail pane follows) and the menu shows. Gaining or
// losing the focus redraws the rows, since a selected row's text is white
// only while the table has the focus.
#pragma once

#include <QTableView>
#include <functional>

class QMenu;

class NVTable : public QTableView {
  Q_OBJECT
 public:
  explicit NVTable(QWidget* parent = nullptr);

  // Sets the columns' widths and least widths; call once the model is set.
  // The last column is sized to fit the table's width when it first shows.
  void setUpColumns();
  // Widens the last column to what the others leave of the width.
  void sizeLastColumnToFit();
  // The menu of a row (owned by the caller), or nullptr for none.
  void setMenuMaker(std::function<QMenu*(int row)> maker) { menuMaker_ = std::move(maker); }
  // The menu that a right-click at point (in the viewport) would show, with
  // its row selected; nullptr below the last row or when the row has none.
  QMenu* menuAt(const QPoint& point);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::function<QMenu*(int row)> menuMaker_;
  bool fitted_ = false;
};
