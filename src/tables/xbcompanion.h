// `TXbCompanion`: the engine operations a table object does not offer itself
// (creating tables, building tags, filters, counts, packing), each performed
// on its own table's work area with the previously current work area
// restored afterwards.  When its table is not open it acts on the engine's
// current work area.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tables/xbtable.h"

namespace qv {

class TXbCompanion {
 public:
  TXbCompanion() = default;
  explicit TXbCompanion(TXbTable* table) { SetDataSource(table); }
  ~TXbCompanion();
  TXbCompanion(const TXbCompanion&) = delete;
  TXbCompanion& operator=(const TXbCompanion&) = delete;

  // ---- published properties ----
  TXbTable* DataSource() const { return table_; }
  void SetDataSource(TXbTable* table);
  // Further index files opened whenever the table becomes active; a name
  // without extension gets ".NTX", ".IDX" or ".NSX" by the table's driver.
  std::vector<std::string> ExtraIndexes;
  const std::string& Filter() const { return filter_; }
  bool FastRead() const { return fastRead_; }
  void SetFastRead(bool on);

  // ---- operations ----
  // Starts a table definition (alias "XXXXXXXXXX"); false when refused.
  bool CreateNew(const std::string& path, int driver, int fieldCount);
  bool CreateField(const std::string& name, const std::string& type, int width, int decimals);
  // Writes the table and closes it; callers then check that the file exists.
  bool CreateExec();
  // Builds a tag in the table's compound index (`indexFile` empty: the
  // table's own .CDX) and makes it the table's current index.
  bool IndexTag(const std::string& indexFile, const std::string& tag, const std::string& key, int option,
                bool descending, const std::string& condition);
  // Stores the filter and, when the table is open, applies it; it is applied
  // again each time the table opens.
  bool Query(const std::string& expression);
  int QueryRecCount();
  int RecCount();
  // The table's current record number, RecCount + 1 when there is none.
  int CurrentRecNo();
  bool Go(int recno);
  int IndexOrd();
  // 0: record-number order; 1..tags: that tag.  Returns the previous order.
  int SetOrder(int order);
  int TagArea(const std::string& tag);
  bool Pack();
  bool CloseIndexes();
  // Progress (0..100) of index building and packing; an empty function detaches.
  void SetGaugeHook(std::function<void(int percent)> hook);
  int SysProp(int code, int value);

 private:
  class Selection;
  void Activated();

  TXbTable* table_ = nullptr;
  std::string filter_;
  bool fastRead_ = false;
  int definitionArea_ = 0;
};

}  // namespace qv
