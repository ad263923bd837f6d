/*
 * Configures a QTableView and adds the row menus, the keyboard's ticking and the fitting of the
 * Name column. Menus from the mouse and from the keyboard both come from menuMaker_, and ticks go
 * through the model's setData, so the table keeps no state of the rows itself. The column widths
 * depend on the model's sections, so the model has to be set before setUpColumns.
 */
#include "NVTable.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <algorithm>

#include "NVPackageModel.h"
#include "NVStyle.h"

namespace {

// The space above, between and below a row's two lines.
constexpr int kRowPadding = 6;

}  // namespace

int NVRowHeight() {
  // Lines of 19 and 17 give 36 + 6 = 42; lines of 15 and 14 give 35, which is raised to 40.
  const int lines = QFontMetrics(NVSystemFont(NVNameSize, true)).height() +
                    QFontMetrics(NVSystemFont(NVSummarySize)).height();
  return std::max(40, lines + kRowPadding);
}

NVTable::NVTable(QWidget* parent) : QTableView(parent) {
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(NVRowHeight());
  verticalHeader()->setDefaultSectionSize(NVRowHeight());
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
}

void NVTable::setUpColumns() {
  QHeaderView* header = horizontalHeader();
  // The header has one minimum for all its sections. The tick column's will do, since every column
  // is at least 40 wide and so has the same minimum.
  header->setMinimumSectionSize(NVMinimumWidthOf(NVTickColumn));
  const QFontMetrics titles(header->font());
  // The header's title, its sort mark's room and the section's margins.
  const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
  for (int column = 0; column < NVColumnCount; ++column) {
    const int title = titles.horizontalAdvance(QString::fromLatin1(NVColumnOf(column).header));
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    // A title 60 wide with margins of 16 widens the Size column from 64 to 76.
    header->resizeSection(column, std::max(NVColumnOf(column).width, title + margins));
  }
}

void NVTable::fitNameColumn() {
  QHeaderView* header = horizontalHeader();
  int others = 0;
  for (int column = 0; column < NVColumnCount; ++column)
    if (column != NVNameColumn) others += header->sectionSize(column);
  // With the other columns at 44, 86, 140 and 64, a viewport of 600 leaves 266 for the name. When
  // less than 40 is left, the column stays at 40 and the table scrolls sideways.
  header->resizeSection(NVNameColumn,
                        std::max(NVMinimumWidthOf(NVNameColumn), viewport()->width() - others));
}

void NVTable::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  fitNameColumn();
}

void NVTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fitNameColumn();
}

QMenu* NVTable::menuAt(const QPoint& point) {
  const int row = rowAt(point.y());
  if (row < 0 || !menuMaker_) return nullptr;
  QMenu* menu = menuMaker_(row);
  if (!menu) return nullptr;
  // The selection changes only after a menu has come, so a click on a row without one leaves it
  // alone.
  if (!selectionModel()->isRowSelected(row, QModelIndex())) selectRow(row);
  return menu;
}

QMenu* NVTable::popUpSelectedRowMenu() {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty() || !menuMaker_) return nullptr;
  const QModelIndex name = model()->index(rows.front().row(), NVNameColumn);
  // The row may be scrolled out of sight, and the menu's place is taken from where the cell is
  // shown.
  scrollTo(name);
  QMenu* menu = menuMaker_(name.row());
  if (!menu) return nullptr;
  // popup() returns while the menu is still open, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(visualRect(name).bottomLeft()));
  return menu;
}

void NVTable::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the pointer may be anywhere: the menu is the selected row's.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    popUpSelectedRowMenu();
    return;
  }
  QMenu* menu = menuAt(event->pos());
  if (!menu) return QTableView::contextMenuEvent(event);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void NVTable::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier;
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    popUpSelectedRowMenu();
  } else if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && plain) {
    // Space with a modifier does not come here but goes on to QTableView.
    tickSelectedRow();
  } else {
    QTableView::keyPressEvent(event);
  }
}

void NVTable::tickSelectedRow() {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const QModelIndex box = model()->index(rows.front().row(), NVTickColumn);
  // The model's setData does not ask whether the box may be clicked, so this check keeps Space
  // from ticking a disabled one.
  if (!(box.flags() & Qt::ItemIsEnabled)) return;
  const bool ticked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  model()->setData(box, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void NVTable::focusInEvent(QFocusEvent* event) {
  // update() only queues the repaint, so it may come before the base class's handling.
  viewport()->update();
  QTableView::focusInEvent(event);
}

void NVTable::focusOutEvent(QFocusEvent* event) {
  viewport()->update();
  QTableView::focusOutEvent(event);
}
