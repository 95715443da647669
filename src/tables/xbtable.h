// The record-table layer: one open table with a current record, its fields
// by name, navigation, editing and change notification.  Windows build their
// lists on it; a grid model adapter sits beside the GUI and reads Fields()
// (display labels, widths, visibility) and the field values of each row.
//
// Use:
//   TXbTable table;
//   table.DatabaseName = folder;  table.TableName = "QVOUT.DBF";
//   table.Exclusive = true;       table.IndexName = "DATESENT";
//   if (table.Open() != 0) ...;            // 11011: the engine refused the table
//   for (table.First(); !table.Eof(); table.Next()) use(table.AsString("SUBJECT"));
//   table.Append(); table.SetAsString("SUBJECT", "Hello"); table.Post();
//
// Every call selects the table's own work area and restores the previously
// current one, so several tables can be used side by side.  All calls come
// from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats.h"

namespace qv {

// One column of the table: a stored field or a calculated one.
struct TXbField {
  std::string name;          // upper case
  char type = 'C';           // C, N, D, L
  int width = 0;
  int decimals = 0;
  std::string displayLabel;  // grid column title (the name until set)
  int displayWidth = 0;      // grid column width in characters (the width until set)
  bool visible = true;       // shown in grids
  bool calculated = false;   // filled by OnCalcFields, never stored
  int offset = 0;            // stored fields: position in the record buffer
};

enum class TXbState { Inactive, Browse, Edit, Insert };

// Driver codes: 1 "XBNTX", 2 "XBFOX", 3 "XBNSX", 11 "XSNTX", 12 "XSFOX".
std::string DriverName(int code);
// Classifies a table by the first byte of its file (when no driver is named).
int ClassifyDriver(const std::string& dbfPath);
// Alias for a table file: its name without extension cut to 8 characters,
// with '~', '-' and blanks turned into '_'; when that alias is in use, the
// same followed by "_1", "_2", ...
std::string MakeAlias(const std::string& fileName);

class TXbTable {
 public:
  TXbTable();
  ~TXbTable();
  TXbTable(const TXbTable&) = delete;
  TXbTable& operator=(const TXbTable&) = delete;

  // ---- set before Open ----
  std::string DatabaseName;  // folder of the table
  std::string TableName;     // file name, e.g. "QVOUT.DBF"
  std::string IndexName;     // tag selected at open (driver 1: index file), may be empty
  int Driver = 0;            // 0: classify by the file's first byte
  bool Exclusive = false;
  bool ReadOnly = false;     // wins over Exclusive

  // ---- open and close ----
  // 0 on success; 11011 when the engine refuses the table; 99 when the
  // table layer could not start.
  int Open();
  void Close();
  bool Active() const { return area_ != 0; }
  int WorkArea() const { return area_; }
  const std::string& Alias() const { return alias_; }
  std::string FullPath() const;

  // ---- current record and navigation ----
  void First();
  void Last();
  void Next();
  void Prior();
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  int RecNo() const;  // 0 when there is no current record
  // Re-reads the current record (after another call moved the engine), or
  // the first one when it is gone.
  void Refresh();
  // Moves to a record by number; false when it does not exist.
  bool GoTo(int recno);
  // The record numbers of every visible record in the current order and
  // filter, without moving the current record.  A grid model keeps this
  // list and shows row i by GoTo(list[i]) between DisableControls and
  // EnableControls.
  std::vector<int> RecNos();

  // ---- fields ----
  const std::vector<TXbField>& Fields() const { return fields_; }
  TXbField* FindField(const std::string& name);
  // A calculated text field filled by OnCalcFields for each record read;
  // it stays defined across Close and Open (adding it again only updates it).
  void AddCalcField(const std::string& name, int size, const std::string& label);
  // Puts the named fields first, in that order (the order grids show them
  // in); the others follow as they were.
  void SetFieldOrder(const std::vector<std::string>& names);
  void SetDisplayLabel(const std::string& field, const std::string& label);
  void SetDisplayWidth(const std::string& field, int width);
  void SetVisible(const std::string& field, bool visible);

  std::string AsString(const std::string& field) const;  // trimmed text; dates as YYYYMMDD
  // Text for a grid cell: dates in the program's short date format (empty
  // for an empty date), everything else as AsString.
  std::string DisplayText(const std::string& field) const;
  std::optional<DateTime> AsDate(const std::string& field) const;  // nothing for an empty date
  int64_t AsInteger(const std::string& field) const;
  bool AsBoolean(const std::string& field) const;
  // Setters need Edit or Insert state; they return false for unknown fields
  // and values that do not fit.
  bool SetAsString(const std::string& field, const std::string& value);
  bool SetAsDate(const std::string& field, const std::optional<DateTime>& value);
  bool SetAsInteger(const std::string& field, int64_t value);
  bool SetAsBoolean(const std::string& field, bool value);

  // ---- editing ----
  TXbState State() const { return state_; }
  void Append();  // a new blank record, stored by Post
  bool Edit();    // false when there is no current record
  // Stores the edited or new record and commits it.  0 or an engine error code.
  int Post();
  void Cancel();
  int Delete();  // flags the current record as deleted and moves to the next one

  // ---- notification ----
  std::function<void(TXbTable&)> OnCalcFields;  // fill calculated fields (SetCalcValue)
  std::function<void(TXbTable&)> OnDataChange;  // the current record changed (moved, edited, posted)
  void SetCalcValue(const std::string& field, const std::string& value);
  // Long walks: no OnDataChange until the matching EnableControls (which
  // sends one).  Calls nest.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disabled_ > 0; }

  // ---- for the companion ----
  // Called after the table opened (filters, extra indexes).
  void AddActivateHook(void* owner, std::function<void()> hook);
  void RemoveActivateHook(void* owner);
  // Before an engine call that moves the record pointer: select and flush.
  void UpdateCursorPos();
  // After it: read the record the engine stands on.
  void Resync();
  // The number of records the index list holds (refresh of the tag list).
  int TagCount() const;
  // Makes tag `n` (0: none) the current index.
  bool SelectOrder(int n);

 private:
  class Selection;  // makes the table's work area current for one call
  void ReadCurrent();
  void Changed();
  int FieldIndex(const std::string& name) const;
  bool PutValue(int index, const std::string& value);

  int area_ = 0;
  std::string alias_;
  std::vector<TXbField> fields_;
  std::string buffer_;        // current record as stored (deletion flag first)
  std::map<std::string, std::string> calc_;
  int recno_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  TXbState state_ = TXbState::Inactive;
  int disabled_ = 0;
  bool pendingChange_ = false;
  std::vector<std::pair<void*, std::function<void()>>> activateHooks_;
};

}  // namespace qv
