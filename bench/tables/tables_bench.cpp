// The fax-log workload on the outgoing log's layout with its five tags,
// against SQLite with the same columns and equivalent indexes, in the same
// run: append 100 000 rows, walk the newest-first order, seek 10 000
// recipients, count the rows the archive filter lets through, and pack
// after deleting every tenth row.  SQLite runs without fsync and with its
// journal in memory, as our engine does not sync at commit either.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tables/faxtables.h"
#include "tables/xbengine.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kRows = 100000;
constexpr int kSeeks = 10000;

struct Row {
  std::string subject, date, time, recipient, phone, result, doc, cover, notes, codes;
  bool archived;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::mt19937 rng(42);
    std::vector<Row> out;
    out.reserve(kRows);
    char buf[128];
    for (int i = 0; i < kRows; ++i) {
      Row r;
      std::snprintf(buf, sizeof buf, "Subject %u", static_cast<unsigned>(rng() % 1000000));
      r.subject = buf;
      std::snprintf(buf, sizeof buf, "%04u%02u%02u", 2015 + static_cast<unsigned>(rng() % 11),
                    1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
      r.date = buf;
      std::snprintf(buf, sizeof buf, "%02u:%02u", static_cast<unsigned>(rng() % 24),
                    static_cast<unsigned>(rng() % 60));
      r.time = buf;
      std::snprintf(buf, sizeof buf, "Recipient %05u", static_cast<unsigned>(rng() % 20000));
      r.recipient = buf;
      std::snprintf(buf, sizeof buf, "+49 30 %07u", static_cast<unsigned>(rng() % 10000000));
      r.phone = buf;
      r.result = rng() % 4 ? "Sent" : "No answer";
      std::snprintf(buf, sizeof buf, "FAX%05d.APF", i % 100000);
      r.doc = buf;
      std::snprintf(buf, sizeof buf, "COV%05d.APF", i % 100000);
      r.cover = buf;
      r.notes = "note";
      std::snprintf(buf, sizeof buf, "code%02u", static_cast<unsigned>(rng() % 100));
      r.codes = buf;
      r.archived = rng() % 10 == 0;
      out.push_back(std::move(r));
    }
    return out;
  }();
  return rows;
}

fs::path Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qv_bench_tables_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// ---- ours ----

void RemoveOurs(const std::string& base) {
  fs::remove(Folder() / (base + ".DBF"));
  fs::remove(Folder() / (base + ".CDX"));
}

// Creates the outgoing-log layout with its five tags and appends every row.
void BuildOurs(const std::string& base) {
  const std::string path = (Folder() / (base + ".DBF")).string();
  const TTableDef& def = OutgoingLogDef();
  xb_CreateNew(path, "XXXXXXXXXX", "XBFOX", static_cast<int>(def.fields.size()));
  for (const TFieldDef& f : def.fields) xb_CreateField(f.name, f.type, f.width, f.decimals);
  xb_CreateExec();
  for (const TTagDef& t : def.tags) xb_IndexTag("", t.name, t.key, 0, t.descending ? 1 : 0, t.condition);
  std::string buffer(static_cast<size_t>(xb_RecSize()), ' ');
  std::vector<int> offsets, widths;
  for (int i = 1; i <= xb_FieldCount(); ++i) {
    offsets.push_back(xb_FieldOffset(i));
    widths.push_back(xb_FieldWidth(i));
  }
  auto put = [&](int field, const std::string& value) {
    buffer.replace(static_cast<size_t>(offsets[field]), value.size(), value);
  };
  for (const Row& r : Rows()) {
    std::fill(buffer.begin(), buffer.end(), ' ');
    put(0, r.subject);
    put(1, r.date);
    put(2, r.time);
    put(3, r.recipient);
    put(4, r.phone);
    put(5, r.result);
    put(6, r.doc);
    put(7, r.cover);
    put(8, r.notes);
    put(9, r.codes);
    put(10, r.archived ? "T" : "F");
    xb_AppendRecord(buffer);
  }
  xb_Close();
}

int OpenOurs(const std::string& base) {
  return xb_Use((Folder() / (base + ".DBF")).string(), base, 2, "XBFOX");
}

// ---- SQLite ----

sqlite3* OpenPeer(const std::string& base) {
  sqlite3* db = nullptr;
  sqlite3_open((Folder() / (base + ".db")).string().c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
  return db;
}

void BuildPeer(const std::string& base) {
  fs::remove(Folder() / (base + ".db"));
  sqlite3* db = OpenPeer(base);
  sqlite3_exec(db,
               "CREATE TABLE out(subject TEXT, datesent TEXT, timesent TEXT, recipient TEXT, phone TEXT,"
               " lastresult TEXT, faxdoc TEXT, faxcover TEXT, notes TEXT, codes TEXT, archived INTEGER);"
               "CREATE INDEX datesent ON out(datesent DESC, timesent DESC);"
               "CREATE INDEX subject ON out(upper(subject));"
               "CREATE INDEX recipient ON out(upper(recipient));"
               "CREATE INDEX codes ON out(upper(codes));"
               "CREATE INDEX archived ON out(archived);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO out VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (const Row& r : Rows()) {
    const std::string* texts[] = {&r.subject, &r.date, &r.time, &r.recipient, &r.phone,
                                  &r.result,  &r.doc,  &r.cover, &r.notes,   &r.codes};
    for (int i = 0; i < 10; ++i) sqlite3_bind_text(st, i + 1, texts[i]->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 11, r.archived ? 1 : 0);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// ---- shared tables for the read-only steps ----

void EnsureBases() {
  static bool done = [] {
    BuildOurs("BASE");
    BuildPeer("base");
    return true;
  }();
  (void)done;
}

std::vector<std::string> SeekNames() {
  std::mt19937 rng(7);
  std::vector<std::string> names;
  char buf[64];
  for (int i = 0; i < kSeeks; ++i) {
    std::snprintf(buf, sizeof buf, "RECIPIENT %05u", static_cast<unsigned>(rng() % 20000));
    names.push_back(buf);
  }
  return names;
}

// ---- the steps ----

void Append_ours(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    xb_CloseAll();
    RemoveOurs("APPEND");
    state.ResumeTiming();
    BuildOurs("APPEND");
  }
}

void Append_peer(benchmark::State& state) {
  for (auto _ : state) BuildPeer("append");
}

void Walk_ours(benchmark::State& state) {
  EnsureBases();
  OpenOurs("BASE");
  xb_SetOrder(xb_TagArea("DATESENT"));
  for (auto _ : state) {
    size_t n = 0;
    for (xb_GoTop(); !xb_Eof(); xb_Skip(1)) n += xb_GetTrimString("SUBJECT").size();
    benchmark::DoNotOptimize(n);
  }
  xb_Close();
}

void Walk_peer(benchmark::State& state) {
  EnsureBases();
  sqlite3* db = OpenPeer("base");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT subject FROM out ORDER BY datesent DESC, timesent DESC", -1, &st, nullptr);
  for (auto _ : state) {
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) n += static_cast<size_t>(sqlite3_column_bytes(st, 0));
    sqlite3_reset(st);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void Seek_ours(benchmark::State& state) {
  EnsureBases();
  const std::vector<std::string> names = SeekNames();
  OpenOurs("BASE");
  xb_SetOrder(xb_TagArea("RECIPIENT"));
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& name : names) {
      if (xb_Seek(name)) found += xb_GetTrimString("PHONE").size();
    }
    benchmark::DoNotOptimize(found);
  }
  xb_Close();
}

void Seek_peer(benchmark::State& state) {
  EnsureBases();
  const std::vector<std::string> names = SeekNames();
  sqlite3* db = OpenPeer("base");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT phone FROM out WHERE upper(recipient) = ? LIMIT 1", -1, &st, nullptr);
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& name : names) {
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) found += static_cast<size_t>(sqlite3_column_bytes(st, 0));
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(found);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void FilterCount_ours(benchmark::State& state) {
  EnsureBases();
  OpenOurs("BASE");
  for (auto _ : state) {
    xb_Query(".not. archived");
    benchmark::DoNotOptimize(xb_QueryRecCount());
    xb_Query("");
  }
  xb_Close();
}

void FilterCount_peer(benchmark::State& state) {
  EnsureBases();
  sqlite3* db = OpenPeer("base");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM out WHERE NOT archived", -1, &st, nullptr);
  for (auto _ : state) {
    sqlite3_step(st);
    benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void Pack_ours(benchmark::State& state) {
  EnsureBases();
  for (auto _ : state) {
    state.PauseTiming();
    xb_CloseAll();
    RemoveOurs("PACK");
    fs::copy_file(Folder() / "BASE.DBF", Folder() / "PACK.DBF");
    fs::copy_file(Folder() / "BASE.CDX", Folder() / "PACK.CDX");
    OpenOurs("PACK");
    state.ResumeTiming();
    for (int r = 1; r <= kRows; r += 10) {
      xb_Go(r);
      xb_Delete();
    }
    xb_Pack();
    xb_Close();
  }
}

void Pack_peer(benchmark::State& state) {
  EnsureBases();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Folder() / "pack.db");
    fs::copy_file(Folder() / "base.db", Folder() / "pack.db");
    sqlite3* db = OpenPeer("pack");
    state.ResumeTiming();
    sqlite3_exec(db, "DELETE FROM out WHERE rowid % 10 = 1; VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

BENCHMARK(Append_ours)->Name("append_100000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Append_peer)->Name("append_100000/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_ours)->Name("walk_datesent/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_peer)->Name("walk_datesent/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Seek_ours)->Name("seek_10000_recipients/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Seek_peer)->Name("seek_10000_recipients/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterCount_ours)->Name("filter_not_archived_count/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterCount_peer)->Name("filter_not_archived_count/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Pack_ours)->Name("pack_after_deleting_10pct/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Pack_peer)->Name("pack_after_deleting_10pct/peer")->Unit(benchmark::kMillisecond);

}  // namespace
