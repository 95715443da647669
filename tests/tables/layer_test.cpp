// The layer above the engine: the program's three tables, the record-table
// object, the companion, the environment and the start of the layer.
#include <algorithm>

#include "platform/paths.h"
#include "tablefixture.h"
#include "tables/cdx.h"
#include "tables/faxtables.h"
#include "tables/xbcompanion.h"
#include "tables/xbenv.h"
#include "tables/xberrors.h"
#include "tables/xbtable.h"

namespace qv::test {
namespace {

using Names = std::vector<std::string>;

class LayerTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    SetDataHome(dir_);
    ASSERT_EQ(StartTableLayer(nullptr), 0);
  }

  // Tags of a .CDX file as stored: name, key, FOR condition, descending.
  std::vector<xb::CdxTagDef> StoredTags(const std::string& file) {
    std::vector<xb::CdxTagData> tags;
    EXPECT_EQ(xb::ReadCdx(ReadAll(Path(file)), [](const std::string&) { return ' '; }, &tags), 0);
    std::vector<xb::CdxTagDef> out;
    for (auto& t : tags) out.push_back(t.def);
    return out;
  }

  static Names Column(TXbTable& t, const std::string& field) {
    Names out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.AsString(field));
    return out;
  }
};

TEST_F(LayerTest, TheThreeTablesHaveTheirFieldsAndTags) {
  struct Expect {
    const TTableDef& def;
    Names fields;  // name type width
    Names tags;    // name|key|for|direction
  } cases[] = {
      {OutgoingLogDef(),
       {"SUBJECT C 50", "DATESENT D 8", "TIMESENT C 5", "RECIPIENT C 35", "PHONE C 25", "LASTRESULT C 100",
        "FAXDOC C 12", "FAXCOVER C 12", "NOTES C 50", "CODES C 25", "ARCHIVED L 1"},
       {"DATESENT|DTOS(DATESENT)+TIMESENT|.not. deleted()|desc", "SUBJECT|UPPER(SUBJECT)|.not. deleted()|asc",
        "RECIPIENT|UPPER(RECIPIENT)|.not. deleted()|asc", "CODES|UPPER(CODES)|.not. deleted()|asc",
        "ARCHIVED|ARCHIVED|.not. deleted()|asc"}},
      {ReceivedLogDef(),
       {"DATEREC D 8", "TIMEREC C 5", "FROM C 20", "PAGES N 2", "FAXFILE C 12", "NOTES C 60", "ARCHIVED L 1"},
       {"DATETIME|DTOS(DATEREC)+TIMEREC|.not. deleted()|desc", "FROM|UPPER(FROM)|.not. deleted()|desc",
        "ARCHIVED|ARCHIVED|.not. deleted()|asc"}},
      {PhoneBookDef(), {"NAME C 35", "PHONE C 25"}, {"NAME|NAME|.not. deleted()|asc"}},
  };
  for (const Expect& e : cases) {
    TXbTable table;
    TXbCompanion link;
    bool ok = false;
    const std::string name = e.def.fileName;
    if (name == "QVOUT.DBF") ok = OpenOutgoingLog(table, link);
    if (name == "QVREC.DBF") ok = OpenReceivedLog(table, link);
    if (name == "QVPB.DBF") ok = OpenPhoneBook(table, link, false);
    ASSERT_TRUE(ok) << name;
    EXPECT_TRUE(table.IsEmpty());
    // The file's fields, in the order they are stored.
    Names fields;
    const int previous = xb_Select(table.WorkArea());
    for (int i = 1; i <= xb_FieldCount(); ++i)
      fields.push_back(xb_FieldName(i) + " " + xb_FieldType(i) + " " + std::to_string(xb_FieldWidth(i)));
    xb_Select(previous);
    EXPECT_EQ(fields, e.fields) << name;
    table.Close();
    Names tags;
    for (const auto& t : StoredTags(e.def.indexName))
      tags.push_back(t.name + "|" + t.keyExpr + "|" + t.forExpr + "|" + (t.descending ? "desc" : "asc"));
    EXPECT_EQ(tags, e.tags) << name;
  }
  EXPECT_TRUE(fs::exists(Path("QVOUT.DBF")));
}

TEST_F(LayerTest, OutgoingLogNewestFirstAndIndexRecreated) {
  TXbTable table;
  TXbCompanion link;
  ASSERT_TRUE(OpenOutgoingLog(table, link));
  EXPECT_EQ(link.Filter(), ".not. archived");
  struct Row {
    const char* subject;
    const char* date;
    const char* time;
    bool archived;
  } rows[] = {{"old", "20240101", "09:00", false},
              {"new", "20250301", "08:00", false},
              {"newer", "20250301", "17:30", false},
              {"unsent", "", "", false},
              {"filed", "20250302", "10:00", true}};
  for (const Row& r : rows) {
    table.Append();
    ASSERT_TRUE(table.SetAsString("SUBJECT", r.subject));
    ASSERT_TRUE(table.SetAsString("DATESENT", r.date));
    ASSERT_TRUE(table.SetAsString("TIMESENT", r.time));
    ASSERT_TRUE(table.SetAsBoolean("ARCHIVED", r.archived));
    ASSERT_EQ(table.Post(), 0);
  }
  table.Close();
  fs::remove(Path("QVOUT.CDX"));

  ASSERT_TRUE(OpenOutgoingLog(table, link));
  EXPECT_TRUE(fs::exists(Path("QVOUT.CDX")));
  EXPECT_EQ(link.TagArea("ARCHIVED"), 5);
  link.SetOrder(link.TagArea("DATESENT"));
  EXPECT_EQ(Column(table, "SUBJECT"), (Names{"newer", "new", "old", "unsent"}));
  EXPECT_EQ(link.QueryRecCount(), 4);
  EXPECT_EQ(link.RecCount(), 5);
  // Show archived faxes: empty filter.
  link.Query("");
  EXPECT_EQ(Column(table, "SUBJECT"), (Names{"filed", "newer", "new", "old", "unsent"}));
  // SetOrder(0): record order; returns the previous order.
  EXPECT_EQ(link.SetOrder(0), 1);
  EXPECT_EQ(link.IndexOrd(), 0);
  EXPECT_EQ(Column(table, "SUBJECT"), (Names{"old", "new", "newer", "unsent", "filed"}));
  // Field access.
  table.First();
  EXPECT_EQ(table.AsDate("DATESENT")->year, 2024);
  EXPECT_EQ(table.DisplayText("DATESENT"), "01/01/24");
  EXPECT_EQ(table.DisplayText("SUBJECT"), "old");
  EXPECT_EQ(table.AsString("calcFaxFile"), "(Cover only)");
  ASSERT_TRUE(table.Edit());
  table.SetAsString("FAXDOC", "FAX00007.APF");
  ASSERT_EQ(table.Post(), 0);
  EXPECT_EQ(table.AsString("calcFaxFile"), (SendFolder() / "FAX00007.APF").string());
  table.Next();
  table.Next();
  table.Next();
  EXPECT_FALSE(table.AsDate("DATESENT").has_value());
  const TXbField* label = table.FindField("PHONE");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->displayLabel, "Fax#");
  EXPECT_EQ(label->displayWidth, 15);
  EXPECT_FALSE(table.FindField("FAXDOC")->visible);
  EXPECT_EQ(table.FindField("calcFaxFile")->displayLabel, "Fax File");
  // Grid order: Date Sent, Time Sent, Fax#, Recipient, Subject, Last
  // Attempt, Notes, Codes, Fax File; the hidden fields after them.
  Names titles;
  for (const TXbField& f : table.Fields()) {
    if (f.visible) titles.push_back(f.displayLabel + " " + std::to_string(f.displayWidth));
  }
  EXPECT_EQ(titles, (Names{"Date Sent 8", "Time Sent 5", "Fax# 15", "Recipient 20", "Subject 20", "Last Attempt 20",
                           "Notes 25", "Codes 15", "Fax File 50"}));
  // Reopening keeps one calculated column.
  table.Close();
  ASSERT_TRUE(OpenOutgoingLog(table, link));
  EXPECT_EQ(std::count_if(table.Fields().begin(), table.Fields().end(),
                          [](const TXbField& f) { return f.calculated; }),
            1);
}

TEST_F(LayerTest, RecordTableEditing) {
  TXbTable table;
  TXbCompanion link;
  xb_SetDeleted(true);
  ASSERT_TRUE(OpenPhoneBook(table, link, false));
  int changes = 0;
  table.OnDataChange = [&](TXbTable&) { ++changes; };
  table.AddCalcField("SHOWN", 40, "Shown");
  table.OnCalcFields = [](TXbTable& t) { t.SetCalcValue("SHOWN", t.AsString("NAME") + " <" + t.AsString("PHONE") + ">"); };

  for (const char* n : {"bob", "Alice", "carol", "Bob"}) {
    table.Append();
    EXPECT_EQ(table.State(), TXbState::Insert);
    table.SetAsString("NAME", n);
    table.SetAsString("PHONE", "555");
    ASSERT_EQ(table.Post(), 0);
    EXPECT_EQ(table.State(), TXbState::Browse);
  }
  EXPECT_GT(changes, 0);
  // Names sort in plain character order.
  EXPECT_EQ(Column(table, "NAME"), (Names{"Alice", "Bob", "bob", "carol"}));
  table.First();
  EXPECT_EQ(table.AsString("SHOWN"), "Alice <555>");

  // Edit and post; edit and cancel.
  ASSERT_TRUE(table.Edit());
  table.SetAsString("PHONE", "0815");
  ASSERT_EQ(table.Post(), 0);
  EXPECT_EQ(table.AsString("PHONE"), "0815");
  ASSERT_TRUE(table.Edit());
  table.SetAsString("NAME", "Zoe");
  table.Cancel();
  EXPECT_EQ(table.AsString("NAME"), "Alice");
  EXPECT_FALSE(table.SetAsString("NAME", "not editing"));

  // Delete: gone at once from the list and the count, in the file until pack.
  ASSERT_EQ(table.Delete(), 0);
  EXPECT_EQ(table.AsString("NAME"), "Bob");
  EXPECT_EQ(Column(table, "NAME"), (Names{"Bob", "bob", "carol"}));
  EXPECT_EQ(link.QueryRecCount(), 3);
  EXPECT_EQ(link.RecCount(), 4);

  // Suspended updates: one notification at the end of the walk.
  changes = 0;
  table.DisableControls();
  Column(table, "NAME");
  EXPECT_EQ(changes, 0);
  table.EnableControls();
  EXPECT_EQ(changes, 1);

  // Row numbers for a grid, in the current order, without moving.
  table.Last();
  const std::vector<int> rows = table.RecNos();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(table.AsString("NAME"), "carol");
  ASSERT_TRUE(table.GoTo(rows[1]));
  EXPECT_EQ(table.AsString("NAME"), "bob");

  // Current record number and Go.
  table.Last();
  const int last = link.CurrentRecNo();
  table.First();
  ASSERT_TRUE(link.Go(last));
  EXPECT_EQ(table.AsString("NAME"), "carol");
  table.Close();

  // Rebuild: exclusive open, pack, tags again.
  ASSERT_TRUE(OpenPhoneBook(table, link, true));
  std::vector<int> gauge;
  link.SetGaugeHook([&](int p) { gauge.push_back(p); });
  const int order = link.IndexOrd();
  ASSERT_TRUE(link.CloseIndexes());
  fs::remove(Path("QVPB.CDX"));
  ASSERT_TRUE(link.Pack());
  ASSERT_TRUE(CreateTags(link, PhoneBookDef()));
  link.SetOrder(order);
  link.SetGaugeHook(nullptr);
  EXPECT_FALSE(gauge.empty());
  EXPECT_EQ(link.RecCount(), 3);
  EXPECT_EQ(Column(table, "NAME"), (Names{"Bob", "bob", "carol"}));
}

TEST_F(LayerTest, RebuildPacksAndKeepsTheOrder) {
  TXbTable table;
  TXbCompanion link;
  xb_SetDeleted(true);
  ASSERT_TRUE(OpenOutgoingLog(table, link, ""));
  for (const char* subject : {"delta", "alpha", "charlie", "bravo"}) {
    table.Append();
    table.SetAsString("SUBJECT", subject);
    ASSERT_EQ(table.Post(), 0);
  }
  link.SetOrder(link.TagArea("SUBJECT"));
  ASSERT_TRUE(link.Go(3));
  ASSERT_EQ(table.Delete(), 0);
  std::vector<int> stages, gauge;
  ASSERT_TRUE(RebuildTableIndex(table, link, OutgoingLogDef(), [&](int p) { gauge.push_back(p); },
                                [&](int s) { stages.push_back(s); }));
  EXPECT_EQ(stages, (std::vector<int>{1, 2}));
  EXPECT_FALSE(gauge.empty());
  EXPECT_EQ(link.RecCount(), 3);
  EXPECT_EQ(link.IndexOrd(), 2);
  EXPECT_EQ(Column(table, "SUBJECT"), (Names{"alpha", "bravo", "delta"}));
  EXPECT_EQ(StoredTags("QVOUT.CDX").size(), 5u);
}

TEST_F(LayerTest, FilterSetWhileClosedAppliesAtOpen) {
  TXbTable table;
  TXbCompanion link(&table);
  ASSERT_TRUE(OpenPhoneBook(table, link, false));
  link.Query("");
  for (const char* n : {"a", "b"}) {
    table.Append();
    table.SetAsString("NAME", n);
    table.Post();
  }
  table.First();
  ASSERT_EQ(table.Delete(), 0);  // Deleted is off: still visible without a filter
  EXPECT_EQ(link.QueryRecCount(), 2);
  table.Close();
  EXPECT_TRUE(link.Query(".not. deleted()"));
  ASSERT_EQ(table.Open(), 0);
  EXPECT_EQ(link.QueryRecCount(), 1);
  EXPECT_EQ(Column(table, "NAME"), (Names{"b"}));
  table.Close();
  link.Query("");
  ASSERT_EQ(table.Open(), 0);
  EXPECT_EQ(link.QueryRecCount(), 2);
}

TEST_F(LayerTest, AliasesFromFileNames) {
  struct Case {
    const char* file;
    const char* alias;
  } cases[] = {{"QVOUT.DBF", "QVOUT"},       {"my-file.dbf", "my_file"}, {"a~b c.dbf", "a_b_c"},
               {"LONGERNAME.DBF", "LONGERNA"}, {"x y-z~1234.dbf", "x_y_z_12"}};
  for (const Case& c : cases) EXPECT_EQ(MakeAlias(c.file), c.alias) << c.file;

  // Opening the same table twice gives the second the "_1" alias, then "_2".
  TXbTable a, b, c;
  TXbCompanion link;
  ASSERT_TRUE(OpenPhoneBook(a, link, false));
  for (TXbTable* t : {&b, &c}) {
    t->DatabaseName = dir_.string();
    t->TableName = "QVPB.DBF";
    ASSERT_EQ(t->Open(), 0);
  }
  EXPECT_EQ(a.Alias(), "QVPB");
  EXPECT_EQ(b.Alias(), "QVPB_1");
  EXPECT_EQ(c.Alias(), "QVPB_2");
  // An exclusive open of a table in use fails with the open failure code.
  TXbTable d;
  d.DatabaseName = dir_.string();
  d.TableName = "QVPB.DBF";
  d.Exclusive = true;
  EXPECT_EQ(d.Open(), xb::kErrOpenFailed);
  EXPECT_FALSE(d.Active());
  d.TableName = "NOSUCH.DBF";
  d.Exclusive = false;
  EXPECT_EQ(d.Open(), xb::kErrOpenFailed);
}

TEST_F(LayerTest, DriverClassificationByFirstByte) {
  struct Case {
    unsigned char first;
    const char* sibling;
    int driver;
  } cases[] = {{0x03, nullptr, 2}, {0x03, "T.CDX", 2}, {0x03, "T.NSX", 3}, {0x06, "t.nsx", 3},
               {0xF5, nullptr, 2}, {0x83, nullptr, 1}, {0x86, nullptr, 1}, {0xE5, nullptr, 3},
               {0xE6, "T.CDX", 3}, {0x30, nullptr, 2}};
  for (const Case& c : cases) {
    fs::remove(Path("T.CDX"));
    fs::remove(Path("T.NSX"));
    fs::remove(Path("t.nsx"));
    WriteAll(Path("T.DBF"), std::string(1, static_cast<char>(c.first)));
    if (c.sibling) WriteAll(Path(c.sibling), "x");
    EXPECT_EQ(ClassifyDriver(Path("T.DBF")), c.driver) << int(c.first);
  }
  EXPECT_EQ(DriverName(2), "XBFOX");
  EXPECT_EQ(DriverName(11), "XSNTX");
}

TEST_F(LayerTest, DateFormatSetsTheProgramsShortDate) {
  struct Case {
    int code;
    bool century;
    const char* format;
    char separator;
  } cases[] = {{0, false, "mm/dd/yy", '/'},   {1, false, "yy.mm.dd", '.'},   {2, false, "dd/mm/yy", '/'},
               {3, false, "dd/mm/yy", '/'},   {4, false, "dd.mm.yy", '.'},   {5, false, "dd-mm-yy", '-'},
               {6, false, "dd-mm-yy", '-'},   {0, true, "mm/dd/yyyy", '/'},  {1, true, "yyyy.mm.dd", '.'},
               {4, true, "dd.mm.yyyy", '.'},  {5, true, "dd-mm-yyyy", '-'},  {2, true, "dd/mm/yyyy", '/'}};
  TXbEnv env;
  EXPECT_FALSE(env.Deleted());
  EXPECT_EQ(env.LockTimeout(), 1);
  EXPECT_EQ(env.MemoBlockSize(), 64);
  for (const Case& c : cases) {
    env.SetCentury(c.century);
    env.SetDateFormat(c.code);
    EXPECT_EQ(ShortDateFormat(), c.format) << c.code << c.century;
    EXPECT_EQ(DateSeparator(), c.separator) << c.code << c.century;
  }
  env.SetCentury(false);
  env.SetDateFormat(0);
}

TEST_F(LayerTest, EngineVersionCheck) {
  struct Case {
    const char* version;
    bool ok;
  } cases[] = {{"XBENG 2.40", true}, {"XBENG 0", true},   {"", false},          {"XBENG ", false},
               {"XBENG", false},     {"XBENG x2", false}, {"XBENG -1", false}, {"XBENG 2.40.00", false},
               {"abcdef3", true}};
  for (const Case& c : cases) EXPECT_EQ(EngineVersionAcceptable(c.version), c.ok) << c.version;
  EXPECT_TRUE(EngineVersionAcceptable(xb_Version()));
  std::string message;
  EXPECT_EQ(StartTableLayer(&message), 0);
  EXPECT_STREQ(kEngineVersionMessage, "The table layer requires XBENGINE version 2.40.00 or later.");
}

}  // namespace
}  // namespace qv::test
