// The engine behind the xb_ calls: work areas over shared table states (one
// per file in the process, so every work area on a file sees every change),
// in-memory tag trees kept in step with each write and written to the .CDX
// file at commit, close and tag creation, and navigation honouring order,
// filter, scope and the Deleted setting.
#include "tables/xbengine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "platform/asciicase.h"
#include "platform/paths.h"
#include "tables/cdx.h"
#include "tables/dbf.h"
#include "tables/expr.h"
#include "tables/keyset.h"

namespace qv {

using namespace qv::xb;
namespace fs = std::filesystem;

namespace {

// Work areas are numbered 1 to this limit; FreeArea hands out the lowest unused number.
constexpr int kMaxAreas = 250;

// Process-wide and never 0, so an area's initial `positionGeneration` of 0 can never match a real
// tag.
uint64_t NewGeneration() {
  static uint64_t counter = 0;
  return ++counter;
}

struct Tag {
  // Changes whenever an entry may have left the set, so that a remembered
  // position (an iterator) is known to be stale.
  uint64_t generation = NewGeneration();
  // The tag as stored in the .CDX; keyLength and fill are recomputed from the expressions by
  // CompileTag.
  CdxTagDef def;
  Expr key;
  // Empty when the tag has no FOR condition; then every record belongs to the tag.
  Expr cond;
  char type = 'C';
  // Sorted entries of the key padded to keyLength followed by 4 record-number bytes; FillTag sets
  // the element size to keyLength + 4.
  KeySet entries;
};

// One per table file in the process, shared by every area that opened it; `users` counts those
// areas.
struct Table {
  std::unique_ptr<DbfFile> dbf;
  std::string canonical;
  std::string cdxPath;  // where the compound index lives (it may not exist)
  bool compound = true;  // FoxPro driver: the .CDX belongs to the table
  std::vector<Tag> tags;
  // Set when tag entries changed since the .CDX was last written; CloseArea, xb_Commit and
  // xb_CloseIndexes write it out.
  bool cdxDirty = false;
  int exclusiveUsers = 0;
  int users = 0;
};

struct Area {
  std::shared_ptr<Table> t;
  std::string alias;
  bool readOnly = false;  // opened read-only (the table itself may be shared by a writer)
  // At end of file this is RecordCount + 1, as SetEof sets it.
  uint32_t recno = 1;
  bool bof = false;
  bool eof = false;
  // 0 means record-number order; 1 to tags.size() selects that tag. OrderTag treats any other
  // value as no tag.
  int order = 0;
  Expr filter;
  std::string filterText;
  // Stored in key form via KeyFromText; an empty string leaves that end unbounded.
  std::string scopeTop, scopeBottom;
  // Records this area locked; they are released by xb_Unlock or when the area closes.
  std::set<uint32_t> locks;
  // Position in the current order, remembered so that a walk steps in
  // constant time; valid while the tag's generation is unchanged.
  KeySet::Pos position;
  uint64_t positionGeneration = 0;
  uint32_t positionRecno = 0;
  // a table definition under way
  bool defining = false;
  // While defining, `t` stays null, so Cur rejects the area for everything but CreateField and
  // CreateExec.
  std::string createPath;
  std::string createDriver;
  int declaredFields = 0;
  std::vector<FieldDef> newFields;
  // Once any field is rejected, CreateExec fails even if later fields were accepted.
  bool fieldFailed = false;
};

// A single engine per process. `tables` holds weak pointers, so a Table is freed when its last
// area closes, and a later xb_Use opens the file afresh.
struct Engine {
  std::map<int, Area> areas;
  int current = 0;
  int lastError = 0;
  bool deleted = false, exact = false, century = false, softSeek = false, fastRead = false;
  int dateFormat = 0, lockTimeout = 1, memoBlockSize = 64, stringType = 1, errorLevel = 1;
  std::string defaultPath = ".";
  std::function<void(int)> gauge;
  std::map<std::string, std::weak_ptr<Table>> tables;
};

Engine& E() {
  static Engine engine;
  return engine;
}

// Returns false so callers can write `return Fail(code)`, or `return Fail(code), 0` where an int
// is expected.
bool Fail(int code) {
  E().lastError = code;
  return false;
}
bool Ok() {
  E().lastError = 0;
  return true;
}

// Returns null both for a missing area and for one still defining a table. Success does not clear
// lastError.
Area* Cur() {
  auto it = E().areas.find(E().current);
  if (it == E().areas.end() || !it->second.t) {
    E().lastError = kErrNoArea;
    return nullptr;
  }
  return &it->second;
}

bool IsCompoundDriver(const std::string& driver) {
  const std::string d = AsciiUpper(driver);
  // An empty driver name counts as the compound (.CDX) kind.
  return d.empty() || d == "XBFOX" || d == "XSFOX";
}

bool KnownDriver(const std::string& driver) {
  const std::string d = AsciiUpper(driver);
  return d.empty() || d == "XBFOX" || d == "XSFOX" || d == "XBNTX" || d == "XSNTX" || d == "XBNSX";
}

// A relative path is joined to the default path, and ".DBF" is added when there is no extension. A
// missing file is searched for in any letter case. For example, "orders" becomes "./orders.DBF"
// and may resolve to "./orders.dbf". Otherwise the path is returned unchanged so that the open
// reports the error.
fs::path ResolveTablePath(const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = fs::path(E().defaultPath) / p;
  if (!p.has_extension()) p += ".DBF";
  std::error_code ec;
  if (!fs::exists(p, ec)) {
    if (auto found = FindFileIgnoringCase(p.parent_path().empty() ? "." : p.parent_path(), p.filename().string()))
      return *found;
  }
  return p;
}

// The compound index beside a table: an existing file of that name in any
// letter case, else the name with ".CDX".
fs::path IndexPathFor(const fs::path& table) {
  fs::path cdx = table;
  cdx.replace_extension(".CDX");
  if (auto found = FindFileIgnoringCase(cdx.parent_path().empty() ? "." : cdx.parent_path(), cdx.filename().string()))
    return *found;
  return cdx;
}

// Numeric and date keys are padded with NUL bytes; all others with spaces.
char FillFor(char type) { return type == 'N' || type == 'D' ? '\0' : ' '; }

// ---- tags ----

bool InTag(const Tag& tag, const char* record) { return tag.cond.Empty() || tag.cond.EvalLogical(record); }

// The key is padded or cut to exactly keyLength, so every entry of a tag has the same size,
// keyLength + 4.
std::string EntryOf(const Tag& tag, const char* record, uint32_t recno) {
  std::string key = MakeKey(tag.key, record);
  key.resize(static_cast<size_t>(tag.def.keyLength), FillFor(tag.type));
  return Composite(key, recno);
}

// Rebuilds the whole tag from the table, so every remembered position goes stale and a new
// generation is taken. The gauge is called only when the percentage changes. With n = 200, r = 1
// reports 0, r = 2 reports 1, and r = 3 (still 1) is skipped.
void FillTag(const Table& t, Tag* tag) {
  tag->generation = NewGeneration();
  const uint32_t n = t.dbf->RecordCount();
  std::vector<std::string> entries;
  entries.reserve(n);
  int last = -1;
  for (uint32_t r = 1; r <= n; ++r) {
    const char* rec = t.dbf->Record(r);
    if (InTag(*tag, rec)) entries.push_back(EntryOf(*tag, rec, r));
    if (E().gauge && n > 0) {
      int percent = static_cast<int>(static_cast<uint64_t>(r) * 100 / n);
      if (percent != last) E().gauge(last = percent);
    }
  }
  std::sort(entries.begin(), entries.end());
  tag->entries.Reset(static_cast<size_t>(tag->def.keyLength) + 4);
  tag->entries.AssignSorted(entries);
}

int CompileTag(const std::vector<FieldDef>& fields, Tag* tag) {
  // The first nonzero compile result is returned unchanged.
  if (int rc = tag->key.Compile(tag->def.keyExpr, fields)) return rc;
  if (!tag->def.forExpr.empty()) {
    if (int rc = tag->cond.Compile(tag->def.forExpr, fields)) return rc;
    // A FOR condition must be logical.
    if (tag->cond.Type() != 'L') return kErrExprType;
  }
  tag->type = tag->key.Type();
  tag->def.keyLength = KeyLength(tag->key);
  tag->def.fill = FillFor(tag->type);
  // Keys shorter than 1 or longer than 240 bytes are rejected with the expression-type error.
  if (tag->def.keyLength < 1 || tag->def.keyLength > 240) return kErrExprType;
  return kOk;
}

int WriteCdx(Table& t) {
  // Tables with a non-compound driver or opened read-only never write an index.
  if (!t.compound || t.dbf->Mode() == OpenMode::ReadOnly) return kOk;
  // With no tags, nothing is written and the existing file is left as it is; only the dirty flag
  // is cleared.
  if (t.tags.empty()) {
    t.cdxDirty = false;
    return kOk;
  }
  std::vector<CdxTagData> data;
  for (const Tag& tag : t.tags) {
    CdxTagData d;
    d.def = tag.def;
    d.entries = &tag.entries;
    data.push_back(std::move(d));
  }
  int rc = WriteFileAtomically(t.cdxPath, BuildCdx(data));
  if (rc == kOk) {
    t.cdxDirty = false;
    // The table's structural-index flag is set only after the file was written.
    rc = t.dbf->SetStructuralIndex(true);
  }
  return rc;
}

// Loads the tag definitions of an existing .CDX, rebuilds every tag from the
// table and compares; an index that differs from its table is rewritten, one
// that cannot be read is removed so that its tags get created afresh.
void LoadCdx(Table& t) {
  // A missing .CDX (no size) leaves the table with no tags and the structural-index flag cleared.
  std::error_code ec;
  const auto size = fs::file_size(t.cdxPath, ec);
  if (ec) {
    t.dbf->SetStructuralIndex(false);
    return;
  }
  std::string bytes;
  // Files of 2^31 bytes or more are treated as unreadable.
  bool good = size < (1ull << 31);
  if (good) {
    std::ifstream in(t.cdxPath, std::ios::binary);
    bytes.assign(static_cast<size_t>(size), '\0');
    good = static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(size)));
  }
  const std::vector<FieldDef>& fields = t.dbf->Fields();
  std::vector<CdxTagData> read;
  if (good) {
    // ReadCdx receives each tag's pad character by compiling its expression; an expression that
    // does not compile gets a space.
    auto fill = [&fields](const std::string& expr) {
      Expr e;
      return e.Compile(expr, fields) == kOk ? FillFor(e.Type()) : ' ';
    };
    good = ReadCdx(bytes, fill, &read) == kOk;
  }
  std::vector<Tag> tags;
  bool matches = good;
  for (size_t i = 0; good && i < read.size(); ++i) {
    Tag tag;
    tag.def = read[i].def;
    // Saved before CompileTag recomputes it, so a length that changed marks the index as
    // differing.
    const int storedLength = tag.def.keyLength;
    if (CompileTag(fields, &tag) != kOk) {
      good = false;
      break;
    }
    FillTag(t, &tag);
    if (storedLength != tag.def.keyLength || !tag.entries.Equals(read[i].read))
      matches = false;
    tags.push_back(std::move(tag));
  }
  if (!good) {
    // A read-only table keeps the unreadable file and simply works without tags.
    if (t.dbf->Mode() != OpenMode::ReadOnly) {
      fs::remove(t.cdxPath, ec);
      t.dbf->SetStructuralIndex(false);
    }
    return;
  }
  t.tags = std::move(tags);
  t.dbf->SetStructuralIndex(!t.tags.empty());
  if (!matches) {
    t.cdxDirty = true;
    // Write errors are not reported here; `cdxDirty` stays set on failure, so closing the table
    // tries again.
    WriteCdx(t);
  }
}

// Refills every tag from the records, for use when the table's contents are in doubt.
void RebuildTags(Table& t) {
  for (Tag& tag : t.tags) FillTag(t, &tag);
  t.cdxDirty = true;
}

// Another process changed a shared table: read it again.
void SyncShared(Table& t) {
  // No other process can change an exclusively opened file, so it is never reread.
  if (t.dbf->Mode() == OpenMode::Exclusive) return;
  if (!t.dbf->ChangedOnDisk()) return;
  // The tags are refilled only after a successful reload; a failed reload keeps the old records
  // and tags together.
  if (t.dbf->Reload() == kOk) {
    for (Tag& tag : t.tags) FillTag(t, &tag);
  }
}

// ---- visibility and ordered walking ----

bool Visible(const Area& a, uint32_t recno) {
  // Deleted records (flag byte '*') are hidden only while SetDeleted is on; the area's filter
  // applies in every case.
  const char* rec = a.t->dbf->Record(recno);
  if (E().deleted && rec[0] == '*') return false;
  if (!a.filter.Empty() && !a.filter.EvalLogical(rec)) return false;
  return true;
}

Tag* OrderTag(Area& a) {
  if (a.order <= 0 || a.order > static_cast<int>(a.t->tags.size())) return nullptr;
  return &a.t->tags[static_cast<size_t>(a.order - 1)];
}

// Compares a key with a scope or seek value on the value's length (or in
// full with Exact).
int CompareKey(std::string_view key, const std::string& value, char fill) {
  // With Exact, the value is padded to the key's length and compared whole. Without it, only the
  // shorter length is compared. For example, the key "SMITH     " against "SM" compares "SM" with
  // "SM" and counts as equal.
  if (E().exact) {
    std::string v = value;
    v.resize(key.size(), fill);
    return key.compare(v);
  }
  return key.compare(0, std::min(key.size(), value.size()), value, 0, std::min(key.size(), value.size()));
}

bool InScope(const Area& a, const Tag& tag, std::string_view composite) {
  // Drops the 4 record-number bytes at the end of the entry.
  const std::string_view key = composite.substr(0, composite.size() - 4);
  if (!a.scopeTop.empty() && CompareKey(key, a.scopeTop, tag.def.fill) < 0) return false;
  if (!a.scopeBottom.empty() && CompareKey(key, a.scopeBottom, tag.def.fill) > 0) return false;
  return true;
}

void SetEof(Area& a) {
  a.recno = a.t->dbf->RecordCount() + 1;
  a.eof = true;
}

bool Edge(Area& a, bool top);

// The first (or last) visible record; both Bof and Eof when there is none.
void EdgeOrEmpty(Area& a, bool top) {
  // Edge has already cleared both flags, so an empty result leaves Bof and Eof both true.
  if (!Edge(a, top)) {
    SetEof(a);
    a.bof = true;
  }
}

bool GoEdge(bool top) {
  Area* a = Cur();
  if (!a) return false;
  // Picks up another process's changes before choosing the first or last record.
  SyncShared(*a->t);
  EdgeOrEmpty(*a, top);
  return Ok();
}

// The generation and record saved here let Step reuse the iterator instead of searching again.
void Remember(Area& a, const Tag& tag, KeySet::Pos it, uint32_t recno) {
  a.recno = recno;
  a.position = it;
  a.positionGeneration = tag.generation;
  a.positionRecno = recno;
}

// Walks the order from iterator `it` in traversal direction `forward`
// (already adjusted for descending tags) to the first visible entry.
bool WalkTag(Area& a, Tag& tag, KeySet::Pos it, bool ascending) {
  // The walk follows entry order, and scope ends are checked on every entry.
  const KeySet& s = tag.entries;
  if (ascending) {
    for (; !s.IsEnd(it); it = s.Next(it)) {
      const std::string_view e = s.At(it);
      if (!InScope(a, tag, e)) {
        // An entry above the bottom scope ends the walk, since every later entry is larger. An
        // entry below the top scope is only skipped.
        if (!a.scopeBottom.empty() && CompareKey(e.substr(0, e.size() - 4), a.scopeBottom, tag.def.fill) > 0)
          return false;
        continue;
      }
      const uint32_t r = CompositeRecno(e);
      // Entries naming a record outside 1 to RecordCount are skipped.
      if (r >= 1 && r <= a.t->dbf->RecordCount() && Visible(a, r)) {
        Remember(a, tag, it, r);
        return true;
      }
    }
    return false;
  }
  // backwards: `it` points one past the first candidate
  while (!s.IsBegin(it)) {
    // Steps back before reading, so the entry `it` pointed to is not examined.
    it = s.Prev(it);
    const std::string_view e = s.At(it);
    if (!InScope(a, tag, e)) {
      // Walking backwards, an entry below the top scope ends the walk.
      if (!a.scopeTop.empty() && CompareKey(e.substr(0, e.size() - 4), a.scopeTop, tag.def.fill) < 0)
        return false;
      continue;
    }
    const uint32_t r = CompositeRecno(e);
    if (r >= 1 && r <= a.t->dbf->RecordCount() && Visible(a, r)) {
      Remember(a, tag, it, r);
      return true;
    }
  }
  return false;
}

// First visible record in traversal order (top = true) or last.
bool Edge(Area& a, bool top) {
  // Both flags are cleared first; callers set them when no record is found.
  a.bof = a.eof = false;
  Tag* tag = OrderTag(a);
  const uint32_t n = a.t->dbf->RecordCount();
  if (!tag) {
    // Without a tag, records are scanned by number, with only deletion and filter applied.
    if (top) {
      for (uint32_t r = 1; r <= n; ++r) {
        if (Visible(a, r)) return a.recno = r, true;
      }
    } else {
      for (uint32_t r = n; r >= 1; --r) {
        if (Visible(a, r)) return a.recno = r, true;
      }
    }
    return false;
  }
  auto& s = tag->entries;
  // GoTop on a descending tag walks backwards from the end of the set, and GoBottom on it walks
  // forwards.
  const bool ascendingWalk = top != tag->def.descending;
  if (ascendingWalk) {
    auto it = a.scopeTop.empty() ? s.Begin() : s.LowerBound(a.scopeTop);
    return WalkTag(a, *tag, it, true);
  }
  // Appending 260 bytes of 0xFF, more than the 240-byte key plus 4 record bytes, places the bound
  // after every entry that starts with the bottom scope.
  auto it = a.scopeBottom.empty() ? s.End() : s.UpperBound(a.scopeBottom + std::string(260, '\xff'));
  return WalkTag(a, *tag, it, false);
}

// One step from the current record in traversal order.
bool Step(Area& a, bool forward) {
  Tag* tag = OrderTag(a);
  const uint32_t n = a.t->dbf->RecordCount();
  if (!tag) {
    if (forward) {
      for (uint32_t r = a.recno + 1; r <= n; ++r) {
        if (Visible(a, r)) return a.recno = r, true;
      }
    } else {
      // From end of file (recno n + 1) this starts at n. The loop stops when r reaches 0.
      for (uint32_t r = std::min(a.recno, n + 1) - 1; r >= 1; --r) {
        if (Visible(a, r)) return a.recno = r, true;
      }
    }
    return false;
  }
  auto& s = tag->entries;
  const bool ascendingWalk = forward != tag->def.descending;
  // The remembered iterator is reused only while the tag is unchanged and the area still sits on
  // the record it was saved for. Any write that moved entries forces a fresh search.
  if (a.positionGeneration == tag->generation && a.positionRecno == a.recno && a.recno <= n) {
    if (ascendingWalk) return WalkTag(a, *tag, s.Next(a.position), true);
    return WalkTag(a, *tag, a.position, false);
  }
  // Rebuilds the current record's entry. UpperBound finds the next entry forward. LowerBound gives
  // the entry's own place, and the backward walk steps before it. This works even when the record
  // is not in the tag.
  const std::string here = EntryOf(*tag, a.t->dbf->Record(a.recno), a.recno);
  if (ascendingWalk) return WalkTag(a, *tag, s.UpperBound(here), true);
  return WalkTag(a, *tag, s.LowerBound(here), false);
}

// Writes a new image of the current record, keeping every tag in step.
int WriteRecord(Area& a, uint32_t recno, const std::string& buffer) {
  // Each tag's old entry and membership are computed before the write, while Record still returns
  // the old image.
  Table& t = *a.t;
  const char* old = t.dbf->Record(recno);
  std::vector<std::pair<std::string, bool>> oldEntries;
  for (Tag& tag : t.tags) oldEntries.emplace_back(EntryOf(tag, old, recno), InTag(tag, old));
  if (int rc = t.dbf->Write(recno, buffer.data())) return rc;
  const char* rec = t.dbf->Record(recno);
  for (size_t i = 0; i < t.tags.size(); ++i) {
    Tag& tag = t.tags[i];
    std::string now = EntryOf(tag, rec, recno);
    const bool in = InTag(tag, rec);
    // Tags whose entry and membership are unchanged keep their generation, so walks in those
    // orders keep their positions.
    if (now == oldEntries[i].first && in == oldEntries[i].second) continue;
    if (oldEntries[i].second) {
      tag.entries.Erase(oldEntries[i].first);
    }
    tag.generation = NewGeneration();
    if (in) tag.entries.Insert(now);
    t.cdxDirty = true;
  }
  return kOk;
}

bool Writable(const Area& a) {
  // Fails both for an area opened read-only and for a file opened read-only by another area.
  if (a.readOnly || a.t->dbf->Mode() == OpenMode::ReadOnly) return Fail(kErrReadOnly);
  return true;
}

bool HaveRecord(const Area& a) {
  if (a.recno < 1 || a.recno > a.t->dbf->RecordCount()) return Fail(kErrNoRecord);
  return true;
}

int FieldOf(const Area& a, const std::string& name) { return a.t->dbf->FieldIndex(name); }

const FieldDef* FieldByNumber(int n) {
  Area* a = Cur();
  if (!a) return nullptr;
  const auto& f = a->t->dbf->Fields();
  if (n < 1 || n > static_cast<int>(f.size())) {
    Fail(kErrNoField);
    return nullptr;
  }
  return &f[static_cast<size_t>(n - 1)];
}

// Releases the area's record locks. The last area on a table writes a dirty index and commits. The
// area then disappears and, if it was current, no area is current.
void CloseArea(int number) {
  auto it = E().areas.find(number);
  if (it == E().areas.end()) return;
  Area& a = it->second;
  if (a.t) {
    for (uint32_t r : a.locks) a.t->dbf->UnlockRecord(r);
    Table& t = *a.t;
    --t.users;
    if (t.dbf->Mode() == OpenMode::Exclusive) --t.exclusiveUsers;
    if (t.users == 0) {
      if (t.cdxDirty) WriteCdx(t);
      t.dbf->Commit(false);
    }
  }
  E().areas.erase(it);
  if (E().current == number) E().current = 0;
}

int FreeArea() {
  // The lowest unused number, or 0 when all 250 are taken.
  for (int n = 1; n <= kMaxAreas; ++n) {
    if (!E().areas.count(n)) return n;
  }
  return 0;
}

}  // namespace

// ---- engine-wide ----

void xb_SetStringType(int type) { E().stringType = type; }
void xb_ErrorLevel(int level) { E().errorLevel = level; }
// An empty path means the working directory.
void xb_SetDefaultPath(const std::string& path) { E().defaultPath = path.empty() ? "." : path; }
std::string xb_Version() { return "XBENG 2.40"; }
int xb_Error() { return E().lastError; }
// Only code 65010 is answered, with the area limit; every other code gives 0.
int xb_SysProp(int code, int) { return code == 65010 ? kMaxAreas : 0; }
void xb_SetGaugeHook(std::function<void(int)> hook) { E().gauge = std::move(hook); }
void xb_SetDeleted(bool on) { E().deleted = on; }
void xb_SetExact(bool on) { E().exact = on; }
void xb_SetCentury(bool on) { E().century = on; }
void xb_SetDateFormat(int code) { E().dateFormat = code; }
void xb_SetLockTimeout(int seconds) { E().lockTimeout = seconds; }
void xb_SetMemoBlockSize(int size) { E().memoBlockSize = size; }
void xb_SetSoftSeek(bool on) { E().softSeek = on; }
void xb_SetFastRead(bool on) { E().fastRead = on; }

// ---- work areas ----

int xb_Select(int area) {
  // An unknown area makes no area current, yet the previous number is still returned.
  const int previous = E().current;
  E().current = E().areas.count(area) ? area : 0;
  return previous;
}

int xb_Area() { return E().current; }

// Aliases are compared case-insensitively; 0 means none, since areas start at 1.
int xb_AliasArea(const std::string& alias) {
  const std::string u = AsciiUpper(alias);
  for (const auto& [n, a] : E().areas) {
    if (AsciiUpper(a.alias) == u) return n;
  }
  return 0;
}

std::string xb_Alias() {
  auto it = E().areas.find(E().current);
  return it == E().areas.end() ? std::string() : it->second.alias;
}

int xb_Use(const std::string& path, const std::string& alias, int openMode, const std::string& driver) {
  // openMode must lie in 0 to 2 because it is cast straight to OpenMode below.
  if (openMode < 0 || openMode > 2 || !KnownDriver(driver) || alias.empty()) return Fail(kErrBadArg), 0;
  if (xb_AliasArea(alias)) return Fail(kErrAliasInUse), 0;
  const int number = FreeArea();
  if (!number) return Fail(kErrTooManyAreas), 0;
  const fs::path file = ResolveTablePath(path);
  std::error_code ec;
  const std::string canonical = fs::weakly_canonical(file, ec).string();
  const OpenMode mode = static_cast<OpenMode>(openMode);
  // A file already open in this process is shared. An exclusive request, or an existing exclusive
  // user, is refused. So is a writing request on a file opened read-only.
  std::shared_ptr<Table> table = E().tables[canonical].lock();
  if (table) {
    if (mode == OpenMode::Exclusive || table->exclusiveUsers > 0) return Fail(kErrLocked), 0;
    if (mode != OpenMode::ReadOnly && table->dbf->Mode() == OpenMode::ReadOnly) return Fail(kErrLocked), 0;
  } else {
    int rc = 0;
    auto dbf = DbfFile::Open(file.string(), mode, &rc);
    if (!dbf) return Fail(rc), 0;
    table = std::make_shared<Table>();
    table->dbf = std::move(dbf);
    table->canonical = canonical;
    table->compound = IsCompoundDriver(driver);
    table->cdxPath = IndexPathFor(file).string();
    // Only compound drivers load the .CDX, so tables with other drivers open with no tags.
    if (table->compound) LoadCdx(*table);
    E().tables[canonical] = table;
  }
  ++table->users;
  if (mode == OpenMode::Exclusive) ++table->exclusiveUsers;
  Area& a = E().areas[number];
  a.t = table;
  a.alias = alias;
  a.readOnly = mode == OpenMode::ReadOnly;
  E().current = number;
  // A new area starts in record order at its first visible record, or at end of file when there is
  // none.
  Edge(a, true) ? void() : SetEof(a);
  Ok();
  return number;
}

void xb_Close() {
  CloseArea(E().current);
  Ok();
}

// Always closes the first remaining area, because CloseArea erases it from the map.
void xb_CloseAll() {
  while (!E().areas.empty()) CloseArea(E().areas.begin()->first);
  Ok();
}

// ---- creating tables ----

int xb_CreateNew(const std::string& path, const std::string& alias, const std::string& driver, int fieldCount) {
  // Only the arguments are checked here; no file is touched until CreateExec.
  if (path.empty() || fieldCount < 1 || fieldCount > 255 || !KnownDriver(driver)) return Fail(kErrBadArg), 0;
  const int number = FreeArea();
  if (!number) return Fail(kErrTooManyAreas), 0;
  Area& a = E().areas[number];
  a.defining = true;
  a.alias = alias;
  a.createPath = path;
  a.createDriver = driver;
  a.declaredFields = fieldCount;
  E().current = number;
  Ok();
  return number;
}

bool xb_CreateField(const std::string& name, const std::string& type, int width, int decimals) {
  auto it = E().areas.find(E().current);
  if (it == E().areas.end() || !it->second.defining) return Fail(kErrNoArea);
  Area& a = it->second;
  FieldDef f;
  f.name = name;
  // Anything other than a single character becomes '?', for CheckNewField to judge.
  f.type = type.size() == 1 ? type[0] : '?';
  f.width = width;
  f.decimals = decimals;
  if (int rc = CheckNewField(&f)) {
    a.fieldFailed = true;
    return Fail(rc);
  }
  // A field beyond the declared count is rejected and fails the whole definition.
  if (static_cast<int>(a.newFields.size()) >= a.declaredFields) {
    a.fieldFailed = true;
    return Fail(kErrBadArg);
  }
  a.newFields.push_back(f);
  return Ok();
}

bool xb_CreateExec() {
  auto it = E().areas.find(E().current);
  if (it == E().areas.end() || !it->second.defining) return Fail(kErrNoArea);
  Area& a = it->second;
  const int number = it->first;
  // The definition must hold exactly the declared number of fields, with none rejected.
  if (a.fieldFailed || static_cast<int>(a.newFields.size()) != a.declaredFields) return Fail(kErrBadField);
  fs::path file(a.createPath);
  if (file.is_relative()) file = fs::path(E().defaultPath) / file;
  if (!file.has_extension()) file += ".DBF";
  if (int rc = DbfFile::Create(file.string(), a.newFields)) return Fail(rc);
  // A new table starts without an index: an old .CDX of the same name
  // belongs to a table that no longer exists.
  std::error_code ec;
  fs::remove(IndexPathFor(file), ec);
  const std::string alias = a.alias.empty() ? "XXXXXXXXXX" : a.alias;
  const std::string driver = a.createDriver;
  // The definition area is erased first so its number is free. xb_Use takes the lowest free
  // number, which may differ, so the table is moved back to the number the caller holds.
  E().areas.erase(it);
  E().current = 0;
  const int opened = xb_Use(file.string(), alias, 2, driver);
  // On failure the definition area is already gone and xb_Use has set the error.
  if (!opened) return false;
  if (opened != number) {
    Area moved = std::move(E().areas[opened]);
    E().areas.erase(opened);
    E().areas[number] = std::move(moved);
    E().current = number;
  }
  return Ok();
}

// ---- layout and records ----

int xb_FieldCount() {
  Area* a = Cur();
  return a ? static_cast<int>(a->t->dbf->Fields().size()) : 0;
}
std::string xb_FieldName(int n) {
  const FieldDef* f = FieldByNumber(n);
  return f ? f->name : std::string();
}
int xb_FieldNum(const std::string& name) {
  Area* a = Cur();
  return a ? FieldOf(*a, name) + 1 : 0;
}
char xb_FieldType(int n) {
  const FieldDef* f = FieldByNumber(n);
  return f ? f->type : '\0';
}
int xb_FieldWidth(int n) {
  const FieldDef* f = FieldByNumber(n);
  return f ? f->width : 0;
}
int xb_FieldDecimals(int n) {
  const FieldDef* f = FieldByNumber(n);
  return f ? f->decimals : 0;
}
int xb_FieldOffset(int n) {
  const FieldDef* f = FieldByNumber(n);
  return f ? f->offset : 0;
}
int xb_RecSize() {
  Area* a = Cur();
  return a ? a->t->dbf->RecordLength() : 0;
}

namespace {
// Sets `*record` and clears the error only when the area, the field and the current record all
// exist.
const FieldDef* CurrentField(const std::string& name, const char** record) {
  Area* a = Cur();
  if (!a) return nullptr;
  const int i = FieldOf(*a, name);
  if (i < 0) {
    Fail(kErrNoField);
    return nullptr;
  }
  if (!HaveRecord(*a)) return nullptr;
  *record = a->t->dbf->Record(a->recno);
  Ok();
  return &a->t->dbf->Fields()[static_cast<size_t>(i)];
}
}  // namespace

std::string xb_GetString(const std::string& field) {
  const char* rec = nullptr;
  const FieldDef* f = CurrentField(field, &rec);
  return f ? FieldRaw(*f, rec) : std::string();
}

std::string xb_GetTrimString(const std::string& field) {
  const char* rec = nullptr;
  const FieldDef* f = CurrentField(field, &rec);
  if (!f) return {};
  std::string s = TrimRight(FieldRaw(*f, rec));
  // Numeric values also lose their leading spaces; an all-blank number becomes empty.
  if (f->type == 'N') s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

std::string xb_GetDateString(const std::string& field) {
  const char* rec = nullptr;
  const FieldDef* f = CurrentField(field, &rec);
  if (!f) return {};
  if (f->type != 'D') return Fail(kErrExprType), std::string();
  const std::string d = FieldRaw(*f, rec);
  // A date with day number 0 is empty and prints as blanks: 4 or 2 for the year, depending on
  // Century.
  const bool empty = JulianDay(d) == 0;
  // The stored date is year, month and day in 8 characters; without Century the year is cut to its
  // last two digits.
  std::string yy = empty ? (E().century ? "    " : "  ") : (E().century ? d.substr(0, 4) : d.substr(2, 2));
  std::string mm = empty ? "  " : d.substr(4, 2);
  std::string dd = empty ? "  " : d.substr(6, 2);
  // Codes 1 to 6 choose the order and separator; any other code gives month/day/year.
  switch (E().dateFormat) {
    case 1:
      return yy + "." + mm + "." + dd;
    case 2:
    case 3:
      return dd + "/" + mm + "/" + yy;
    case 4:
      return dd + "." + mm + "." + yy;
    case 5:
    case 6:
      return dd + "-" + mm + "-" + yy;
    default:
      return mm + "/" + dd + "/" + yy;
  }
}

bool xb_GetLogical(const std::string& field) {
  const char* rec = nullptr;
  const FieldDef* f = CurrentField(field, &rec);
  if (!f) return false;
  const char c = rec[f->offset];
  // Only T, t, Y and y read as true; blanks and all other bytes read as false.
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

std::string xb_GetMemo(const std::string&) {
  Fail(kErrUnsupported);
  return {};
}

void xb_MemDealloc(std::string* memo) {
  if (memo) memo->clear();
}

bool xb_GetRecord(std::string* buffer) {
  Area* a = Cur();
  if (!a || !HaveRecord(*a)) return false;
  buffer->assign(a->t->dbf->Record(a->recno), static_cast<size_t>(a->t->dbf->RecordLength()));
  return Ok();
}

bool xb_PutRecord(const std::string& buffer) {
  Area* a = Cur();
  if (!a || !Writable(*a) || !HaveRecord(*a)) return false;
  if (static_cast<int>(buffer.size()) != a->t->dbf->RecordLength()) return Fail(kErrBadArg);
  // The first byte is the deletion flag and must be a space or '*'.
  if (buffer[0] != ' ' && buffer[0] != '*') return Fail(kErrBadValue);
  if (int rc = WriteRecord(*a, a->recno, buffer)) return Fail(rc);
  return Ok();
}

bool xb_Replace(const std::string& field, const std::string& value) {
  Area* a = Cur();
  if (!a || !Writable(*a)) return false;
  const int i = FieldOf(*a, field);
  if (i < 0) return Fail(kErrNoField);
  if (!HaveRecord(*a)) return false;
  const FieldDef& f = a->t->dbf->Fields()[static_cast<size_t>(i)];
  std::string formatted;
  if (!FormatFieldValue(f, value, &formatted)) return Fail(kErrBadValue);
  // A copy of the current record gets the formatted field and goes through WriteRecord, so every
  // tag follows the change.
  std::string buffer(a->t->dbf->Record(a->recno), static_cast<size_t>(a->t->dbf->RecordLength()));
  buffer.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.width), formatted);
  if (int rc = WriteRecord(*a, a->recno, buffer)) return Fail(rc);
  return Ok();
}

namespace {
bool AppendBuffer(Area& a, const std::string& buffer) {
  Table& t = *a.t;
  // Rereads the shared table first so the new record lands after records other processes appended.
  SyncShared(t);
  if (int rc = t.dbf->Append(buffer.data())) return Fail(rc);
  const uint32_t recno = t.dbf->RecordCount();
  for (Tag& tag : t.tags) {
    if (InTag(tag, buffer.data())) {
      tag.entries.Insert(EntryOf(tag, buffer.data(), recno));
      tag.generation = NewGeneration();
    }
  }
  // Marked dirty even for tables without tags; WriteCdx then only clears the flag.
  t.cdxDirty = true;
  a.recno = recno;
  a.bof = a.eof = false;
  return Ok();
}
}  // namespace

bool xb_AppendBlank() {
  Area* a = Cur();
  if (!a || !Writable(*a)) return false;
  return AppendBuffer(*a, std::string(static_cast<size_t>(a->t->dbf->RecordLength()), ' '));
}

bool xb_AppendRecord(const std::string& buffer) {
  Area* a = Cur();
  if (!a || !Writable(*a)) return false;
  if (static_cast<int>(buffer.size()) != a->t->dbf->RecordLength()) return Fail(kErrBadArg);
  if (buffer[0] != ' ' && buffer[0] != '*') return Fail(kErrBadValue);
  return AppendBuffer(*a, buffer);
}

bool xb_Delete() {
  Area* a = Cur();
  if (!a || !Writable(*a) || !HaveRecord(*a)) return false;
  std::string buffer(a->t->dbf->Record(a->recno), static_cast<size_t>(a->t->dbf->RecordLength()));
  buffer[0] = '*';
  if (int rc = WriteRecord(*a, a->recno, buffer)) return Fail(rc);
  return Ok();
}

bool xb_Recall() {
  Area* a = Cur();
  if (!a || !Writable(*a) || !HaveRecord(*a)) return false;
  std::string buffer(a->t->dbf->Record(a->recno), static_cast<size_t>(a->t->dbf->RecordLength()));
  buffer[0] = ' ';
  if (int rc = WriteRecord(*a, a->recno, buffer)) return Fail(rc);
  return Ok();
}

bool xb_Pack() {
  Area* a = Cur();
  if (!a || !Writable(*a)) return false;
  Table& t = *a->t;
  // Records keep their order, so every tag keeps its order too: only the
  // record numbers move down past the removed records.
  const uint32_t before = t.dbf->RecordCount();
  // Maps old record numbers to new ones. For example, with 5 records and 2 and 4 deleted: 1→1,
  // 3→2, 5→3; deleted records map to 0.
  std::vector<uint32_t> renumber(before + 1, 0);
  for (uint32_t r = 1, next = 1; r <= before; ++r) {
    if (!t.dbf->IsDeleted(r)) renumber[r] = next++;
  }
  // After a failed pack the records are in doubt, so every tag is rebuilt from the table.
  if (int rc = t.dbf->Pack(E().gauge ? &E().gauge : nullptr)) {
    RebuildTags(t);
    return Fail(rc);
  }
  for (Tag& tag : t.tags) {
    tag.entries.Renumber(renumber);
    tag.generation = NewGeneration();
  }
  t.cdxDirty = true;
  if (t.compound && !t.tags.empty()) WriteCdx(t);
  for (auto& [n, other] : E().areas) {
    // Every area on this table is put back at its first visible record, since numbers shifted.
    if (other.t.get() == &t && !Edge(other, true)) SetEof(other);
  }
  return Ok();
}

bool xb_Rlock() {
  Area* a = Cur();
  if (!a || !HaveRecord(*a)) return false;
  // Another user's lock is waited for up to the lock time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(E().lockTimeout, 0));
  // A negative time-out counts as 0, giving one attempt. Otherwise the lock is retried every 20 ms
  // until the deadline.
  while (!a->t->dbf->LockRecord(a->recno)) {
    if (std::chrono::steady_clock::now() >= deadline) return Fail(kErrLocked);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  a->locks.insert(a->recno);
  return Ok();
}

bool xb_Unlock() {
  Area* a = Cur();
  if (!a) return false;
  for (uint32_t r : a->locks) a->t->dbf->UnlockRecord(r);
  a->locks.clear();
  return Ok();
}

bool xb_Commit() {
  Area* a = Cur();
  if (!a) return false;
  Table& t = *a->t;
  // Only a shared table can be read by another process while it is open; an
  // exclusive one writes its index when it closes.
  if (t.cdxDirty && t.dbf->Mode() == OpenMode::Shared) {
    if (int rc = WriteCdx(t)) return Fail(rc);
  }
  if (int rc = t.dbf->Commit(false)) return Fail(rc);
  return Ok();
}

// ---- navigation ----

int xb_RecCount() {
  Area* a = Cur();
  if (!a) return 0;
  SyncShared(*a->t);
  Ok();
  return static_cast<int>(a->t->dbf->RecordCount());
}

int xb_RecNo() {
  Area* a = Cur();
  return a ? static_cast<int>(a->recno) : 0;
}

bool xb_Go(int recno) {
  Area* a = Cur();
  if (!a) return false;
  SyncShared(*a->t);
  a->bof = a->eof = false;
  // Out-of-range numbers, including 0 and negatives, leave the area at end of file and report no
  // record.
  if (recno < 1 || static_cast<uint32_t>(recno) > a->t->dbf->RecordCount()) {
    SetEof(*a);
    return Fail(kErrNoRecord);
  }
  a->recno = static_cast<uint32_t>(recno);
  return Ok();
}

bool xb_GoTop() { return GoEdge(true); }

bool xb_GoBottom() { return GoEdge(false); }

bool xb_Skip(int count) {
  Area* a = Cur();
  if (!a) return false;
  // Any skip clears Bof; only running off the top sets it again.
  a->bof = false;
  if (count > 0) {
    // Skipping forward at end of file stays there and succeeds.
    if (a->eof) return Ok();
    for (int i = 0; i < count; ++i) {
      if (!Step(*a, true)) {
        SetEof(*a);
        break;
      }
    }
  } else if (count < 0) {
    // Skipping back from end of file first lands on the last visible record, which counts as one
    // step. Skip(-3) at end of file therefore reaches the last record and then takes 2 steps. An
    // empty table leaves both Bof and Eof set.
    if (a->eof) {
      a->eof = false;
      EdgeOrEmpty(*a, false);
      if (a->eof) return Ok();
      ++count;
    }
    for (int i = 0; i < -count; ++i) {
      if (!Step(*a, false)) {
        // Running off the top leaves the area on the first visible record with Bof set, or at end
        // of file as well when none exists.
        if (!Edge(*a, true)) SetEof(*a);
        a->bof = true;
        break;
      }
    }
  }
  return Ok();
}

bool xb_Bof() {
  Area* a = Cur();
  // Without a current area, both Bof and Eof report true.
  return a ? a->bof : true;
}

bool xb_Eof() {
  Area* a = Cur();
  return a ? a->eof : true;
}

bool xb_Deleted() {
  Area* a = Cur();
  if (!a || a->recno < 1 || a->recno > a->t->dbf->RecordCount()) return false;
  return a->t->dbf->IsDeleted(a->recno);
}

// ---- indexes ----

bool xb_IndexOpen(const std::string&) { return Fail(kErrUnsupported); }

bool xb_IndexTag(const std::string& file, const std::string& tagName, const std::string& key, int option,
                 int descending, const std::string& condition) {
  Area* a = Cur();
  if (!a || !Writable(*a)) return false;
  Table& t = *a->t;
  // Tags exist only for compound drivers.
  if (!t.compound) return Fail(kErrUnsupported);
  if (!file.empty()) {
    fs::path want(file);
    if (!want.has_extension()) want += ".CDX";
    // A named file must be the table's own .CDX, compared by file name in any letter case.
    if (AsciiUpper(want.filename().string()) != AsciiUpper(fs::path(t.cdxPath).filename().string()))
      return Fail(kErrUnsupported);
  }
  if (option != 0) return Fail(kErrUnsupported);
  std::string name = AsciiUpper(tagName);
  // Tag names are uppercased and must be 1 to 10 letters, digits or underscores.
  if (name.empty() || name.size() > 10) return Fail(kErrBadArg);
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return Fail(kErrBadArg);
  }
  Tag tag;
  tag.def.name = name;
  tag.def.keyExpr = key;
  tag.def.forExpr = condition;
  tag.def.descending = descending != 0;
  if (int rc = CompileTag(t.dbf->Fields(), &tag)) return Fail(rc);
  // The new tag is compiled and filled completely before it replaces anything, so a bad expression
  // leaves the existing tags untouched.
  FillTag(t, &tag);
  int order = 0;
  for (size_t i = 0; i < t.tags.size(); ++i) {
    if (t.tags[i].def.name == name) order = static_cast<int>(i) + 1;
  }
  // A tag of the same name is replaced in place and keeps its order number; otherwise it is
  // appended, up to 50 tags.
  if (order) {
    t.tags[static_cast<size_t>(order - 1)] = std::move(tag);
  } else {
    if (t.tags.size() >= 50) return Fail(kErrBadArg);
    t.tags.push_back(std::move(tag));
    order = static_cast<int>(t.tags.size());
  }
  if (int rc = WriteCdx(t)) return Fail(rc);
  // The area switches to the new tag with no scope and goes to its first visible record.
  a->order = order;
  a->scopeTop.clear();
  a->scopeBottom.clear();
  if (!Edge(*a, true)) SetEof(*a);
  return Ok();
}

bool xb_CloseIndexes() {
  Area* a = Cur();
  if (!a) return false;
  Table& t = *a->t;
  // Pending changes are written before the tags are dropped.
  if (t.cdxDirty) WriteCdx(t);
  t.tags.clear();
  // The index file may be deleted now; other programs must not look for it.
  t.dbf->SetStructuralIndex(false);
  // Every area sharing the table goes back to record order with no scope; their positions are
  // kept.
  for (auto& [n, other] : E().areas) {
    if (other.t.get() == &t) {
      other.order = 0;
      other.scopeTop.clear();
      other.scopeBottom.clear();
    }
  }
  return Ok();
}

int xb_TagCount() {
  Area* a = Cur();
  return a ? static_cast<int>(a->t->tags.size()) : 0;
}

std::string xb_TagName(int order) {
  Area* a = Cur();
  if (!a || order < 1 || order > static_cast<int>(a->t->tags.size())) return Fail(kErrNoTag), std::string();
  return a->t->tags[static_cast<size_t>(order - 1)].def.name;
}

int xb_TagArea(const std::string& tagName) {
  Area* a = Cur();
  if (!a) return 0;
  const std::string name = AsciiUpper(tagName);
  for (size_t i = 0; i < a->t->tags.size(); ++i) {
    if (a->t->tags[i].def.name == name) return Ok(), static_cast<int>(i) + 1;
  }
  Fail(kErrNoTag);
  return 0;
}

int xb_IndexOrd() {
  Area* a = Cur();
  if (!a) return 0;
  // An order left out of range, such as after tags were closed, reports 0.
  return OrderTag(*a) ? a->order : 0;
}

bool xb_SetOrder(int order) {
  Area* a = Cur();
  if (!a) return false;
  // Changing order clears the scope but does not move the area.
  if (order < 0 || order > static_cast<int>(a->t->tags.size())) return Fail(kErrNoTag);
  a->order = order;
  a->scopeTop.clear();
  a->scopeBottom.clear();
  return Ok();
}

bool xb_Seek(const std::string& value) {
  Area* a = Cur();
  if (!a) return false;
  SyncShared(*a->t);
  Tag* tag = OrderTag(*a);
  if (!tag) return Fail(kErrNoTag);
  a->bof = a->eof = false;
  // Converted to key form and cut to the key length. Non-character keys, and all keys under Exact,
  // are padded to full length. Otherwise a character seek matches by prefix: "SM" against a
  // 10-byte tag finds "SMITH     ".
  std::string want = KeyFromText(tag->type, value);
  if (want.size() > static_cast<size_t>(tag->def.keyLength)) want.resize(static_cast<size_t>(tag->def.keyLength));
  if (E().exact || tag->type != 'C') want.resize(static_cast<size_t>(tag->def.keyLength), tag->def.fill);
  auto& s = tag->entries;
  // Candidates with that key prefix, in traversal order.
  bool found = false;
  if (!tag->def.descending) {
    for (auto it = s.LowerBound(want); !s.IsEnd(it); it = s.Next(it)) {
      const std::string_view e = s.At(it);
      // Entries are sorted, so the first entry without the prefix ends the search.
      if (e.compare(0, want.size(), want) != 0) break;
      const uint32_t r = CompositeRecno(e);
      // The match must also name an existing record, lie in the scope and be visible.
      if (r <= a->t->dbf->RecordCount() && InScope(*a, *tag, e) && Visible(*a, r)) {
        Remember(*a, *tag, it, r);
        found = true;
        break;
      }
    }
  } else {
    // A descending tag starts after the last entry with the prefix and walks backwards to reach
    // the first in its own order.
    auto it = s.UpperBound(want + std::string(260, '\xff'));
    while (!s.IsBegin(it)) {
      it = s.Prev(it);
      const std::string_view e = s.At(it);
      if (e.compare(0, want.size(), want) != 0) break;
      const uint32_t r = CompositeRecno(e);
      if (r <= a->t->dbf->RecordCount() && InScope(*a, *tag, e) && Visible(*a, r)) {
        Remember(*a, *tag, it, r);
        found = true;
        break;
      }
    }
  }
  if (found) return Ok();
  bool positioned = false;
  if (E().softSeek) {
    // With SoftSeek on, the area moves to the nearest visible entry from where the key would sit,
    // yet the result stays false.
    positioned = WalkTag(*a, *tag, s.LowerBound(want), !tag->def.descending);
  }
  // A miss is not an error: the area goes to end of file, the error is cleared and false is
  // returned.
  if (!positioned) SetEof(*a);
  Ok();
  return false;
}

bool xb_SetScope(const std::string& top, const std::string& bottom) {
  Area* a = Cur();
  if (!a) return false;
  Tag* tag = OrderTag(*a);
  // Without a tag, only an empty scope is accepted, which clears it.
  if (!tag && !(top.empty() && bottom.empty())) return Fail(kErrNoTag);
  a->scopeTop = tag && !top.empty() ? KeyFromText(tag->type, top) : std::string();
  a->scopeBottom = tag && !bottom.empty() ? KeyFromText(tag->type, bottom) : std::string();
  // Setting a scope moves to its first visible record.
  if (!Edge(*a, true)) SetEof(*a);
  return Ok();
}

std::string xb_KeyData() {
  Area* a = Cur();
  if (!a) return {};
  Tag* tag = OrderTag(*a);
  if (!tag) return Fail(kErrNoTag), std::string();
  if (!HaveRecord(*a)) return {};
  // The key is built from the current record even when that record fails the tag's FOR condition.
  std::string key = MakeKey(tag->key, a->t->dbf->Record(a->recno));
  Ok();
  return KeyToText(tag->type, key);
}

std::string xb_IndexKey(int order) {
  Area* a = Cur();
  if (!a) return {};
  // Order 0 means the area's current order.
  if (order == 0) order = a->order;
  if (order < 1 || order > static_cast<int>(a->t->tags.size())) return Fail(kErrNoTag), std::string();
  Ok();
  return a->t->tags[static_cast<size_t>(order - 1)].def.keyExpr;
}

// ---- expressions and filters ----

bool xb_Query(const std::string& expression) {
  Area* a = Cur();
  if (!a) return false;
  Expr e;
  std::string text = expression;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Trailing spaces are removed; an empty expression clears the filter.
  if (!text.empty()) {
    if (int rc = e.Compile(text, a->t->dbf->Fields())) return Fail(rc);
    if (e.Type() != 'L') return Fail(kErrExprType);
  }
  a->filter = std::move(e);
  a->filterText = text;
  // Applying a filter moves to the first visible record, leaving Bof and Eof set when none passes.
  EdgeOrEmpty(*a, true);
  return Ok();
}

int xb_QueryRecCount() {
  Area* a = Cur();
  if (!a) return 0;
  SyncShared(*a->t);
  int count = 0;
  const uint32_t n = a->t->dbf->RecordCount();
  // Counts every visible record in the table, ignoring order and scope.
  for (uint32_t r = 1; r <= n; ++r) {
    if (Visible(*a, r)) ++count;
  }
  Ok();
  return count;
}

std::string xb_DBFilter() {
  Area* a = Cur();
  return a ? a->filterText : std::string();
}

bool xb_EvalLogical(const std::string& expression) {
  Area* a = Cur();
  if (!a) return false;
  Expr e;
  if (int rc = e.Compile(expression, a->t->dbf->Fields())) return Fail(rc);
  if (e.Type() != 'L') return Fail(kErrExprType);
  if (!HaveRecord(*a)) return false;
  Ok();
  return e.EvalLogical(a->t->dbf->Record(a->recno));
}

std::string xb_EvalString(const std::string& expression) {
  Area* a = Cur();
  if (!a) return {};
  Expr e;
  if (int rc = e.Compile(expression, a->t->dbf->Fields())) return Fail(rc), std::string();
  if (!HaveRecord(*a)) return {};
  Ok();
  const char* rec = a->t->dbf->Record(a->recno);
  // Logical results come back as "T" or "F".
  if (e.Type() == 'L') return e.EvalLogical(rec) ? "T" : "F";
  return e.EvalString(rec);
}

int xb_EvalTest(const std::string& expression) {
  Area* a = Cur();
  if (!a) return 0;
  Expr e;
  if (int rc = e.Compile(expression, a->t->dbf->Fields())) return Fail(rc), 0;
  Ok();
  // The expression's type letter as an int; 0 when there is no area or the expression does not
  // compile.
  return e.Type();
}

}  // namespace qv
