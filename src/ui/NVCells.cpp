/*
 * Paints the table's cells and turns clicks in the tick column into model changes. For each cell
 * paint reads the row's NVRowCells from the model, gets its colours from NVLookOf, fills the
 * background and passes the cell to the draw method for its column. No row data is kept between
 * calls. A click goes through editorEvent to the model's setData, and the box shows whatever the
 * model then says.
 */
#include "NVCells.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <cmath>

#include "NVIcons.h"
#include "NVPackageModel.h"
#include "NVStyle.h"

namespace {

// A model that gives no NVRowCells for the index yields a default-made one.
NVRowCells rowOf(const QModelIndex& index) { return index.data(NVRowRole).value<NVRowCells>(); }

// Draws text in one line into frame, cut at the tail when it does not fit.
void drawLine(QPainter* painter, const QRect& frame, const QString& text, Qt::Alignment alignment) {
  // The cut is measured with the painter's current font, so callers set the font before calling.
  const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, frame.width());
  painter->drawText(frame, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

}  // namespace

NVCellLook NVLookOf(const NVRowCells& row, bool selected, bool focused, bool alternate,
                    const QPalette& palette) {
  // Focus counts only together with selection. This case comes before the dimmed test, so a
  // highlighted row that cannot be installed has white text too.
  if (selected && focused) return {NVFocusedSelection(), Qt::white, Qt::white};
  // Selection wins over the alternate shade. The Active colours are named outright, so plain rows
  // look the same when the window is inactive.
  const QColor background = selected    ? NVUnfocusedSelection()
                            : alternate ? palette.color(QPalette::Active, QPalette::AlternateBase)
                                        : palette.color(QPalette::Active, QPalette::Base);
  return {background, row.dimmed ? NVDimmedGray() : QColor(Qt::black), NVSummaryGray()};
}

// The table is also the delegate's Qt parent and deletes it; icons is held by reference and must
// outlive it.
NVCells::NVCells(QTableView& table, NVIcons& icons)
    : QStyledItemDelegate(&table), table_(table), icons_(icons) {}

bool NVCells::highlighted(const QStyleOptionViewItem& option) const {
  return (option.state & QStyle::State_Selected) && table_.window()->isActiveWindow() &&
         table_.hasFocus();
}

NVCellLook NVCells::lookOf(const QStyleOptionViewItem& option, const NVRowCells& row) const {
  return NVLookOf(row, option.state & QStyle::State_Selected, highlighted(option),
                  option.features & QStyleOptionViewItem::Alternate, option.palette);
}

void NVCells::paint(QPainter* painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const {
  const NVRowCells row = rowOf(index);
  const NVCellLook look = lookOf(option, row);
  painter->fillRect(option.rect, look.background);
  // The draw methods change font, pen and opacity freely; the restore below keeps that from
  // reaching the next cell.
  painter->save();
  switch (index.column()) {
    case NVTickColumn:
      drawCheckBox(painter, option, index);
      break;
    case NVNameColumn:
      drawName(painter, option, row, look);
      break;
    default:
      drawText(painter, option, index, look);
  }
  painter->restore();
}

QRect NVCells::checkBoxRect(const QStyleOptionViewItem& option) const {
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
  const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
  QRect box(0, 0, width, height);
  // With a 16 by 16 indicator in a 40 by 36 cell at 0,0 the centre is 19,17 and the box starts at
  // 12,10.
  box.moveCenter(option.rect.center());
  return box;
}

void NVCells::drawCheckBox(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const NVRowCells row = rowOf(index);
  QStyleOptionViewItem box = option;
  box.rect = checkBoxRect(option);
  // The state is replaced, not extended, so the row's selected and hover flags do not reach the
  // style's drawing of the box.
  box.state = row.ticked ? QStyle::State_On : QStyle::State_Off;
  if (row.tickEnabled) box.state |= QStyle::State_Enabled;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
}

void NVCells::drawName(QPainter* painter, const QStyleOptionViewItem& option, const NVRowCells& row,
                       const NVCellLook& look) const {
  const QRect& frame = option.rect;
  const int x = frame.x();
  const int width = frame.width();
  const int m = int(std::floor(frame.y() + frame.height() / 2.0));

  const QPixmap icon = icons_.iconFor(row.iconKey, row.iconURL);
  painter->setOpacity(row.dimmed ? 0.5 : 1.0);
  painter->drawPixmap(QRect(x + 6, m - NVIconSide / 2, NVIconSide, NVIconSide), icon);
  // Only the icon fades through opacity; a dimmed name gets its grey from look.
  painter->setOpacity(1.0);

  // The two lines, each as high as its font, centred together in the row.
  const QFont nameFont = NVSystemFont(NVNameSize, true);
  const QFont summaryFont = NVSystemFont(NVSummarySize);
  const int nameHeight = QFontMetrics(nameFont).height();
  const int summaryHeight = row.summary.empty() ? 0 : QFontMetrics(summaryFont).height();
  // In a row 36 high at 0, m is 18. Lines of 16 and 14 put the name at 3 and the summary at 19;
  // with no summary the height is 0 and the name starts at 10.
  const int top = m - (nameHeight + summaryHeight) / 2;
  painter->setFont(nameFont);
  painter->setPen(look.name);
  // The text starts 44 pixels in, to the right of the icon, and ends 4 short of the edge: a cell
  // 200 wide leaves 152.
  drawLine(painter, QRect(x + 44, top, width - 48, nameHeight), QString::fromStdString(row.name),
           Qt::AlignLeft);
  if (row.summary.empty()) return;
  painter->setFont(summaryFont);
  painter->setPen(look.summary);
  drawLine(painter, QRect(x + 44, top + nameHeight, width - 48, summaryHeight),
           QString::fromStdString(row.summary), Qt::AlignLeft);
}

void NVCells::drawText(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index, const NVCellLook& look) const {
  const NVRowCells row = rowOf(index);
  const bool bold = row.emphasized && index.column() != NVSizeColumn;
  const QFont font = NVSystemFont(NVSummarySize, bold);
  painter->setFont(font);
  painter->setPen(look.name);
  const QRect& frame = option.rect;
  const int line = QFontMetrics(font).height();
  // For a cell 36 high at 0 and a font 14 high, 18 - 7.5 is 10.5, so the 15-pixel line box starts
  // at 10.
  const int y = int(std::floor(float(frame.y() + frame.height() / 2.0f - (line + 1) / 2.0f)));
  const QRect inside(frame.x() + 2, y, frame.width() - 4, line + 1);
  const Qt::Alignment alignment = index.column() == NVSizeColumn ? Qt::AlignRight : Qt::AlignLeft;
  drawLine(painter, inside, index.data(Qt::DisplayRole).toString(), alignment);
}

bool NVCells::editorEvent(QEvent* event, QAbstractItemModel* model,
                          const QStyleOptionViewItem& option, const QModelIndex& index) {
  // False leaves the event unclaimed, so other columns and disabled rows never change a tick here.
  if (index.column() != NVTickColumn || !(index.flags() & Qt::ItemIsEnabled)) return false;
  const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The press is claimed but changes nothing: the tick turns on release, so a double click,
      // with its two releases, turns it twice.
      return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
      const auto* click = static_cast<QMouseEvent*>(event);
      // The whole cell is the target, not just the box. Dragging out of the cell before letting go
      // leaves the tick alone.
      if (click->button() != Qt::LeftButton || !option.rect.contains(click->position().toPoint()))
        return false;
      return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    default:
      return false;
  }
}
