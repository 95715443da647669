// Other xBase readers and writers against our files: Debian's python3-dbfread
// and python3-dbf read the tables we write, python3-dbf writes one we read,
// and the CDX reader of libdbd-xbase-perl lists and walks our tags.
#include <cstdio>

#include "tablefixture.h"
#include "tables/xberrors.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

// Runs a command and returns its output lines; the exit status must be 0.
Lines RunCommand(const std::string& command) {
  // Stderr is merged into the lines, so Python and Perl errors appear in failure output. A last
  // line without a newline is kept, and a nonzero pclose status is added as a line, so the
  // comparison fails.
  Lines lines;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"popen failed"};
  std::string line;
  int c;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  const int status = ::pclose(pipe);
  if (status != 0) lines.push_back("exit status " + std::to_string(status));
  return lines;
}

class InteropTest : public TableTest {
 protected:
  // A table with every field type, one deleted row, and enough rows for
  // multi-level index trees.
  void MakeSample(int extraRows) {
    // AGE is N(5,1), so values like 41.5 and -7 fit.
    MakeTable("SAMPLE.DBF", {"NAME,C,20,0", "AGE,N,5,1", "BORN,D,8,0", "OK,L,1,0"});
    const char* rows[][4] = {{"carol", "41.5", "19850315", "T"},
                             {"Alice", "30", "19960101", "F"},
                             {"gone", "1", "20000101", "T"},
                             {"bob", "-7", "", "T"}};
    // Record 3 ("gone") is deleted after all rows are appended, leaving one deleted row among
    // them.
    for (auto& r : rows) Add(r[0], r[1], r[2], r[3]);
    for (int i = 0; i < extraRows; ++i) {
      char name[32], born[16];
      // Multiplying by 7919 spreads the names so that insert order differs from key order. Days
      // stop at 28, so every generated date is valid.
      std::snprintf(name, sizeof name, "n%05d", (i * 7919) % 100000);
      std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + i % 60, 1 + i % 12, 1 + i % 28);
      Add(name, std::to_string(i % 1000), born, i % 3 ? "T" : "F");
    }
    ASSERT_TRUE(xb_Go(3));
    ASSERT_TRUE(xb_Delete());
  }
  void Add(const std::string& name, const std::string& age, const std::string& born, const std::string& ok) {
    ASSERT_TRUE(xb_AppendBlank());
    ASSERT_TRUE(xb_Replace("NAME", name));
    ASSERT_TRUE(xb_Replace("AGE", age));
    ASSERT_TRUE(xb_Replace("BORN", born));
    ASSERT_TRUE(xb_Replace("OK", ok));
  }
  // Our rows as name|age|born|ok, deleted ones left out.
  Lines OurRows() {
    // Goes by record number in natural order, ignoring any tag or filter. The output uses the same
    // layout as the Python script's lines.
    Lines out;
    for (int r = 1; r <= xb_RecCount(); ++r) {
      xb_Go(r);
      if (xb_Deleted()) continue;
      out.push_back(xb_GetTrimString("NAME") + "|" + xb_GetTrimString("AGE") + "|" + xb_GetTrimString("BORN") +
                    "|" + (xb_GetLogical("OK") ? "T" : "F"));
    }
    return out;
  }
  std::string Script(const std::string& name, const std::string& text) {
    WriteAll(Path(name), text);
    return Path(name);
  }
};

// The dbf branch skips deleted records itself. Floats print with one decimal, dates as YYYYMMDD,
// and None as an empty field.
constexpr const char* kPythonRows = R"(
import sys
def fmt(v):
    if v is None: return ''
    if isinstance(v, bool): return 'T' if v else 'F'
    if hasattr(v, 'strftime'): return v.strftime('%Y%m%d')
    if isinstance(v, float):
        return ('%.1f' % v)
    return str(v).rstrip()
which, path = sys.argv[1], sys.argv[2]
if which == 'dbfread':
    import dbfread
    for rec in dbfread.DBF(path):
        print('|'.join(fmt(v) for v in rec.values()))
else:
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    for rec in t:
        if dbf.is_deleted(rec): continue
        print('|'.join(fmt(rec[f]) for f in t.field_names))
    t.close()
)";

TEST_F(InteropTest, PythonReadersSeeOurRows) {
  MakeSample(50);
  Lines ours = OurRows();
  for (std::string& line : ours) {
    // Python prints the numbers of an N(5,1) field with one decimal.
    const size_t a = line.find('|'), b = line.find('|', a + 1);
    const double v = std::stod(line.substr(a + 1, b - a - 1));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    line.replace(a + 1, b - a - 1, buf);
  }
  xb_Close();
  const std::string script = Script("rows.py", kPythonRows);
  // Both Python readers must produce exactly our lines.
  for (const char* reader : {"dbfread", "dbf"}) {
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + script + " " + reader + " " + Path("SAMPLE.DBF")), ours) << reader;
  }
}

TEST_F(InteropTest, WeReadATableWrittenByPythonDbf) {
  // Python writes a db3 table with three rows and deletes the second (Ben).
  const std::string script = Script("write.py", R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'NAME C(20); AGE N(5,1); BORN D; OK L', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Ann', 12.5, datetime.date(2001, 2, 3), True))
t.append(('Ben', -3, None, False))
t.append(('Cy', 0, datetime.date(1999, 12, 31), None))
dbf.delete(t[1])
t.close()
)");
  // Any output at all, including an error or an exit status line, fails this check.
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + script + " " + Path("FROMPY.DBF")), Lines{});
  // The driver name is empty here, and the open is expected to succeed.
  ASSERT_NE(xb_Use(Path("FROMPY.DBF"), "FROMPY", 0, ""), 0) << xb_Error();
  EXPECT_EQ(xb_RecCount(), 3);
  // We read Cy's unset logical as F, but the dbf reader later prints it as empty, so the stored
  // byte is left as Python wrote it.
  EXPECT_EQ(OurRows(), (Lines{"Ann|12.5|20010203|T", "Cy|0.0|19991231|F"}));
  // And we can index and extend it.
  ASSERT_TRUE(xb_IndexTag("", "NAME", "UPPER(NAME)", 0, 1, ".not. deleted()"));
  ASSERT_TRUE(xb_AppendBlank());
  ASSERT_TRUE(xb_Replace("NAME", "Dee"));
  xb_Close();
  const std::string again = Script("rows.py", kPythonRows);
  // Dee was appended with only NAME set, so its AGE, BORN and OK print as empty.
  EXPECT_EQ(RunCommand("/usr/bin/python3 " + again + " dbf " + Path("FROMPY.DBF")),
            (Lines{"Ann|12.5|20010203|T", "Cy|0.0|19991231|", "Dee|||"}));
}

TEST_F(InteropTest, PerlCdxReaderWalksOurTags) {
  // 3000 extra rows give the tags multi-level trees.
  MakeSample(3000);
  struct TagCase {
    const char* name;
    const char* key;
    int descending;
    const char* condition;
  } tags[] = {{"NAME", "NAME", 0, ""},
              {"UNAME", "UPPER(NAME)", 1, ".not. deleted()"},
              {"BORN", "DTOS(BORN)+NAME", 1, ".not. deleted()"},
              {"AGE", "AGE", 0, ""},
              {"OK", "OK", 0, ".not. deleted()"}};
  for (const TagCase& t : tags) ASSERT_TRUE(xb_IndexTag("", t.name, t.key, 0, t.descending, t.condition));
  // Our orders, as record numbers; stored (ascending) order for descending tags.
  Lines expected{"TAGS AGE BORN NAME OK UNAME"};
  // Orders follow creation order, matching tags[]. Descending tags are reversed because the Perl
  // reader returns entries in stored ascending order.
  for (int order = 1; order <= xb_TagCount(); ++order) {
    xb_SetOrder(order);
    Lines recnos;
    for (xb_GoTop(); !xb_Eof(); xb_Skip(1)) recnos.push_back(std::to_string(xb_RecNo()));
    if (tags[order - 1].descending) recnos = Lines(recnos.rbegin(), recnos.rend());
    // The counts differ by tag: tags with the .not. deleted() condition leave out the deleted
    // record 3.
    expected.push_back(std::string("TAG ") + tags[order - 1].name + " " + std::to_string(recnos.size()));
    expected.insert(expected.end(), recnos.begin(), recnos.end());
  }
  xb_Close();
  const std::string script = Script("walk.pl", R"(
use strict;
use XBase::Index;
my $file = shift;
my $top = XBase::Index->new($file, type => 'C') or die XBase::Index->errstr;
my @tags = sort $top->tags;
print "TAGS @tags\n";
for my $tag (@ARGV) {
  my $type = $tag eq 'AGE' ? 'N' : 'C';
  my $idx = XBase::Index->new($file, tag => $tag, type => $type) or die XBase::Index->errstr;
  $idx->prepare_select;
  my @recnos;
  while (my ($key, $recno) = $idx->fetch) { push @recnos, $recno; }
  print "TAG $tag ", scalar(@recnos), "\n";
  print "$_\n" for @recnos;
}
)");
  // Tag names are passed in creation order, so the output lines line up with expected.
  const Lines got = RunCommand("/usr/bin/perl " + script + " " + Path("SAMPLE.CDX") + " NAME UNAME BORN AGE OK");
  // The size check comes first and shows the last output line, which holds an error or exit status
  // when the script fails.
  ASSERT_EQ(got.size(), expected.size()) << (got.empty() ? "" : got.back());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
  // Keys come back as we wrote them: the first name in NAME order.
  const std::string keys = Script("keys.pl", R"(
use XBase::Index;
my $idx = XBase::Index->new(shift, tag => 'NAME', type => 'C');
$idx->prepare_select;
my ($k1) = $idx->fetch; my ($k2) = $idx->fetch;
print "$k1\n$k2\n";
$idx = XBase::Index->new($ARGV[0], tag => 'AGE', type => 'N');
$idx->prepare_select;
my ($n) = $idx->fetch;
print "$n\n";
)");
  EXPECT_EQ(RunCommand("/usr/bin/perl " + keys + " " + Path("SAMPLE.CDX") + " " + Path("SAMPLE.CDX")),
            (Lines{"Alice", "bob", "-7"}));
}

}  // namespace
}  // namespace qv::test
