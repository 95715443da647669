// The table companion over the xb_ calls.
#include "tables/xbcompanion.h"

#include <filesystem>

#include "tables/xbengine.h"

namespace qv {

// Makes the companion's table current for one operation (or leaves the
// engine's current work area when the table is closed) and restores the
// previously current work area afterwards.
class TXbCompanion::Selection {
 public:
  // Saves the area that is current now so the destructor can restore it. A nonzero `area` is
  // selected as given, which is how the table-definition area is reached. Otherwise the table's
  // own area is selected when the table is open. If neither applies, the current area stays in
  // place.
  explicit Selection(const TXbCompanion& c, int area = 0) : previous_(xb_Area()) {
    if (area) {
      xb_Select(area);
    } else if (c.table_ && c.table_->Active()) {
      xb_Select(c.table_->WorkArea());
    }
  }
  // xb_Select makes 0 current when the saved area no longer exists, for example after CreateExec
  // closed it.
  ~Selection() { xb_Select(previous_); }

 private:
  int previous_;
};

TXbCompanion::~TXbCompanion() {
  // Unhooks so that a table outliving this companion never calls Activated on a destroyed object.
  if (table_) table_->RemoveActivateHook(this);
}

void TXbCompanion::SetDataSource(TXbTable* table) {
  // Detaches from the old table before attaching, so each table holds at most one hook for this
  // companion.
  if (table_) table_->RemoveActivateHook(this);
  table_ = table;
  // The hook captures `this`, which is why the destructor and a later SetDataSource both remove
  // it.
  if (table_) table_->AddActivateHook(this, [this] { Activated(); });
}

void TXbCompanion::SetFastRead(bool on) {
  fastRead_ = on;
  // The engine setting is process-wide, so it affects every work area and not only this table's.
  xb_SetFastRead(on);
}

void TXbCompanion::Activated() {
  // Runs inside a Selection, so the index opens and the filter below act on the newly active
  // table's area.
  Selection s(*this);
  for (const std::string& name : ExtraIndexes) {
    std::filesystem::path p(name);
    if (!p.has_extension()) {
      // A driver of 0 on the table falls back to classifying its path. A driver of 1 or 11 gives
      // ".NTX", 3 gives ".NSX", and any other value gives ".IDX".
      const int driver = table_->Driver ? table_->Driver : ClassifyDriver(table_->FullPath());
      p += driver == 1 || driver == 11 ? ".NTX" : (driver == 3 ? ".NSX" : ".IDX");
    }
    xb_IndexOpen(p.string());  // an index that cannot be opened is left out
  }
  // Reapplies the stored filter each time the table opens, so a filter set while it was closed
  // takes effect here.
  if (!filter_.empty()) xb_Query(filter_);
}

bool TXbCompanion::CreateNew(const std::string& path, int driver, int fieldCount) {
  // The engine returns area 0 when it refuses the definition; that 0 is also stored and blocks
  // CreateField and CreateExec.
  const int area = xb_CreateNew(path, "XXXXXXXXXX", DriverName(driver), fieldCount);
  definitionArea_ = area;
  return area != 0;
}

bool TXbCompanion::CreateField(const std::string& name, const std::string& type, int width, int decimals) {
  // Needs a definition started by CreateNew that has not yet been executed.
  if (!definitionArea_) return false;
  // The definition area is selected by number because it holds no table yet, so the table-based
  // selection would not reach it.
  Selection s(*this, definitionArea_);
  return xb_CreateField(name, type, width, decimals);
}

bool TXbCompanion::CreateExec() {
  if (!definitionArea_) return false;
  // On success xb_CreateExec leaves the new table open in this same area number. xb_Close then
  // closes it, and on failure it discards the definition instead.
  const int previous = xb_Select(definitionArea_);
  const bool ok = xb_CreateExec();
  xb_Close();
  // Cleared whether or not the write succeeded, so every new table needs a fresh CreateNew.
  definitionArea_ = 0;
  // If `previous` was the definition area itself, it is gone now and no area becomes current.
  xb_Select(previous);
  return ok;
}

bool TXbCompanion::IndexTag(const std::string& indexFile, const std::string& tag, const std::string& key,
                            int option, bool descending, const std::string& condition) {
  bool ok;
  {
    Selection s(*this);
    ok = xb_IndexTag(indexFile, tag, key, option, descending ? 1 : 0, condition);
  }
  // The table object is pointed at the new tag and moved to its first record only after the
  // Selection has restored the caller's area.
  if (ok && table_ && table_->Active()) {
    table_->IndexName = tag;
    table_->First();
  }
  return ok;
}

bool TXbCompanion::Query(const std::string& expression) {
  filter_ = expression;
  // A closed table only stores the filter and reports success; Activated applies it later.
  if (!table_ || !table_->Active()) return true;
  table_->UpdateCursorPos();
  bool ok;
  {
    Selection s(*this);
    ok = xb_Query(expression);
  }
  // The engine query moves the area to its first visible record, so the table object is moved to
  // its first record as well.
  table_->First();
  return ok;
}

int TXbCompanion::QueryRecCount() {
  Selection s(*this);
  return xb_QueryRecCount();
}

int TXbCompanion::RecCount() {
  Selection s(*this);
  return xb_RecCount();
}

int TXbCompanion::CurrentRecNo() {
  // With no position, the next record number is reported. For example, 10 records and no current
  // record give 11.
  if (table_ && table_->Active() && table_->RecNo() > 0) return table_->RecNo();
  return RecCount() + 1;
}

bool TXbCompanion::Go(int recno) {
  if (table_) table_->UpdateCursorPos();
  bool ok;
  {
    Selection s(*this);
    ok = xb_Go(recno);
  }
  // Resync lets the table object pick up the position the engine moved to.
  if (table_) table_->Resync();
  return ok;
}

int TXbCompanion::IndexOrd() {
  Selection s(*this);
  return xb_IndexOrd();
}

int TXbCompanion::SetOrder(int order) {
  // Read before any change so the caller can restore the old order.
  const int previous = IndexOrd();
  if (table_ && table_->Active()) {
    const int tags = table_->TagCount();
    // On an open table, an order above the tag count selects nothing, but the table still goes to
    // its first record.
    if (order == 0) {
      table_->SelectOrder(0);
    } else if (order <= tags) {
      table_->SelectOrder(order);
    }
    table_->First();
  } else {
    // A closed table has its order set directly in the engine's current area, which also checks
    // the range.
    Selection s(*this);
    xb_SetOrder(order);
  }
  return previous;
}

int TXbCompanion::TagArea(const std::string& tag) {
  Selection s(*this);
  return xb_TagArea(tag);
}

bool TXbCompanion::Pack() {
  if (table_) table_->UpdateCursorPos();
  bool ok;
  {
    Selection s(*this);
    ok = xb_Pack();
  }
  // Packing renumbers records, so the table restarts at its first record.
  if (table_) table_->First();
  return ok;
}

bool TXbCompanion::CloseIndexes() {
  Selection s(*this);
  return xb_CloseIndexes();
}

// The hook is stored engine-wide: index building and packing in every area report through it.
void TXbCompanion::SetGaugeHook(std::function<void(int)> hook) { xb_SetGaugeHook(std::move(hook)); }

int TXbCompanion::SysProp(int code, int value) { return xb_SysProp(code, value); }

}  // namespace qv
