// The package table: rows as high as their two lines of text need (at least
// 40 points) in alternating colours, one row selected at a time, and the
// five columns at their widths (each at least as wide as its header's
// title), the Name column taking whatever width the others leave, at every
// start and after every resize.
//
// A right-click on a row asks for that row's menu; when one comes, the row is
// selected alone (the detail pane follows) and the menu shows. The Menu key
// and Shift-F10 show the selected row's menu at that row; Space ticks or
// unticks the selected row from any column. Tab leaves the table for the
// next view rather than moving from cell to cell. Gaining or
// losing the focus redraws the rows, since a selected row is drawn in the
// selection's colour only while the table has the focus.
#pragma once

#include <QTableView>
#include <functional>

class QMenu;

// The height of a row: its name and summary lines in the fonts the cells
// draw them with, and room around them; never below 40.
int NVRowHeight();

class NVTable : public QTableView {
  Q_OBJECT
 public:
  explicit NVTable(QWidget* parent = nullptr);

  // Sets the columns' widths and least widths; call once the model is set.
  void setUpColumns();
  // Gives the Name column what the other columns leave of the width.
  void fitNameColumn();
  // The menu of a row (owned by the caller), or nullptr for none.
  void setMenuMaker(std::function<QMenu*(int row)> maker) { menuMaker_ = std::move(maker); }
  // The menu that a right-click at point (in the viewport) would show, with
  // its row selected; nullptr below the last row or when the row has none.
  QMenu* menuAt(const QPoint& point);
  // Shows the selected row's menu below its name, as the keyboard asks;
  // answers the menu shown, or nullptr when no row is selected or it has none.
  QMenu* popUpSelectedRowMenu();
  // Space's work: clicks the selected row's box, when it may be clicked.
  void tickSelectedRow();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::function<QMenu*(int row)> menuMaker_;
};
