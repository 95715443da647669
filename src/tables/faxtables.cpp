// Definitions and open-or-create steps of the program's three tables.
#include "tables/faxtables.h"

#include <filesystem>

#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

// Built once on first call as a function-local static, so every caller shares one definition that
// lives to program end. The DATESENT tag is descending on the eight-digit date joined with the
// five-character time, and the grid order ends with calcFaxFile, the calculated field that
// OpenOutgoingLog adds rather than a stored field.
const TTableDef& OutgoingLogDef() {
  static const TTableDef def{
      "QVOUT.DBF",
      "QVOUT.CDX",
      {
          {"SUBJECT", "C", 50, 0, "Subject", 20},
          {"DATESENT", "D", 8, 0, "Date Sent", 0},
          {"TIMESENT", "C", 5, 0, "Time Sent", 0},
          {"RECIPIENT", "C", 35, 0, "Recipient", 20},
          {"PHONE", "C", 25, 0, "Fax#", 15},
          {"LASTRESULT", "C", 100, 0, "Last Attempt", 20},
          {"FAXDOC", "C", 12, 0, nullptr, 0},
          {"FAXCOVER", "C", 12, 0, nullptr, 0},
          {"NOTES", "C", 50, 0, "Notes", 25},
          {"CODES", "C", 25, 0, "Codes", 15},
          {"ARCHIVED", "L", 1, 0, nullptr, 0},
      },
      {
          {"DATESENT", "DTOS(DATESENT)+TIMESENT", true, kNotDeletedFilter},
          {"SUBJECT", "UPPER(SUBJECT)", false, kNotDeletedFilter},
          {"RECIPIENT", "UPPER(RECIPIENT)", false, kNotDeletedFilter},
          {"CODES", "UPPER(CODES)", false, kNotDeletedFilter},
          {"ARCHIVED", "ARCHIVED", false, kNotDeletedFilter},
      },
      {"DATESENT", "TIMESENT", "PHONE", "RECIPIENT", "SUBJECT", "LASTRESULT", "NOTES", "CODES", "calcFaxFile"}};
  return def;
}

// The grid order is empty, and both the date-time tag and the FROM tag are descending.
const TTableDef& ReceivedLogDef() {
  static const TTableDef def{
      "QVREC.DBF",
      "QVREC.CDX",
      {
          {"DATEREC", "D", 8, 0, "Date Rec'd", 0},
          {"TIMEREC", "C", 5, 0, "Time Rec'd", 0},
          {"FROM", "C", 20, 0, "From", 0},
          {"PAGES", "N", 2, 0, "Pages", 0},
          {"FAXFILE", "C", 12, 0, nullptr, 0},
          {"NOTES", "C", 60, 0, "Notes", 60},
          {"ARCHIVED", "L", 1, 0, nullptr, 0},
      },
      {
          {"DATETIME", "DTOS(DATEREC)+TIMEREC", true, kNotDeletedFilter},
          {"FROM", "UPPER(FROM)", true, kNotDeletedFilter},
          {"ARCHIVED", "ARCHIVED", false, kNotDeletedFilter},
      },
      {}};
  return def;
}

// The NAME tag keys on the raw field, not UPPER(NAME), so names sort by their exact bytes and
// letter case matters.
const TTableDef& PhoneBookDef() {
  static const TTableDef def{"QVPB.DBF",
                               "QVPB.CDX",
                               {
                                   {"NAME", "C", 35, 0, "Name", 0},
                                   {"PHONE", "C", 25, 0, "Fax #", 0},
                               },
                               {
                                   {"NAME", "NAME", false, kNotDeletedFilter},
                               },
                               {}};
  return def;
}

// The results of the CreateField calls are not checked, so success is judged only by CreateExec
// and by the file existing afterwards at folder/fileName.
bool CreateTable(TXbCompanion& link, const std::string& folder, const TTableDef& def) {
  const fs::path path = fs::path(folder) / def.fileName;
  if (!link.CreateNew(path.string(), 2, static_cast<int>(def.fields.size()))) return false;
  for (const TFieldDef& f : def.fields) link.CreateField(f.name, f.type, f.width, f.decimals);
  if (!link.CreateExec()) return false;
  std::error_code ec;
  return fs::exists(path, ec);
}

// The call sits before "&& ok" so every tag is still attempted after one fails; the result is
// false if any tag failed.
bool CreateTags(TXbCompanion& link, const TTableDef& def) {
  bool ok = true;
  for (const TTagDef& t : def.tags) ok = link.IndexTag("", t.name, t.key, 0, t.descending, t.condition) && ok;
  return ok;
}

namespace {

// An empty DatabaseName means the table has no folder yet, so the data home is used.
std::string Folder(const TXbTable& table) {
  return table.DatabaseName.empty() ? DataHome().string() : table.DatabaseName;
}

// Fields with a label get that title, plus a grid width only when displayWidth is nonzero; fields
// with a null label are hidden.
void ApplyLabels(TXbTable& table, const TTableDef& def) {
  table.SetFieldOrder(std::vector<std::string>(def.gridOrder.begin(), def.gridOrder.end()));
  for (const TFieldDef& f : def.fields) {
    if (f.label) {
      table.SetDisplayLabel(f.name, f.label);
      if (f.displayWidth) table.SetDisplayWidth(f.name, f.displayWidth);
    } else {
      table.SetVisible(f.name, false);
    }
  }
}

// Steps 1 to 4 of opening a log: create when missing, close and open, build
// the tags when the index file is missing.
bool OpenOrCreate(TXbTable& table, TXbCompanion& link, const TTableDef& def, bool exclusive) {
  // The link is bound to this table first, so the CreateTable and CreateTags calls below act on
  // it.
  link.SetDataSource(&table);
  table.DatabaseName = Folder(table);
  table.TableName = def.fileName;
  table.Exclusive = exclusive;
  const fs::path folder(table.DatabaseName);
  // The lookup ignores letter case, so a file stored as qvout.dbf still counts as present and is
  // not recreated.
  if (!FindFileIgnoringCase(folder, def.fileName)) {
    if (!CreateTable(link, table.DatabaseName, def)) return false;
  }
  // Close comes first so a table that is already open is reopened under the new name and exclusive
  // setting.
  table.Close();
  if (table.Open() != 0) return false;
  ApplyLabels(table, def);
  // Tags are built only when the index file is missing; a failure to build them is not reported,
  // and the open still succeeds.
  if (!FindFileIgnoringCase(folder, def.indexName)) CreateTags(link, def);
  return true;
}

}  // namespace

// The table is created in the folder of the link's current data source, or in the data home when
// the link has none.
bool CreateOutgoingLog(TXbCompanion& link) {
  const TXbTable* t = link.DataSource();
  return CreateTable(link, t ? Folder(*t) : DataHome().string(), OutgoingLogDef());
}
bool CreateReceivedLog(TXbCompanion& link) {
  const TXbTable* t = link.DataSource();
  return CreateTable(link, t ? Folder(*t) : DataHome().string(), ReceivedLogDef());
}
bool CreatePhoneBook(TXbCompanion& link) {
  const TXbTable* t = link.DataSource();
  return CreateTable(link, t ? Folder(*t) : DataHome().string(), PhoneBookDef());
}

// An empty FAXDOC gives "(Cover only)"; otherwise the document name is joined to the send folder,
// e.g. FAX1.DOC becomes SendFolder()/FAX1.DOC.
void FaxTableCalcFields(TXbTable& table) {
  const std::string doc = table.AsString("FAXDOC");
  table.SetCalcValue("calcFaxFile", doc.empty() ? "(Cover only)" : (SendFolder() / doc).string());
}

// The name "calcFaxfile" (lower-case f) must match the one that OpenReceivedLog passes to
// AddCalcField, not the outgoing log's calcFaxFile.
void RecTableCalcFields(TXbTable& table) {
  table.SetCalcValue("calcFaxfile", (ReceiveFolder() / table.AsString("FAXFILE")).string());
}

// The calculated field and its handler are set before opening; a handler already assigned by the
// caller is kept.
bool OpenOutgoingLog(TXbTable& table, TXbCompanion& link, const std::string& archiveFilter) {
  table.AddCalcField("calcFaxFile", 100, "Fax File");
  table.SetDisplayWidth("calcFaxFile", 50);
  if (!table.OnCalcFields) table.OnCalcFields = FaxTableCalcFields;
  if (!OpenOrCreate(table, link, OutgoingLogDef(), true)) return false;
  table.First();
  link.Query(archiveFilter);
  return true;
}

bool OpenReceivedLog(TXbTable& table, TXbCompanion& link) {
  table.AddCalcField("calcFaxfile", 100, "Fax File");
  if (!table.OnCalcFields) table.OnCalcFields = RecTableCalcFields;
  if (!OpenOrCreate(table, link, ReceivedLogDef(), true)) return false;
  link.Query(kNotDeletedFilter);
  return true;
}

// The NAME order is selected before the filter is applied.
bool OpenPhoneBook(TXbTable& table, TXbCompanion& link, bool exclusive) {
  if (!OpenOrCreate(table, link, PhoneBookDef(), exclusive)) return false;
  link.SetOrder(link.TagArea("NAME"));
  link.Query(kNotDeletedFilter);
  return true;
}

// Returns false without doing anything when the table is not open. The current order is saved
// before the indexes are closed so that it can be restored afterwards.
bool RebuildTableIndex(TXbTable& table, TXbCompanion& link, const TTableDef& def,
                       const std::function<void(int)>& gauge, const std::function<void(int)>& stage) {
  if (!table.Active()) return false;
  link.SetGaugeHook(gauge);
  const int order = link.IndexOrd();
  // The index file is the table's name with "CDX" for its last three letters.
  std::string index = table.TableName;
  // For example, "QVOUT.DBF" keeps "QVOUT." and becomes "QVOUT.CDX"; a name shorter than three
  // characters becomes just "CDX".
  index = index.substr(0, index.size() >= 3 ? index.size() - 3 : 0) + "CDX";
  // The indexes are closed before the file is removed; an error from remove is swallowed through
  // ec.
  link.CloseIndexes();
  std::error_code ec;
  fs::remove(ResolveFile(table.DatabaseName, index), ec);
  if (stage) stage(1);
  if (gauge) gauge(0);
  // Tag building runs even when the pack fails, and both results are combined only at the end.
  const bool packed = link.Pack();
  if (stage) stage(2);
  if (gauge) gauge(0);
  const bool indexed = CreateTags(link, def);
  // File names are compared by content; the phone book always returns to its NAME order.
  if (std::string(def.fileName) == PhoneBookDef().fileName) {
    link.SetOrder(link.TagArea("NAME"));
  } else {
    link.SetOrder(order);
  }
  // The hook is cleared so the gauge is not called after this function returns.
  link.SetGaugeHook(nullptr);
  return packed && indexed;
}

}  // namespace qv
