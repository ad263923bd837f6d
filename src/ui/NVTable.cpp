#include "NVTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <algorithm>

#include "NVPackageModel.h"

NVTable::NVTable(QWidget* parent) : QTableView(parent) {
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(40);
  verticalHeader()->setMinimumSectionSize(40);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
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
  header->setMinimumSectionSize(NVMinimumWidthOf(NVTickColumn));
  for (int column = 0; column < NVColumnCount; ++column) {
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->resizeSection(column, NVColumnOf(column).width);
  }
}

void NVTable::sizeLastColumnToFit() {
  QHeaderView* header = horizontalHeader();
  int others = 0;
  for (int column = 0; column < NVSizeColumn; ++column) others += header->sectionSize(column);
  const int room = viewport()->width() - others;
  if (room > header->sectionSize(NVSizeColumn)) header->resizeSection(NVSizeColumn, room);
}

void NVTable::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  if (fitted_) return;
  fitted_ = true;
  sizeLastColumnToFit();
}

// The viewport's width changed: the Name column takes up the change.
void NVTable::resizeEvent(QResizeEvent* event) {
  const int change = event->size().width() - event->oldSize().width();
  QTableView::resizeEvent(event);
  if (!fitted_ || event->oldSize().width() < 0 || change == 0) return;
  QHeaderView* header = horizontalHeader();
  header->resizeSection(NVNameColumn, std::max(NVMinimumWidthOf(NVNameColumn),
                                               header->sectionSize(NVNameColumn) + change));
}

QMenu* NVTable::menuAt(const QPoint& point) {
  const int row = rowAt(point.y());
  if (row < 0 || !menuMaker_) return nullptr;
  QMenu* menu = menuMaker_(row);
  if (!menu) return nullptr;
  if (!selectionModel()->isRowSelected(row, QModelIndex())) selectRow(row);
  return menu;
}

void NVTable::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = menuAt(event->pos());
  if (!menu) return QTableView::contextMenuEvent(event);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void NVTable::focusInEvent(QFocusEvent* event) {
  viewport()->update();
  QTableView::focusInEvent(event);
}

void NVTable::focusOutEvent(QFocusEvent* event) {
  viewport()->update();
  QTableView::focusOutEvent(event);
}
