// Grid model over a record table: one row per visible record (current order
// and filter), one column per visible field (stored or calculated) in the
// table's field order, titles from the display labels; and the grid the
// program's lists show it in.  Rows are read into a
// cache by Reload, so painting never moves the table's current record.  Rows
// whose ARCHIVED field is true are drawn red (white while selected).
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

class QTableView;
class QWidget;

namespace qv {

class TXbTable;

class TXbTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TXbTableModel(TXbTable* table, QObject* parent = nullptr);

  // Reads the columns and every visible row again; the current record stays.
  void Reload();

  TXbTable* Table() const { return table_; }
  // Row of a record number, -1 when it is not listed.
  int RowOf(int recno) const;
  // Record number of a row, 0 when out of range.
  int RecNoAt(int row) const;
  // Field name (upper case) of a column.
  std::string FieldAt(int column) const;
  // Width of a column in characters (the field's display width).
  int DisplayWidthAt(int column) const;
  bool ArchivedAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    int recno = 0;
    bool archived = false;
    std::vector<QString> cells;
  };
  TXbTable* table_;
  std::vector<int> columns_;  // indexes into the table's fields
  std::vector<Row> rows_;
};

// Draws archived rows in red, and in white while they are selected.
class TArchivedRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A read-only grid that selects whole rows, one at a time, with movable
// columns and archived rows drawn by TArchivedRowDelegate.
QTableView* MakeGrid(const char* name, QWidget* parent);

// Role that tells whether a row is archived.
inline constexpr int kArchivedRole = Qt::UserRole + 1;

}  // namespace qv
