// The engine through its xb_ calls: table files, records, navigation,
// deletion and pack, tags with seek and scope, expressions, open modes and
// damaged files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tablefixture.h"
#include "tables/cdx.h"
#include "tables/xberrors.h"

namespace qv::test {
namespace {

// Walks the current order and returns one field per visible record.
std::vector<std::string> Walk(const std::string& field) {
  // Walk starts from GoTop and skips forward until Eof, so the list reflects whatever order,
  // scope, filter and Deleted setting are active when it is called; each value is trimmed of its
  // padding.
  std::vector<std::string> out;
  for (xb_GoTop(); !xb_Eof(); xb_Skip(1)) out.push_back(xb_GetTrimString(field));
  return out;
}

using Names = std::vector<std::string>;

// Tests drive the engine only through the global xb_ calls on the current work area. MakeTable,
// Path, ReadAll and WriteAll come from TableTest.
class EngineTest : public TableTest {
 protected:
  // A phone-book-like table with a few rows.
  void MakePeople() {
    // Each spec is name,type,width,decimals, so a record is 1 deletion byte + 20 + 3 + 8 + 1 = 33
    // bytes. Later tests use that size in byte offsets and file sizes.
    MakeTable("PEOPLE.DBF", {"NAME,C,20,0", "AGE,N,3,0", "BORN,D,8,0", "OK,L,1,0"});
    // Natural order is carol, Alice, bob, Dave. Mixed case separates byte-order tags from UPPER
    // tags, and bob's empty date exercises blank dates.
    const char* rows[][4] = {{"carol", "41", "19850315", "T"},
                             {"Alice", "30", "19960101", "F"},
                             {"bob", "7", "", "T"},
                             {"Dave", "99", "19270704", "F"}};
    for (auto& r : rows) {
      // An ASSERT failure here returns only from MakePeople, so the remaining rows are skipped but
      // the calling test body still runs.
      ASSERT_TRUE(xb_AppendBlank());
      ASSERT_TRUE(xb_Replace("NAME", r[0]));
      ASSERT_TRUE(xb_Replace("AGE", r[1]));
      ASSERT_TRUE(xb_Replace("BORN", r[2]));
      ASSERT_TRUE(xb_Replace("OK", r[3]));
    }
  }
};

TEST_F(EngineTest, CreateAppendReadAndReopen) {
  MakePeople();
  EXPECT_EQ(xb_RecCount(), 4);
  EXPECT_EQ(xb_FieldCount(), 4);
  EXPECT_EQ(xb_FieldName(3), "BORN");
  EXPECT_EQ(xb_FieldType(2), 'N');
  EXPECT_EQ(xb_FieldWidth(3), 8);
  // Offsets are counted from the record start, where byte 0 is the deletion flag: NAME covers
  // 1..20, so AGE starts at 21.
  EXPECT_EQ(xb_FieldOffset(2), 21);
  EXPECT_EQ(xb_RecSize(), 1 + 20 + 3 + 8 + 1);
  // FieldNum ignores case and counts from 1, so 0 can mean "no such field".
  EXPECT_EQ(xb_FieldNum("age"), 2);
  EXPECT_EQ(xb_FieldNum("nope"), 0);
  xb_Close();

  // Mode 1 opens read-only, as the refused writes at the end of this test show. The alias PEOPLE
  // is free again after Close.
  ASSERT_NE(xb_Use(Path("people.dbf"), "PEOPLE", 1, "XBFOX"), 0);  // any case of the name
  ASSERT_TRUE(xb_Go(1));
  // GetString returns the full padded field width, with numbers right-aligned (" 41");
  // GetTrimString strips that padding.
  EXPECT_EQ(xb_GetString("NAME"), "carol               ");
  EXPECT_EQ(xb_GetTrimString("NAME"), "carol");
  EXPECT_EQ(xb_GetString("AGE"), " 41");
  EXPECT_EQ(xb_GetTrimString("AGE"), "41");
  // The default rendering is MM/DD/YY. After SetCentury and format 4 the same date reads
  // DD.MM.YYYY.
  EXPECT_EQ(xb_GetDateString("BORN"), "03/15/85");
  xb_SetCentury(true);
  xb_SetDateFormat(4);
  EXPECT_EQ(xb_GetDateString("BORN"), "15.03.1985");
  EXPECT_TRUE(xb_GetLogical("OK"));
  ASSERT_TRUE(xb_Go(3));
  // A blank date keeps the width and separators of the current format, filled with spaces.
  EXPECT_EQ(xb_GetDateString("BORN"), "  .  .    ");
  // A missing field also yields false, so only xb_Error tells it apart from a stored .F.
  EXPECT_FALSE(xb_GetLogical("NOTHERE"));
  EXPECT_EQ(xb_Error(), xb::kErrNoField);
  std::string rec;
  // GetRecord returns the raw record including its leading deletion byte, which is a space for a
  // live record, hence " bob".
  ASSERT_TRUE(xb_GetRecord(&rec));
  EXPECT_EQ(rec.substr(0, 4), " bob");
  // Read-only: every write is refused.
  EXPECT_FALSE(xb_Replace("NAME", "x"));
  EXPECT_EQ(xb_Error(), xb::kErrReadOnly);
  EXPECT_FALSE(xb_AppendBlank());
}

TEST_F(EngineTest, FileLayoutIsDbaseThree) {
  MakePeople();
  xb_Close();
  const std::string bytes = ReadAll(Path("PEOPLE.DBF"));
  ASSERT_GE(bytes.size(), 32u);
  // 0x03 is the dBase III version byte for a table without memo fields.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  // The record count is a little-endian 32-bit value at offset 4; only its low byte is checked
  // because the count is 4.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 4);  // record count
  // The header length is a little-endian 16-bit value in bytes 8 and 9.
  const int headerLength = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  // 32-byte file header + one 32-byte descriptor per field + the 0x0D terminator = 161.
  EXPECT_EQ(headerLength, 32 + 4 * 32 + 1);
  EXPECT_EQ(bytes[headerLength - 1], 0x0D);
  // 161 header bytes + 4 records of 33 bytes + the closing 0x1A byte = 294.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(headerLength + 4 * 33 + 1));
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(EngineTest, BadFieldDefinitionsAreRefused) {
  struct Case {
    const char* name;
    const char* type;
    int width, decimals;
  } cases[] = {{"", "C", 10, 0},        {"TOOLONGNAME", "C", 10, 0}, {"1ST", "C", 10, 0},
               {"A B", "C", 10, 0},     {"X", "C", 0, 0},            {"X", "C", 255, 0},
               {"X", "N", 21, 0},       {"X", "N", 5, 4},            {"X", "M", 10, 0},
               {"X", "CC", 10, 0}};
  for (const Case& c : cases) {
    // The last argument of CreateNew is the number of fields announced. After one refused field
    // CreateExec must fail, and Close must leave no file behind.
    ASSERT_NE(xb_CreateNew(Path("BAD.DBF"), "XXXXXXXXXX", "XBFOX", 1), 0);
    EXPECT_FALSE(xb_CreateField(c.name, c.type, c.width, c.decimals)) << c.name << c.type << c.width;
    EXPECT_EQ(xb_Error(), xb::kErrBadField);
    EXPECT_FALSE(xb_CreateExec());
    xb_Close();
    EXPECT_FALSE(fs::exists(Path("BAD.DBF")));
  }
  // Fewer fields than announced, and an existing file, fail too.
  ASSERT_NE(xb_CreateNew(Path("BAD.DBF"), "XXXXXXXXXX", "XBFOX", 2), 0);
  ASSERT_TRUE(xb_CreateField("A", "C", 1, 0));
  EXPECT_FALSE(xb_CreateExec());
  xb_Close();
  // CreateExec refuses to overwrite an existing table and reports kErrExists.
  MakeTable("TWICE.DBF", {"A,C,1,0"});
  xb_Close();
  ASSERT_NE(xb_CreateNew(Path("TWICE.DBF"), "XXXXXXXXXX", "XBFOX", 1), 0);
  ASSERT_TRUE(xb_CreateField("A", "C", 1, 0));
  EXPECT_FALSE(xb_CreateExec());
  EXPECT_EQ(xb_Error(), xb::kErrExists);
}

TEST_F(EngineTest, ReplaceValidatesValues) {
  MakeTable("V.DBF", {"N,N,5,2", "D,D,8,0", "L,L,1,0", "C,C,3,0"});
  ASSERT_TRUE(xb_AppendBlank());
  // N(5,2) keeps two decimals right-aligned in five characters: "3.14159" becomes " 3.14".
  EXPECT_TRUE(xb_Replace("N", "3.14159"));
  EXPECT_EQ(xb_GetString("N"), " 3.14");
  // "123456" cannot fit five characters and "abc" is not a number; each refused Replace leaves the
  // previous value in place.
  EXPECT_FALSE(xb_Replace("N", "123456"));
  EXPECT_FALSE(xb_Replace("N", "abc"));
  EXPECT_EQ(xb_GetString("N"), " 3.14");
  // Dates must be real YYYYMMDD calendar days: 2024 has a 29 February, 2023 does not, and
  // "2024-1-1" is not in that form.
  EXPECT_TRUE(xb_Replace("D", "20240229"));
  EXPECT_FALSE(xb_Replace("D", "20230229"));
  EXPECT_FALSE(xb_Replace("D", "2024-1-1"));
  EXPECT_TRUE(xb_Replace("L", ".T."));
  EXPECT_TRUE(xb_GetLogical("L"));
  EXPECT_FALSE(xb_Replace("L", "maybe"));
  // Character fields are truncated rather than refused: "abcdef" in C(3) becomes "abc".
  EXPECT_TRUE(xb_Replace("C", "abcdef"));
  EXPECT_EQ(xb_GetString("C"), "abc");
  // Truncation never splits a UTF-8 sequence. "a" plus a two-byte ü fills all 3 bytes. For "ab€",
  // the three-byte euro sign does not fit the one byte left, so that byte is padded with a space.
  EXPECT_TRUE(xb_Replace("C", "a\xC3\xBC\xC3\xBC"));  // "aüü": the second ü does not fit
  EXPECT_EQ(xb_GetString("C"), "a\xC3\xBC");
  EXPECT_TRUE(xb_Replace("C", "ab\xE2\x82\xAC"));  // "ab€": no room for the euro sign
  EXPECT_EQ(xb_GetString("C"), "ab ");
  std::string rec;
  ASSERT_TRUE(xb_GetRecord(&rec));
  // PutRecord is refused for a record one byte shorter than RecSize, and for a first byte other
  // than the deletion flag values it accepts.
  EXPECT_FALSE(xb_PutRecord(rec.substr(1)));
  rec[0] = 'X';
  EXPECT_FALSE(xb_PutRecord(rec));
}

TEST_F(EngineTest, NavigationEdges) {
  MakeTable("E.DBF", {"A,C,1,0"});
  // On an empty table GoTop lands on the phantom record RecCount + 1 with both Eof and Bof set.
  xb_GoTop();
  EXPECT_TRUE(xb_Eof());
  EXPECT_TRUE(xb_Bof());
  EXPECT_EQ(xb_RecNo(), 1);  // RecCount + 1
  for (const char* v : {"a", "b", "c"}) {
    xb_AppendBlank();
    xb_Replace("A", v);
  }
  xb_GoBottom();
  EXPECT_EQ(xb_RecNo(), 3);
  // Skipping past the last record sets Eof at RecCount + 1 (4); Skip(-1) from there returns to the
  // last real record.
  xb_Skip(1);
  EXPECT_TRUE(xb_Eof());
  EXPECT_EQ(xb_RecNo(), 4);
  xb_Skip(-1);
  EXPECT_EQ(xb_RecNo(), 3);
  xb_GoTop();
  // Skipping before the first record sets Bof but keeps the position on record 1.
  xb_Skip(-1);
  EXPECT_TRUE(xb_Bof());
  EXPECT_EQ(xb_RecNo(), 1);
  // From that Bof position Skip(2) moves normally: record 1 → 3, which holds "c".
  xb_Skip(2);
  EXPECT_EQ(xb_GetTrimString("A"), "c");
  // Record numbers outside 1..RecCount fail, and a failed Go leaves the area at Eof.
  EXPECT_FALSE(xb_Go(0));
  EXPECT_TRUE(xb_Eof());
  EXPECT_FALSE(xb_Go(9));
}

TEST_F(EngineTest, DeletedRecordsHiddenUntilPack) {
  MakePeople();
  // The fifth argument of IndexTag is the descending flag and the sixth is the tag's condition.
  ASSERT_TRUE(xb_IndexTag("", "NAME", "UPPER(NAME)", 0, 0, ".not. deleted()"));
  ASSERT_TRUE(xb_Go(2));
  ASSERT_TRUE(xb_Delete());
  EXPECT_TRUE(xb_Deleted());
  // Without the Deleted option the record stays in natural order; the tag's
  // condition drops it from the index at once.
  EXPECT_EQ(xb_QueryRecCount(), 4);
  // Alice (record 2) is deleted: the conditional tag omits her, while natural order still lists
  // her.
  EXPECT_EQ(Walk("NAME"), (Names{"bob", "carol", "Dave"}));
  xb_SetOrder(0);
  EXPECT_EQ(Walk("NAME"), (Names{"carol", "Alice", "bob", "Dave"}));
  // With SetDeleted(true) walks and QueryRecCount skip deleted records, but RecCount still counts
  // every physical record.
  xb_SetDeleted(true);
  EXPECT_EQ(xb_QueryRecCount(), 3);
  EXPECT_EQ(Walk("NAME"), (Names{"carol", "bob", "Dave"}));
  EXPECT_EQ(xb_RecCount(), 4);
  // Recall brings it back; delete again and pack removes it for good.
  ASSERT_TRUE(xb_Go(2));
  ASSERT_TRUE(xb_Recall());
  EXPECT_EQ(xb_QueryRecCount(), 4);
  ASSERT_TRUE(xb_Delete());
  std::vector<int> progress;
  // Pack reports progress through the gauge hook, and its last report is 100.
  xb_SetGaugeHook([&](int p) { progress.push_back(p); });
  ASSERT_TRUE(xb_Pack());
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Pack removes the record physically. Record numbers shift down, and the tag still yields the
  // three survivors.
  EXPECT_EQ(xb_RecCount(), 3);
  xb_SetOrder(1);
  EXPECT_EQ(Walk("NAME"), (Names{"bob", "carol", "Dave"}));
  xb_Close();
  // Size after pack: 161 header bytes + 3 × 33 + 1 = 261.
  EXPECT_EQ(ReadAll(Path("PEOPLE.DBF")).size(), 32u + 4 * 32 + 1 + 3 * 33 + 1);
}

TEST_F(EngineTest, TagsOrderSeekScopeAndKeyData) {
  MakePeople();
  // Tags are numbered 1..5 in creation order. The one built last becomes the active order, which
  // is why IndexOrd reports 5.
  ASSERT_TRUE(xb_IndexTag("", "NAME", "NAME", 0, 0, ""));
  ASSERT_TRUE(xb_IndexTag("", "UNAME", "UPPER(NAME)", 0, 1, ".not. deleted()"));
  ASSERT_TRUE(xb_IndexTag("", "AGE", "AGE", 0, 0, ""));
  ASSERT_TRUE(xb_IndexTag("", "BORN", "DTOS(BORN)+NAME", 0, 1, ""));
  ASSERT_TRUE(xb_IndexTag("", "OK", "OK", 0, 0, ""));
  EXPECT_EQ(xb_TagCount(), 5);
  // TagArea looks tags up by name ignoring case and returns the tag's number, or 0 if there is
  // none.
  EXPECT_EQ(xb_TagArea("uname"), 2);
  EXPECT_EQ(xb_TagArea("none"), 0);
  EXPECT_EQ(xb_IndexOrd(), 5);
  EXPECT_EQ(xb_IndexKey(4), "DTOS(BORN)+NAME");

  struct Case {
    int order;
    Names names;
  } cases[] = {
      {0, {"carol", "Alice", "bob", "Dave"}},
      {1, {"Alice", "Dave", "bob", "carol"}},  // plain byte order: capitals first
      {2, {"Dave", "carol", "bob", "Alice"}},  // descending
      {3, {"bob", "Alice", "carol", "Dave"}},  // numeric
      {4, {"Alice", "carol", "Dave", "bob"}},  // newest first, empty date last
      {5, {"Alice", "Dave", "carol", "bob"}},  // F before T, then record order
  };
  // Order 0 is natural record order; orders 1..5 are the tags in creation order.
  for (const Case& c : cases) {
    ASSERT_TRUE(xb_SetOrder(c.order));
    EXPECT_EQ(Walk("NAME"), c.names) << "order " << c.order;
    // Backwards gives the reverse.
    Names back;
    // Walking from GoBottom back to Bof must visit the same records in reverse.
    for (xb_GoBottom(); !xb_Bof(); xb_Skip(-1)) back.push_back(xb_GetTrimString("NAME"));
    EXPECT_EQ(Names(back.rbegin(), back.rend()), c.names) << "order " << c.order;
  }
  // Only orders 0..TagCount are accepted.
  EXPECT_FALSE(xb_SetOrder(6));

  // Order 2 is UPPER(NAME) descending.
  xb_SetOrder(2);
  // A shorter seek value matches as a prefix. KeyData returns the current record's tag key padded
  // to the 20-byte key width, hence the substr.
  EXPECT_TRUE(xb_Seek("CA"));  // partial key
  EXPECT_EQ(xb_GetTrimString("NAME"), "carol");
  EXPECT_EQ(xb_KeyData().substr(0, 5), "CAROL");
  // A failed seek without SoftSeek leaves the area at Eof.
  EXPECT_FALSE(xb_Seek("CAX"));
  EXPECT_TRUE(xb_Eof());
  xb_SetSoftSeek(true);
  EXPECT_FALSE(xb_Seek("BZ"));  // descending: next in order after "BZ" is BOB
  EXPECT_FALSE(xb_Eof());
  EXPECT_EQ(xb_GetTrimString("NAME"), "bob");
  xb_SetSoftSeek(false);
  // With Exact set, "CA" no longer matches CAROL, but the full name does.
  xb_SetExact(true);
  EXPECT_FALSE(xb_Seek("CA"));
  EXPECT_TRUE(xb_Seek("CAROL"));
  xb_SetExact(false);

  // On the numeric AGE tag, Seek takes the number as text, and KeyData gives "41" rather than the
  // padded field text " 41".
  xb_SetOrder(3);
  EXPECT_TRUE(xb_Seek("41"));
  EXPECT_EQ(xb_GetTrimString("NAME"), "carol");
  EXPECT_EQ(xb_KeyData(), "41");
  // The BORN key starts with DTOS text, so "1996" is a prefix of Alice's "19960101Alice…" key.
  xb_SetOrder(4);
  EXPECT_TRUE(xb_Seek("1996"));
  EXPECT_EQ(xb_GetTrimString("NAME"), "Alice");

  // Tag 1 sorts raw bytes, so capitals come before lower case. Between "B" and "D" only "Dave"
  // falls: Alice is below B, and bob and carol sort after every capital.
  xb_SetOrder(1);
  ASSERT_TRUE(xb_SetScope("B", "D"));
  EXPECT_EQ(Walk("NAME"), (Names{"Dave"}));
  // Between "b" and "c" the upper bound also takes keys that start with it, so carol is included
  // along with bob.
  ASSERT_TRUE(xb_SetScope("b", "c"));
  EXPECT_EQ(Walk("NAME"), (Names{"bob", "carol"}));
  // GoBottom stays inside the scope, landing on its last key rather than on the table's.
  xb_GoBottom();
  EXPECT_EQ(xb_GetTrimString("NAME"), "carol");
  EXPECT_FALSE(xb_Seek("Alice"));  // outside the scope
  // Empty bounds clear the scope.
  ASSERT_TRUE(xb_SetScope("", ""));
  EXPECT_EQ(Walk("NAME").size(), 4u);

  // Tags follow every change.
  xb_SetOrder(2);
  // Changing an indexed field moves the record in every tag. bob → Zed goes to the top of the
  // descending UPPER order but keeps record 3 in natural order.
  ASSERT_TRUE(xb_Seek("BOB"));
  ASSERT_TRUE(xb_Replace("NAME", "Zed"));
  EXPECT_EQ(Walk("NAME"), (Names{"Zed", "Dave", "carol", "Alice"}));
  xb_SetOrder(0);
  EXPECT_EQ(Walk("NAME"), (Names{"carol", "Alice", "Zed", "Dave"}));
}

TEST_F(EngineTest, IndexSurvivesReopenAndIsRebuiltWhenStale) {
  MakePeople();
  // Creating a tag writes PEOPLE.CDX next to the table.
  ASSERT_TRUE(xb_IndexTag("", "NAME", "UPPER(NAME)", 0, 0, ".not. deleted()"));
  xb_Close();
  const std::string cdx = ReadAll(Path("PEOPLE.CDX"));
  ASSERT_FALSE(cdx.empty());

  // The table is marked as having a structural index, for other programs.
  EXPECT_EQ(ReadAll(Path("PEOPLE.DBF"))[28], 0x01);
  // Reopening loads the CDX without being asked, so the tag is available by name.
  ASSERT_NE(xb_Use(Path("PEOPLE.DBF"), "P", 0, "XBFOX"), 0);
  EXPECT_EQ(xb_TagArea("NAME"), 1);
  xb_SetOrder(1);
  EXPECT_EQ(Walk("NAME"), (Names{"Alice", "bob", "carol", "Dave"}));
  xb_Close();
  EXPECT_EQ(ReadAll(Path("PEOPLE.CDX")), cdx);  // nothing changed, nothing written

  // Change the table behind the index's back: the index no longer matches.
  std::string dbf = ReadAll(Path("PEOPLE.DBF"));
  // Record 1 starts at byte 161; one byte further skips its deletion flag, so "Zelda" overwrites
  // "carol" in the NAME field.
  const size_t first = 32 + 4 * 32 + 1;
  dbf.replace(first + 1, 5, "Zelda");
  WriteAll(Path("PEOPLE.DBF"), dbf);
  // On open, the mismatch is detected and the tag rebuilt: Zelda sorts after Dave under UPPER, and
  // the CDX on disk is rewritten.
  ASSERT_NE(xb_Use(Path("PEOPLE.DBF"), "P", 0, "XBFOX"), 0);
  xb_SetOrder(1);
  EXPECT_EQ(Walk("NAME"), (Names{"Alice", "bob", "Dave", "Zelda"}));
  xb_Close();
  EXPECT_NE(ReadAll(Path("PEOPLE.CDX")), cdx);

  // A damaged index is removed (the layer then builds its tags again); a
  // missing one simply means no tags.
  WriteAll(Path("PEOPLE.CDX"), std::string(1536, '\x7f'));
  ASSERT_NE(xb_Use(Path("PEOPLE.DBF"), "P", 0, "XBFOX"), 0);
  // Afterwards the table opens with no tags, the CDX file is deleted, the records are intact, and
  // the header flag at byte 28 is cleared on close.
  EXPECT_EQ(xb_TagCount(), 0);
  EXPECT_FALSE(fs::exists(Path("PEOPLE.CDX")));
  EXPECT_EQ(xb_QueryRecCount(), 4);
  xb_Close();
  EXPECT_EQ(ReadAll(Path("PEOPLE.DBF"))[28], 0x00);
}

TEST_F(EngineTest, CloseIndexesLetsTheFileGo) {
  MakePeople();
  ASSERT_TRUE(xb_IndexTag("", "NAME", "NAME", 0, 0, ""));
  // CloseIndexes drops every tag and falls back to natural order.
  ASSERT_TRUE(xb_CloseIndexes());
  EXPECT_EQ(xb_TagCount(), 0);
  EXPECT_EQ(xb_IndexOrd(), 0);
  // Once the indexes are closed, neither an append nor Close writes a CDX file again.
  fs::remove(Path("PEOPLE.CDX"));
  ASSERT_TRUE(xb_AppendBlank());
  xb_Close();
  EXPECT_FALSE(fs::exists(Path("PEOPLE.CDX")));
}

TEST_F(EngineTest, ExpressionsAndFilters) {
  MakePeople();
  xb_Go(1);
  struct Case {
    const char* expr;
    int type;  // 0: refused
    const char* value;
  } cases[] = {
      {"NAME", 'C', "carol               "},
      {"upper(name)", 'C', "CAROL               "},
      {"DTOS(BORN)+NAME", 'C', "19850315carol               "},
      {"dtos( born ) + upper(NAME)", 'C', "19850315CAROL               "},
      {"OK", 'L', "T"},
      {".not. ok", 'L', "F"},
      {".NOT. DELETED()", 'L', "T"},
      {"!OK", 'L', "F"},
      {"(OK)", 'L', "T"},
      {"AGE", 'N', " 41"},
      {"BORN", 'D', "19850315"},
      {"LOWER(NAME)", 0, ""},
      {"NAME = 'x'", 0, ""},
      {"DTOS(NAME)", 0, ""},
      {"UPPER(AGE)", 0, ""},
      {"NAME+AGE", 0, ""},
      {".not. NAME", 0, ""},
      {"MISSING", 0, ""},
      {"OK .and. OK", 0, ""},
      {"", 0, ""},
      {"UPPER(NAME", 0, ""},
  };
  // EvalTest returns the result type as a character, or 0 for a refused expression. EvalString
  // renders logicals as T/F, dates as YYYYMMDD and other values as padded field text.
  for (const Case& c : cases) {
    EXPECT_EQ(xb_EvalTest(c.expr), c.type) << c.expr;
    if (c.type) {
      EXPECT_EQ(xb_EvalString(c.expr), c.value) << c.expr;
    } else {
      // A refused expression leaves a nonzero error code.
      EXPECT_NE(xb_Error(), 0) << c.expr;
    }
  }
  // EvalLogical refuses a non-logical expression: it returns false and sets kErrExprType.
  EXPECT_TRUE(xb_EvalLogical(".not. deleted()"));
  EXPECT_FALSE(xb_EvalLogical("NAME"));
  EXPECT_EQ(xb_Error(), xb::kErrExprType);

  // Query installs the filter, and DBFilter returns its text. Only Alice and Dave have OK = F, so
  // 2 records are counted and walked.
  ASSERT_TRUE(xb_Query(".not. OK"));
  EXPECT_EQ(xb_DBFilter(), ".not. OK");
  EXPECT_EQ(xb_QueryRecCount(), 2);
  EXPECT_EQ(Walk("NAME"), (Names{"Alice", "Dave"}));
  // A filter must be a logical expression that evaluates; an empty one clears the filter.
  EXPECT_FALSE(xb_Query("NAME"));
  EXPECT_FALSE(xb_Query("FOO(1)"));
  ASSERT_TRUE(xb_Query(""));
  EXPECT_EQ(xb_QueryRecCount(), 4);
  // IndexTag refuses an invalid key, a non-logical condition and the value 1 as its fourth
  // argument, and none of these attempts leaves a tag behind.
  EXPECT_FALSE(xb_IndexTag("", "BAD", "LOWER(NAME)", 0, 0, ""));
  EXPECT_FALSE(xb_IndexTag("", "BAD", "NAME", 0, 0, "NAME"));
  EXPECT_FALSE(xb_IndexTag("", "BAD", "NAME", 1, 0, ""));
  EXPECT_EQ(xb_TagCount(), 0);
}

TEST_F(EngineTest, WorkAreasAndAliases) {
  MakePeople();
  // The area freed by Close is handed out again by the next Use.
  const int first = xb_Area();
  xb_Close();
  const int a = xb_Use(Path("PEOPLE.DBF"), "PEOPLE", 0, "XBFOX");
  ASSERT_NE(a, 0);
  EXPECT_EQ(a, first);
  // Aliases compare without regard to case, so "people" clashes with the open PEOPLE.
  EXPECT_EQ(xb_Use(Path("PEOPLE.DBF"), "people", 0, "XBFOX"), 0);
  EXPECT_EQ(xb_Error(), xb::kErrAliasInUse);
  // The same file opens a second time under another alias, in a new work area.
  const int b = xb_Use(Path("PEOPLE.DBF"), "PEOPLE_1", 0, "XBFOX");
  ASSERT_NE(b, 0);
  EXPECT_EQ(xb_AliasArea("people_1"), b);
  // Both work areas see one table: an append in one shows in the other.
  xb_AppendBlank();
  xb_Replace("NAME", "Eve");
  EXPECT_EQ(xb_Select(a), b);
  EXPECT_EQ(xb_RecCount(), 5);
  // A second exclusive open is refused, as is exclusive over shared.
  EXPECT_EQ(xb_Use(Path("PEOPLE.DBF"), "X", 2, "XBFOX"), 0);
  EXPECT_EQ(xb_Error(), xb::kErrLocked);
  // A read-only work area on a table another work area writes stays read-only.
  ASSERT_NE(xb_Use(Path("PEOPLE.DBF"), "READER", 1, "XBFOX"), 0);
  xb_GoTop();
  EXPECT_FALSE(xb_Replace("NAME", "x"));
  EXPECT_EQ(xb_Error(), xb::kErrReadOnly);
  // Building a tag is a write too, and is refused in the read-only area.
  EXPECT_FALSE(xb_IndexTag("", "T", "NAME", 0, 0, ""));
  // A missing file, mode 7 and the driver name "NOPE" are each refused with area 0.
  EXPECT_EQ(xb_Use(Path("missing.dbf"), "M", 0, "XBFOX"), 0);
  EXPECT_EQ(xb_Use(Path("PEOPLE.DBF"), "Y", 7, "XBFOX"), 0);
  EXPECT_EQ(xb_Use(Path("PEOPLE.DBF"), "Y", 0, "NOPE"), 0);
  EXPECT_EQ(xb_SysProp(65010, 0), 250);
}

// Runs `body` in a child process and returns its exit code.
template <typename F>
int InChild(F body) {
  // The child runs body and leaves through _exit, so atexit handlers and gtest teardown run only
  // in the parent. The parent waits and returns the child's exit code, or -1 if the child did not
  // exit normally.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EngineTest, OpenModesAreEnforcedBetweenProcesses) {
  MakePeople();
  xb_Close();
  const std::string path = Path("PEOPLE.DBF");
  auto tryOpen = [&](int mode) {
    return InChild([&] {
      // After fork the child holds copies of the parent's work areas, so it closes them first.
      // Each child returns 0 when its open succeeds and 1 when it is refused.
      xb_CloseAll();
      return xb_Use(path, "OTHER", mode, "XBFOX") != 0 ? 0 : 1;
    });
  };
  // While the parent holds the table exclusively, even shared and read-only opens from another
  // process fail.
  ASSERT_NE(xb_Use(path, "P", 2, "XBFOX"), 0);
  EXPECT_EQ(tryOpen(0), 1);
  EXPECT_EQ(tryOpen(1), 1);
  xb_Close();
  // With a shared open in the parent, other processes may open it shared or read-only, but not
  // exclusively.
  ASSERT_NE(xb_Use(path, "P", 0, "XBFOX"), 0);
  EXPECT_EQ(tryOpen(0), 0);
  EXPECT_EQ(tryOpen(1), 0);
  EXPECT_EQ(tryOpen(2), 1);
  // A shared writer in another process: its append shows here.
  ASSERT_TRUE(xb_Rlock());
  EXPECT_EQ(InChild([&] {
              xb_CloseAll();
              if (!xb_Use(path, "OTHER", 0, "XBFOX")) return 1;
              xb_SetLockTimeout(0);
              if (!xb_Go(1) || xb_Rlock()) return 2;  // our lock holds
              if (!xb_AppendBlank() || !xb_Replace("NAME", "Frank") || !xb_Commit()) return 3;
              xb_CloseAll();
              return 0;
            }),
            0);
  // The parent sees the child's committed append without reopening the table.
  EXPECT_EQ(xb_RecCount(), 5);
  xb_Unlock();
}

TEST_F(EngineTest, RecordLocksWaitForTheTimeOut) {
  MakePeople();
  xb_Close();
  const std::string path = Path("PEOPLE.DBF");
  int fds[2];
  // The pipe makes the parent wait until the child actually holds the lock before it tries.
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    xb_CloseAll();
    if (!xb_Use(path, "HOLDER", 0, "XBFOX") || !xb_Go(1) || !xb_Rlock()) ::_exit(1);
    if (::write(fds[1], "x", 1) != 1) ::_exit(2);
    ::usleep(300000);
    xb_Unlock();
    ::usleep(2000000);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ASSERT_NE(xb_Use(path, "P", 0, "XBFOX"), 0);
  ASSERT_TRUE(xb_Go(1));
  // With timeout 0, Rlock fails at once with kErrLocked.
  xb_SetLockTimeout(0);
  EXPECT_FALSE(xb_Rlock());
  EXPECT_EQ(xb_Error(), xb::kErrLocked);
  // With timeout 5, Rlock keeps retrying until the child lets go about 0.3 s later.
  xb_SetLockTimeout(5);
  EXPECT_TRUE(xb_Rlock());  // granted once the holder lets go
  xb_Unlock();
  xb_SetLockTimeout(1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(EngineTest, ReadOnlyOpenNeverWrites) {
  MakePeople();
  ASSERT_TRUE(xb_IndexTag("", "NAME", "NAME", 0, 0, ""));
  xb_Close();
  std::string dbf = ReadAll(Path("PEOPLE.DBF"));
  // Same edit as above: "carol" becomes "Zelda", so the stored tag no longer matches.
  dbf.replace(32 + 4 * 32 + 1 + 1, 5, "Zelda");  // make the index stale
  WriteAll(Path("PEOPLE.DBF"), dbf);
  const std::string cdx = ReadAll(Path("PEOPLE.CDX"));
  ASSERT_NE(xb_Use(Path("PEOPLE.DBF"), "P", 1, "XBFOX"), 0);
  xb_SetOrder(1);
  // The rebuilt order is raw bytes: Alice, Dave, Zelda, then lower-case bob. Afterwards both files
  // are byte-for-byte unchanged.
  EXPECT_EQ(Walk("NAME"), (Names{"Alice", "Dave", "Zelda", "bob"}));  // rebuilt in memory
  xb_Close();
  EXPECT_EQ(ReadAll(Path("PEOPLE.DBF")), dbf);
  EXPECT_EQ(ReadAll(Path("PEOPLE.CDX")), cdx);
}

TEST_F(EngineTest, DamagedTablesGiveAnErrorCode) {
  MakePeople();
  xb_Close();
  const std::string good = ReadAll(Path("PEOPLE.DBF"));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 20)},
      {"descriptors cut", good.substr(0, 70)},
      {"garbage", std::string(600, '\xA5')},
      {"header length huge", [&] { std::string b = good; b[8] = '\xff'; b[9] = '\xff'; return b; }()},
      {"field wider than record", [&] { std::string b = good; b[32 + 16] = '\xff'; return b; }()},
  };
  // Each damaged header makes Use return 0 and report kErrBadHeader.
  for (const Case& c : cases) {
    WriteAll(Path("BAD.DBF"), c.bytes);
    EXPECT_EQ(xb_Use(Path("BAD.DBF"), "BAD", 0, "XBFOX"), 0) << c.what;
    EXPECT_EQ(xb_Error(), c.bytes.size() < 33 ? xb::kErrBadHeader : xb::kErrBadHeader) << c.what;
  }
  // A huge record count in the header is bounded by the file's size; a
  // record cut short at the end is not read.
  std::string b = good;
  // Bytes 4..6 of the record count are set to a huge value. The two pop_backs remove the 0x1A byte
  // and the last byte of record 4, so only 3 whole records remain, and RecCount gives 3.
  b[4] = b[5] = b[6] = '\x7f';
  b.pop_back();
  b.pop_back();
  WriteAll(Path("BIG.DBF"), b);
  ASSERT_NE(xb_Use(Path("BIG.DBF"), "BIG", 1, "XBFOX"), 0);
  EXPECT_EQ(xb_RecCount(), 3);
  xb_Close();
  // Whole records after the counted ones, ending at the end-of-file byte,
  // are appends a crash left uncounted; a torn tail is not.
  b = good;
  // The header says 2, but 4 whole records follow, ending in 0x1A. A writable open counts 4 and
  // writes that count back to the header.
  b[4] = 2;
  WriteAll(Path("UNCOUNTED.DBF"), b);
  ASSERT_NE(xb_Use(Path("UNCOUNTED.DBF"), "U", 0, "XBFOX"), 0);
  EXPECT_EQ(xb_RecCount(), 4);
  xb_Close();
  EXPECT_EQ(static_cast<unsigned char>(ReadAll(Path("UNCOUNTED.DBF"))[4]), 4);
  // Without the final 0x1A the extra bytes are not taken as records, and the read-only open keeps
  // the count of 2.
  b.back() = 'x';
  WriteAll(Path("TORN.DBF"), b);
  ASSERT_NE(xb_Use(Path("TORN.DBF"), "T", 1, "XBFOX"), 0);
  EXPECT_EQ(xb_RecCount(), 2);
}

}  // namespace
}  // namespace qv::test
