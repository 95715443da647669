// The record-table layer over the xb_ calls.
#include "tables/xbtable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/asciicase.h"
#include "platform/paths.h"
#include "tables/dbf.h"
#include "tables/expr.h"
#include "tables/xbengine.h"
#include "tables/xbenv.h"
#include "tables/xberrors.h"

namespace qv {

namespace fs = std::filesystem;

// Makes the table's work area current for the lifetime of the object, then restores the area that
// was current before, even on early returns. This lets every method below make xb_ calls on its
// own table without changing the area other code has selected.
class TXbTable::Selection {
 public:
  explicit Selection(const TXbTable& t) : previous_(xb_Select(t.area_)) {}
  ~Selection() { xb_Select(previous_); }

 private:
  int previous_;
};

// Any code not listed, 2 included, maps to "XBFOX".
std::string DriverName(int code) {
  switch (code) {
    case 1:
      return "XBNTX";
    case 3:
      return "XBNSX";
    case 11:
      return "XSNTX";
    case 12:
      return "XSFOX";
    default:
      return "XBFOX";
  }
}

// Picks a driver code from the first header byte of the .DBF and from index files beside it. A
// file that cannot be read makes get() return EOF, which falls to the default of 2. For example,
// 0x03 with an .NSX and no .CDX gives 3, and with both files present it gives 2.
int ClassifyDriver(const std::string& dbfPath) {
  std::ifstream in(dbfPath, std::ios::binary);
  const int first = in.get();
  const fs::path p(dbfPath);
  // Looks for the table's stem with the given extension, case ignored, in the table's folder (the
  // current folder when the path has none).
  auto sibling = [&](const char* ext) {
    fs::path s = p;
    s.replace_extension(ext);
    return FindFileIgnoringCase(p.parent_path().empty() ? "." : p.parent_path(), s.filename().string())
        .has_value();
  };
  switch (first) {
    case 0x03:
    case 0x06:
      if (sibling(".CDX")) return 2;
      if (sibling(".NSX")) return 3;
      return 2;
    case 0xF5:
    case 0xF6:
      return 2;
    case 0x83:
    case 0x86:
      return 1;
    case 0xE5:
    case 0xE6:
      return 3;
    default:
      return 2;
  }
}

// The stem is cut to eight characters and '~', '-' and blanks become '_': "my-data file.dbf" gives
// "my_data_". If that alias is taken, "my_data__1", "my_data__2" and so on are tried until
// xb_AliasArea reports one free; these numbered aliases can be longer than eight characters.
std::string MakeAlias(const std::string& fileName) {
  std::string base = fs::path(fileName).stem().string();
  base = base.substr(0, 8);
  for (char& c : base) {
    if (c == '~' || c == '-' || c == ' ') c = '_';
  }
  if (!xb_AliasArea(base)) return base;
  for (int n = 1;; ++n) {
    std::string candidate = base + "_" + std::to_string(n);
    if (!xb_AliasArea(candidate)) return candidate;
  }
}

TXbTable::TXbTable() = default;

TXbTable::~TXbTable() { Close(); }

std::string TXbTable::FullPath() const {
  const fs::path folder = DatabaseName.empty() ? fs::path(".") : fs::path(DatabaseName);
  return ResolveFile(folder, TableName).string();
}

// Returns 0 when the table opens or is already open, kErrVersion when the layer cannot start, and
// kErrOpenFailed when xb_Use fails. xb_Use makes the new area current, so the area that was
// current before is restored both on failure and at the end.
int TXbTable::Open() {
  if (Active()) return 0;
  if (!TableLayerStarted() && StartTableLayer(nullptr) != 0) return xb::kErrVersion;
  const std::string path = FullPath();
  // Driver 0 means: detect it from the file.
  const int driver = Driver ? Driver : ClassifyDriver(path);
  const int mode = ReadOnly ? 1 : (Exclusive ? 2 : 0);
  const std::string alias = MakeAlias(TableName);
  // A Selection cannot be used yet because area_ is still 0.
  const int previous = xb_Area();
  const int area = xb_Use(path, alias, mode, DriverName(driver));
  if (area == 0) {
    xb_Select(previous);
    return xb::kErrOpenFailed;
  }
  area_ = area;
  alias_ = alias;
  // Stored fields come from the table; calculated ones follow them.
  std::vector<TXbField> calculated;
  // Only calculated fields survive a reopen. Stored fields are rebuilt in table order, so an
  // arrangement made by SetFieldOrder does not carry over.
  for (const TXbField& f : fields_) {
    if (f.calculated) calculated.push_back(f);
  }
  fields_.clear();
  const int count = xb_FieldCount();
  for (int i = 1; i <= count; ++i) {
    TXbField f;
    f.name = xb_FieldName(i);
    f.type = xb_FieldType(i);
    f.width = xb_FieldWidth(i);
    f.decimals = xb_FieldDecimals(i);
    f.displayLabel = f.name;
    f.displayWidth = f.width;
    f.offset = xb_FieldOffset(i);
    fields_.push_back(f);
  }
  fields_.insert(fields_.end(), calculated.begin(), calculated.end());
  if (!IndexName.empty()) {
    if (driver == 1) {
      xb_IndexOpen(IndexName);
    } else {
      // IndexName is taken as a tag name here; an unknown tag leaves the order the engine opened
      // with.
      const int order = xb_TagArea(IndexName);
      if (order) xb_SetOrder(order);
    }
  }
  xb_Select(previous);
  state_ = TXbState::Browse;
  // Hooks run with the state already Browse but before First has loaded a record.
  for (auto& [owner, hook] : activateHooks_) hook();
  First();
  return 0;
}

void TXbTable::Close() {
  if (!Active()) return;
  {
    // The Selection is scoped so that the previous area is restored before area_ is cleared.
    Selection s(*this);
    xb_Close();
  }
  area_ = 0;
  alias_.clear();
  state_ = TXbState::Inactive;
  buffer_.clear();
  recno_ = 0;
  bof_ = eof_ = true;
  // Calculated fields stay defined for the next open.
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [](const TXbField& f) { return !f.calculated; }),
                fields_.end());
}

// Copies the engine's position into the cached fields, so the table's area must be current
// (callers hold a Selection). At end of file the buffer becomes blanks of record length (at least
// 1) and recno_ is 0. calc_ is cleared first so that values from the previous record never show;
// OnCalcFields refills it only for a real record.
void TXbTable::ReadCurrent() {
  eof_ = xb_Eof();
  bof_ = xb_Bof();
  calc_.clear();
  if (eof_) {
    recno_ = 0;
    buffer_.assign(static_cast<size_t>(std::max(xb_RecSize(), 1)), ' ');
  } else {
    recno_ = xb_RecNo();
    xb_GetRecord(&buffer_);
    if (OnCalcFields) OnCalcFields(*this);
  }
  Changed();
}

// While controls are disabled, a change is only noted; EnableControls reports it later.
void TXbTable::Changed() {
  if (disabled_ > 0) {
    pendingChange_ = true;
    return;
  }
  if (OnDataChange) OnDataChange(*this);
}

void TXbTable::First() {
  if (!Active()) return;
  Cancel();
  Selection s(*this);
  xb_GoTop();
  ReadCurrent();
  // Forced true after the read, whatever xb_Bof reported after GoTop.
  bof_ = true;
}

void TXbTable::Last() {
  if (!Active()) return;
  Cancel();
  Selection s(*this);
  xb_GoBottom();
  ReadCurrent();
}

void TXbTable::Next() {
  if (!Active()) return;
  Cancel();
  Selection s(*this);
  // Going back to the cached record first makes the skip start from what the caller sees, wherever
  // the engine was left.
  if (recno_) xb_Go(recno_);
  xb_Skip(1);
  const bool atEnd = xb_Eof();
  if (atEnd) {
    // Stay on the last record, as grids expect, with Eof set.
    xb_Skip(-1);
    ReadCurrent();
    eof_ = true;
    bof_ = false;
    // In an empty table the step back finds no record, so both flags end up set.
    if (!recno_) bof_ = true;
    return;
  }
  ReadCurrent();
}

void TXbTable::Prior() {
  if (!Active()) return;
  Cancel();
  Selection s(*this);
  if (recno_) xb_Go(recno_);
  xb_Skip(-1);
  ReadCurrent();
}

int TXbTable::RecNo() const { return recno_; }

void TXbTable::Refresh() {
  if (!Active()) return;
  Selection s(*this);
  // If the cached record can no longer be reached, the view falls back to the top.
  if (recno_ && xb_Go(recno_)) {
    ReadCurrent();
  } else {
    xb_GoTop();
    ReadCurrent();
  }
}

bool TXbTable::GoTo(int recno) {
  if (!Active()) return false;
  Cancel();
  Selection s(*this);
  const bool ok = xb_Go(recno);
  ReadCurrent();
  return ok;
}

// Lists the record numbers visible in the current order, filter and Deleted setting. Afterwards it
// puts the engine back on the cached record; the cached fields are not changed.
std::vector<int> TXbTable::RecNos() {
  std::vector<int> out;
  if (!Active()) return out;
  Selection s(*this);
  for (xb_GoTop(); !xb_Eof(); xb_Skip(1)) out.push_back(xb_RecNo());
  if (recno_) xb_Go(recno_);
  return out;
}

// Returns a position in fields_, not an engine field number. The search text is uppercased and
// compared as it is with the stored names.
int TXbTable::FieldIndex(const std::string& name) const {
  const std::string u = AsciiUpper(name);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == u) return static_cast<int>(i);
  }
  return -1;
}

TXbField* TXbTable::FindField(const std::string& name) {
  const int i = FieldIndex(name);
  return i < 0 ? nullptr : &fields_[static_cast<size_t>(i)];
}

// A stored field of the same name is left alone; an existing calculated field only gets the new
// size and label.
void TXbTable::AddCalcField(const std::string& name, int size, const std::string& label) {
  if (TXbField* known = FindField(name)) {
    if (known->calculated) {
      known->width = known->displayWidth = size;
      known->displayLabel = label;
    }
    return;
  }
  TXbField f;
  f.name = AsciiUpper(name);
  f.type = 'C';
  f.width = size;
  f.displayLabel = label;
  f.displayWidth = size;
  f.calculated = true;
  fields_.push_back(f);
}

// Fields named in the list come first in that order, and unknown names are skipped; the remaining
// fields follow in their previous order.
void TXbTable::SetFieldOrder(const std::vector<std::string>& names) {
  std::vector<TXbField> ordered;
  for (const std::string& name : names) {
    const int i = FieldIndex(name);
    if (i >= 0) ordered.push_back(fields_[static_cast<size_t>(i)]);
  }
  for (const TXbField& f : fields_) {
    if (std::none_of(ordered.begin(), ordered.end(), [&f](const TXbField& o) { return o.name == f.name; }))
      ordered.push_back(f);
  }
  fields_ = std::move(ordered);
}

void TXbTable::SetDisplayLabel(const std::string& field, const std::string& label) {
  if (TXbField* f = FindField(field)) f->displayLabel = label;
}
void TXbTable::SetDisplayWidth(const std::string& field, int width) {
  if (TXbField* f = FindField(field)) f->displayWidth = width;
}
void TXbTable::SetVisible(const std::string& field, bool visible) {
  if (TXbField* f = FindField(field)) f->visible = visible;
}

// Values last only until the next ReadCurrent clears calc_, so they are set from OnCalcFields.
void TXbTable::SetCalcValue(const std::string& field, const std::string& value) {
  calc_[AsciiUpper(field)] = value;
}

// Gives empty text for an unknown field, for a stored field when there is no record outside
// Insert, and for a field that does not fit the buffer. Numbers also lose leading blanks: "
// 12.50" becomes "12.50".
std::string TXbTable::AsString(const std::string& field) const {
  const int i = FieldIndex(field);
  if (i < 0) return {};
  const TXbField& f = fields_[static_cast<size_t>(i)];
  if (f.calculated) {
    auto it = calc_.find(f.name);
    return it == calc_.end() ? std::string() : it->second;
  }
  if (recno_ == 0 && state_ != TXbState::Insert) return {};
  const size_t off = static_cast<size_t>(f.offset);
  if (off + static_cast<size_t>(f.width) > buffer_.size()) return {};
  std::string s = xb::TrimRight(buffer_.substr(off, static_cast<size_t>(f.width)));
  if (f.type == 'N') {
    const size_t lead = s.find_first_not_of(' ');
    s = lead == std::string::npos ? "" : s.substr(lead);
  }
  return s;
}

std::string TXbTable::DisplayText(const std::string& field) const {
  const int i = FieldIndex(field);
  if (i >= 0 && fields_[static_cast<size_t>(i)].type == 'D' && !fields_[static_cast<size_t>(i)].calculated) {
    const std::optional<DateTime> d = AsDate(field);
    return d ? FormatDateTime(ShortDateFormat(), *d) : std::string();
  }
  return AsString(field);
}

// The text is read as YYYYMMDD (characters 0–3, 4–5, 6–7); text that JulianDay rates 0, blank
// included, gives no date.
std::optional<DateTime> TXbTable::AsDate(const std::string& field) const {
  const std::string d = AsString(field);
  if (xb::JulianDay(d) == 0) return std::nullopt;
  DateTime t;
  t.year = std::atoi(d.substr(0, 4).c_str());
  t.month = std::atoi(d.substr(4, 2).c_str());
  t.day = std::atoi(d.substr(6, 2).c_str());
  return t;
}

int64_t TXbTable::AsInteger(const std::string& field) const {
  const std::string s = AsString(field);
  // The text is parsed as a double and rounded half away from zero: "3.5" gives 4, "-2.5" gives
  // -3, and unparsable text gives 0.
  return static_cast<int64_t>(std::llround(std::strtod(s.c_str(), nullptr)));
}

bool TXbTable::AsBoolean(const std::string& field) const {
  const std::string s = AsString(field);
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// Writes only into buffer_; nothing reaches the file until Post. It needs Edit or Insert state,
// rejects -1 from FieldIndex and calculated fields, and rejects any value FormatFieldValue will
// not fit into the field.
bool TXbTable::PutValue(int i, const std::string& value) {
  if (state_ != TXbState::Edit && state_ != TXbState::Insert) return false;
  if (i < 0) return false;
  const TXbField& f = fields_[static_cast<size_t>(i)];
  if (f.calculated) return false;
  xb::FieldDef def;
  def.name = f.name;
  def.type = f.type;
  def.width = f.width;
  def.decimals = f.decimals;
  std::string stored;
  if (!xb::FormatFieldValue(def, value, &stored)) return false;
  buffer_.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.width), stored);
  return true;
}

bool TXbTable::SetAsString(const std::string& field, const std::string& value) {
  return PutValue(FieldIndex(field), value);
}

bool TXbTable::SetAsDate(const std::string& field, const std::optional<DateTime>& value) {
  if (!value) return PutValue(FieldIndex(field), "");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", value->year, value->month, value->day);
  return PutValue(FieldIndex(field), buf);
}

bool TXbTable::SetAsInteger(const std::string& field, int64_t value) {
  return PutValue(FieldIndex(field), std::to_string(value));
}

bool TXbTable::SetAsBoolean(const std::string& field, bool value) {
  return PutValue(FieldIndex(field), value ? "T" : "F");
}

// Any pending edit is dropped first. recno_ still names the record shown before, so Cancel returns
// to it. The Selection is needed for xb_RecSize.
void TXbTable::Append() {
  if (!Active()) return;
  Cancel();
  Selection s(*this);
  buffer_.assign(static_cast<size_t>(xb_RecSize()), ' ');
  calc_.clear();
  state_ = TXbState::Insert;
}

// Takes no lock; the record is locked only while Post writes it.
bool TXbTable::Edit() {
  if (!Active() || state_ == TXbState::Insert) return false;
  if (state_ == TXbState::Edit) return true;
  if (eof_ && recno_ == 0) return false;
  state_ = TXbState::Edit;
  return true;
}

// Inserts go out as one whole-buffer append, and edits go back to the cached record and are
// written under a record lock. On failure the error code is returned and the state stays Edit or
// Insert, so the caller can retry or Cancel. On success the record the engine is now on is reread.
int TXbTable::Post() {
  if (state_ != TXbState::Edit && state_ != TXbState::Insert) return 0;
  Selection s(*this);
  bool stored;
  if (state_ == TXbState::Insert) {
    stored = xb_AppendRecord(buffer_);
    if (!stored) return xb_Error();
  } else {
    if (!xb_Go(recno_)) return xb_Error();
    if (!xb_Rlock()) return xb_Error();
    stored = xb_PutRecord(buffer_);
  }
  // The code is read before Commit and Unlock, since a later successful call resets xb_Error to 0.
  const int error = stored ? 0 : xb_Error();
  if (stored) xb_Commit();
  xb_Unlock();
  if (!stored) return error;
  state_ = TXbState::Browse;
  ReadCurrent();
  return 0;
}

void TXbTable::Cancel() {
  if (state_ != TXbState::Edit && state_ != TXbState::Insert) return;
  state_ = TXbState::Browse;
  Selection s(*this);
  if (recno_ && xb_Go(recno_)) {
    ReadCurrent();
  } else {
    xb_GoTop();
    ReadCurrent();
  }
}

// Returns kErrNoRecord without a current record. After the delete the view moves to the next
// record, or to the bottom when the deleted one was last.
int TXbTable::Delete() {
  if (!Active() || recno_ == 0) return xb::kErrNoRecord;
  Cancel();
  Selection s(*this);
  if (!xb_Go(recno_)) return xb_Error();
  if (!xb_Rlock()) return xb_Error();
  const bool ok = xb_Delete();
  const int error = ok ? 0 : xb_Error();
  xb_Commit();
  xb_Unlock();
  if (!ok) return error;
  xb_Skip(1);
  if (xb_Eof()) xb_GoBottom();
  ReadCurrent();
  return 0;
}

void TXbTable::DisableControls() { ++disabled_; }

// Calls nest: one OnDataChange is sent when the count returns to zero, whether or not a change was
// pending. Surplus calls are ignored.
void TXbTable::EnableControls() {
  if (disabled_ == 0) return;
  if (--disabled_ == 0) {
    pendingChange_ = false;
    if (OnDataChange) OnDataChange(*this);
  }
}

// Each owner keeps at most one hook; adding again replaces it.
void TXbTable::AddActivateHook(void* owner, std::function<void()> hook) {
  RemoveActivateHook(owner);
  activateHooks_.emplace_back(owner, std::move(hook));
}

void TXbTable::RemoveActivateHook(void* owner) {
  activateHooks_.erase(std::remove_if(activateHooks_.begin(), activateHooks_.end(),
                                      [owner](const auto& h) { return h.first == owner; }),
                       activateHooks_.end());
}

// Leaves the engine on the cached record, so later xb_ calls on this area start there; only the
// current-area choice is restored.
void TXbTable::UpdateCursorPos() {
  if (!Active()) return;
  Cancel();
  if (recno_) {
    Selection s(*this);
    xb_Go(recno_);
  }
}

// Rereads whatever record the engine is on, without moving to recno_.
void TXbTable::Resync() {
  if (!Active()) return;
  Selection s(*this);
  ReadCurrent();
}

int TXbTable::TagCount() const {
  if (!Active()) return 0;
  Selection s(*this);
  return xb_TagCount();
}

bool TXbTable::SelectOrder(int n) {
  if (!Active()) return false;
  Selection s(*this);
  if (!xb_SetOrder(n)) return false;
  // IndexName follows the chosen tag so that a reopen restores it; order 0 (record-number order)
  // clears it.
  if (n > 0) IndexName = xb_TagName(n);
  else IndexName.clear();
  return true;
}

}  // namespace qv
