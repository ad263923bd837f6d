// The package table's rows as a Qt model: five columns ("tick", "name",
// "version", "status", "size"), one row per package, every cell worked out
// by the controller when it is drawn, so a list of 20,000 packages costs
// only the rows on screen.
//
// The model holds nothing itself: rows come from a row source (the
// controller's rowCount and row), and a click on a check box goes back
// through the tick function.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "NVWindowView.h"

Q_DECLARE_METATYPE(NVRowCells)

enum NVColumn {
  NVTickColumn,
  NVNameColumn,
  NVVersionColumn,
  NVStatusColumn,
  NVSizeColumn,
  NVColumnCount
};

struct NVColumnDefinition {
  const char* identifier;
  const char* header;
  int width;
};
// The columns in order, with their identifiers, header titles and widths.
const NVColumnDefinition& NVColumnOf(int column);
// The least width of every column: 40, or its width when that is smaller.
int NVMinimumWidthOf(int column);

// The role under which a cell hands its whole row to the cells that draw it.
inline constexpr int NVRowRole = Qt::UserRole + 1;

struct NVRowSource {
  std::function<int()> count;
  std::function<NVRowCells(int row)> row;
  std::function<void(int row, bool value)> tick;
};

class NVPackageModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit NVPackageModel(QObject* parent = nullptr);

  void setSource(NVRowSource source);
  // Every row may have changed. A new number of rows resets the model (and
  // its selection); otherwise the rows change in place and the selection stays.
  void reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // What a screen reader says of a cell: the tick box as "Install NAME"
  // (described by the status when it cannot be ticked), the others as
  // shown; the Name cell described by its summary.
  QVariant accessible(const QModelIndex& index, int role) const;

  NVRowSource source_;
  int count_ = 0;
};
