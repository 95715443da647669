// Unique fax file names, fax file copies, the date-and-time caption text, and
// the program's single-instance start as a real process.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

#include "app/logs/faxfiles.h"
#include "../app_fixture.h"
#include "platform/formats.h"
#include "platform/paths.h"
#include "tables/faxtables.h"
#include "tables/xbenv.h"

namespace fs = std::filesystem;
using qvtest::FreshDir;

namespace {

void Touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p, std::ios::binary) << content; }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FaxFiles, UniqueNames) {
  struct Case {
    std::vector<std::string> present;
    std::string prefix;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "FAX", "FAX00000.APF"},
      {{"FAX00000.APF", "FAX00001.APF"}, "FAX", "FAX00002.APF"},
      {{"FAX00000.APF", "FAX00002.APF"}, "FAX", "FAX00001.APF"},  // the first free one
      {{"fax00000.apf"}, "FAX", "FAX00001.APF"},                  // other spelling, same file to the program
      {{"FAX00000.APF", "COV00000.fcd"}, "COV", "COV00000.APF"},
      {{"FWD00000.APF"}, "FWD", "FWD00001.APF"},
  };
  for (const Case& c : cases) {
    const fs::path dir = FreshDir("qv_unique");
    for (const auto& f : c.present) Touch(dir / f);
    EXPECT_EQ(qv::MakeUniqueFaxNameIn(dir, c.prefix), dir / c.expected) << c.expected;
    fs::remove_all(dir);
  }
  // SEND/ for documents, the data home for temporary copies.
  const fs::path home = FreshDir("qv_unique_home");
  std::string error;
  ASSERT_TRUE(qv::CreateDataHome(home, &error));
  qv::SetDataHome(home);
  Touch(qv::SendFolder() / "FAX00000.APF");
  EXPECT_EQ(qv::MakeUniqueFaxName("FAX"), qv::SendFolder() / "FAX00001.APF");
  EXPECT_EQ(qv::MakeUniqueTempFaxName("FAX"), home / "FAX00000.APF");
  fs::remove_all(home);
}

TEST(FaxFiles, NoNameWhenAllHundredThousandAreTaken) {
  const fs::path dir = FreshDir("qv_full");
  for (int i = 0; i <= qv::kMaxFaxNameCounter; ++i) Touch(dir / qv::FormatNumber("COV%5.5d.APF", i), "");
  EXPECT_TRUE(qv::MakeUniqueFaxNameIn(dir, "COV").empty()) << "never an existing file, never six digits";
  EXPECT_EQ(qv::MakeUniqueFaxNameIn(dir, "FAX"), dir / "FAX00000.APF");
  // A folder that cannot be listed gives no name rather than a guess.
  EXPECT_TRUE(qv::MakeUniqueFaxNameIn(dir / "missing", "FAX").empty());
  fs::remove_all(dir);
}

TEST(FaxFiles, CopyFaxFile) {
  const fs::path dir = FreshDir("qv_copy");
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);  // more than two blocks, with zero bytes
  Touch(dir / "A.APF", content);
  EXPECT_TRUE(qv::CopyFaxFile(dir / "A.APF", dir / "B.APF"));
  EXPECT_EQ(Slurp(dir / "B.APF"), content);
  // Onto itself, under the same or another spelling of the path: refused, untouched.
  EXPECT_FALSE(qv::CopyFaxFile(dir / "A.APF", dir / "A.APF"));
  EXPECT_FALSE(qv::CopyFaxFile(dir / "A.APF", dir / "." / "A.APF"));
  EXPECT_EQ(Slurp(dir / "A.APF"), content);
  EXPECT_FALSE(qv::CopyFaxFile(dir / "MISSING.APF", dir / "C.APF"));
  EXPECT_FALSE(qv::CopyFaxFile(dir / "A.APF", dir / "nofolder" / "C.APF"));
  // A source that fails while it is read (here a folder: open works, read
  // does not) is no copy: the existing target stays and no part is left.
  fs::create_directories(dir / "FOLDER.APF");
  EXPECT_FALSE(qv::CopyFaxFile(dir / "FOLDER.APF", dir / "B.APF"));
  EXPECT_EQ(Slurp(dir / "B.APF"), content);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  fs::remove_all(dir);
}

TEST(FaxFiles, DatetimeAsString) {
  const fs::path home = FreshDir("qv_dt");
  std::string error;
  ASSERT_TRUE(qv::CreateDataHome(home, &error));
  qv::SetDataHome(home);
  qv::TXbTable out;
  qv::TXbCompanion outXb;
  ASSERT_TRUE(qv::OpenOutgoingLog(out, outXb, ""));
  const qv::DateTime today = qv::LocalNow();
  const std::string day = qv::FormatDateTime(qv::ShortDateFormat(), today);
  struct Case {
    std::optional<qv::DateTime> date;
    const char* time;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "10:00", "not sent"},
      {qv::DateTime{2001, 1, 1}, "10:00", "not sent"},  // more than 2000 days ago
      {today, "09:05", day + " at 09:05"},
      {today, "9:5", day + " at 09:05"},
      {today, "xx", day + " at ???"},
      {today, "25:00", day + " at ???"},
  };
  for (const Case& c : cases) {
    out.Append();
    out.SetAsDate("DATESENT", c.date);
    out.SetAsString("TIMESENT", c.time);
    ASSERT_EQ(out.Post(), 0);
    EXPECT_EQ(qv::GetDatetimeAsString(out, true), c.expected) << c.time;
  }
  qv::TXbTable rec;
  qv::TXbCompanion recXb;
  ASSERT_TRUE(qv::OpenReceivedLog(rec, recXb));
  rec.Append();
  rec.SetAsDate("DATEREC", today);
  rec.SetAsString("TIMEREC", "noon");
  ASSERT_EQ(rec.Post(), 0);
  EXPECT_EQ(qv::GetDatetimeAsString(rec, false), day + " at noon") << "the raw text when it is no time";
  rec.Edit();
  rec.SetAsString("TIMEREC", "23:59");
  ASSERT_EQ(rec.Post(), 0);
  EXPECT_EQ(qv::GetDatetimeAsString(rec, false), day + " at 23:59");
  out.Close();
  rec.Close();
  fs::remove_all(home);
}

TEST(Program, SecondStartEndsBeforeShowingAWindow) {
  const fs::path home = FreshDir("qv_twice");
  const char* bin = std::getenv("QV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const QString program = QString::fromStdString((fs::path(bin) / "quovaline").string());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "cfg").string()));
  const QStringList args{"--home", QString::fromStdString(home.string())};
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, args);
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first instance has been through its first activation once it wrote the hand-over file.
  const fs::path handOver = home / "cfg" / "Quovaline" / "QVPD.INI";
  ASSERT_TRUE(qvtest::WaitFor([&] { return fs::exists(handOver) || first.state() == QProcess::NotRunning; }, 30000));
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  // A second start must not make tables or windows of its own: it would write
  // QVPD.INI again after its first activation.
  fs::remove(handOver);
  second.start(program, args);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(fs::exists(handOver));
  EXPECT_EQ(first.state(), QProcess::Running);
  // SIGTERM (logout, a service manager) closes the program as Exit does:
  // settings and the grid layout saved, the lock released.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(fs::exists(home / "Out.gco"));
  EXPECT_NE(qvtest::RunAndRead("cat " + (home / "QV.INI").string()).find("[Version]"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "quovaline.lock"));
  fs::remove_all(home);
}
