// Grid model over a record table, the delegate that marks archived rows and
// the grid that shows them.
#include "app/grid/tablemodel.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>

#include "tables/xbtable.h"

namespace qv {

TXbTableModel::TXbTableModel(TXbTable* table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

void TXbTableModel::Reload() {
  beginResetModel();
  columns_.clear();
  rows_.clear();
  if (table_ && table_->Active()) {
    const auto& fields = table_->Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].visible) columns_.push_back(static_cast<int>(i));
    }
    const bool hasArchived = table_->FindField("ARCHIVED") != nullptr;
    // Walking the rows must not look like record changes to the window.
    auto onChange = std::move(table_->OnDataChange);
    table_->OnDataChange = nullptr;
    const int current = table_->RecNo();
    for (int recno : table_->RecNos()) {
      if (!table_->GoTo(recno)) continue;
      Row row;
      row.recno = recno;
      row.archived = hasArchived && table_->AsBoolean("ARCHIVED");
      for (int c : columns_) row.cells.push_back(QString::fromStdString(table_->DisplayText(fields[static_cast<size_t>(c)].name)));
      rows_.push_back(std::move(row));
    }
    if (current > 0) table_->GoTo(current);
    table_->OnDataChange = std::move(onChange);
  }
  endResetModel();
}

int TXbTableModel::RowOf(int recno) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].recno == recno) return static_cast<int>(i);
  }
  return -1;
}

int TXbTableModel::RecNoAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].recno : 0;
}

std::string TXbTableModel::FieldAt(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
  return table_->Fields()[static_cast<size_t>(columns_[static_cast<size_t>(column)])].name;
}

int TXbTableModel::DisplayWidthAt(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
  return table_->Fields()[static_cast<size_t>(columns_[static_cast<size_t>(column)])].displayWidth;
}

bool TXbTableModel::ArchivedAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].archived;
}

int TXbTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TXbTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TXbTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() < static_cast<int>(row.cells.size()) ? row.cells[static_cast<size_t>(index.column())]
                                                                  : QString();
    case Qt::ForegroundRole:
      return row.archived ? QVariant(QBrush(Qt::red)) : QVariant();
    case kArchivedRole:
      return row.archived;
    default:
      return {};
  }
}

QVariant TXbTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QString();
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return QString::fromStdString(table_->Fields()[static_cast<size_t>(columns_[static_cast<size_t>(section)])].displayLabel);
}

void TArchivedRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.data(kArchivedRole).toBool()) {
    option->palette.setColor(QPalette::Text, Qt::red);
    option->palette.setColor(QPalette::HighlightedText, Qt::white);
  }
}

QTableView* MakeGrid(const char* name, QWidget* parent) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setShowGrid(true);
  grid->setWordWrap(false);
  grid->horizontalHeader()->setSectionsMovable(true);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->verticalHeader()->setMinimumWidth(12);
  grid->setItemDelegate(new TArchivedRowDelegate(grid));
  return grid;
}

}  // namespace qv
