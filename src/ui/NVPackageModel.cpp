/*
 * Turns Qt's questions about cells into calls on the row source, and a change of a check box into
 * a call of its tick function. The only thing remembered about the rows is their number, which
 * reload() takes from the source, so a view keeps seeing the old number until the next reload.
 * data() asks for the whole row at each call and picks out what the column and role need.
 */
#include "NVPackageModel.h"

#include <algorithm>
#include <array>

namespace {

// The entries stand in the order of NVColumn, since NVColumnOf finds a column by its position
// here.
constexpr std::array<NVColumnDefinition, NVColumnCount> columns{{
    {"tick", "Install", 44},
    {"name", "Name", 300},
    {"version", "Version", 86},
    {"status", "Status", 140},
    {"size", "Size", 64},
}};

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// at() throws for a column outside the table; a negative one becomes a huge size_t and throws too.
const NVColumnDefinition& NVColumnOf(int column) { return columns.at(size_t(column)); }

int NVMinimumWidthOf(int column) { return std::min(40, NVColumnOf(column).width); }

NVPackageModel::NVPackageModel(QObject* parent) : QAbstractTableModel(parent) {}

void NVPackageModel::setSource(NVRowSource source) {
  source_ = std::move(source);
  reload();
}

void NVPackageModel::reload() {
  const int count = source_.count ? source_.count() : 0;
  if (count != count_) {
    beginResetModel();
    // The count changes between the two reset calls, so that attached views never see a number of
    // rows they were not told of.
    count_ = count;
    endResetModel();
  } else if (count > 0) {
    // Reached only with at least one row: with none, count - 1 would give an invalid index.
    emit dataChanged(index(0, 0), index(count - 1, NVColumnCount - 1));
  }
}

int NVPackageModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no rows beneath them; answering count_ would make the
  // table look like a tree.
  return parent.isValid() ? 0 : count_;
}

int NVPackageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : NVColumnCount;
}

QVariant NVPackageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !source_.row) return {};
  if (role == NVRowRole) return QVariant::fromValue(source_.row(index.row()));
  if (role == Qt::CheckStateRole && index.column() == NVTickColumn)
    return source_.row(index.row()).ticked ? Qt::Checked : Qt::Unchecked;
  // accessible() may call data() again, but with the display role, so the calls end there.
  if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole)
    return accessible(index, role);
  if (role != Qt::DisplayRole) return {};
  const NVRowCells cells = source_.row(index.row());
  switch (index.column()) {
    case NVNameColumn:
      return text(cells.name);
    case NVVersionColumn:
      return text(cells.version);
    case NVStatusColumn:
      return text(cells.status);
    case NVSizeColumn:
      return text(cells.size);
    default:
      return {};
  }
}

bool NVPackageModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != NVTickColumn || role != Qt::CheckStateRole ||
      !source_.tick)
    return false;
  // Nothing is stored or announced here: the box shows its new state once the source answers it
  // and the cell is drawn again.
  source_.tick(index.row(), value.toInt() == Qt::Checked);
  return true;
}

// A box that may not be clicked is still a box, disabled: a screen reader
// tells it as a check box with its state.
Qt::ItemFlags NVPackageModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() != NVTickColumn) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
  if (source_.row && source_.row(index.row()).tickEnabled) flags |= Qt::ItemIsEnabled;
  return flags;
}

QVariant NVPackageModel::accessible(const QModelIndex& index, int role) const {
  const NVRowCells cells = source_.row(index.row());
  if (role == Qt::AccessibleDescriptionRole && index.column() == NVTickColumn)
    return cells.tickEnabled ? QVariant() : text(cells.status);
  if (role == Qt::AccessibleDescriptionRole)
    return index.column() == NVNameColumn ? text(cells.summary) : QVariant();
  if (index.column() == NVTickColumn) return QString("Install %1").arg(text(cells.name));
  return data(index, Qt::DisplayRole);
}

QVariant NVPackageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The range is checked first because NVColumnOf throws outside it.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= NVColumnCount)
    return {};
  return QString::fromLatin1(NVColumnOf(section).header);
}
