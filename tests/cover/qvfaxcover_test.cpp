// qvfax cover: a cover sheet from a default template in the data home, with
// the sender's details from QV.INI where no option gives them, read back by
// an OCR engine; bad input ends with a message and a failure status.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "cover_fixture.h"
#include "cover/defaultcovers.h"
#include "faxdoc/qt/faxbitmap.h"
#include "faxdoc/unpacker.h"
#include "ocr.h"
#include "platform/paths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  bool crashed = false;
  QString out, err;
};

// qvfax is built beside the test program.
ToolRun Qvfax(const QStringList& args) {
  const char* binDir = std::getenv("QV_BIN_DIR");
  const fs::path dir = binDir ? fs::path(binDir) : fs::read_symlink("/proc/self/exe").parent_path();
  QProcess p;
  p.start(QString::fromStdString((dir / "qvfax").string()), args);
  ToolRun r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    r.crashed = true;
  }
  r.crashed = r.crashed || p.exitStatus() != QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

class QvfaxCover : public test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    if (HasFatalFailure()) return;
    QString error;
    ASSERT_GT(InstallDefaultCoverTemplates(home_ / "Covers", &error), 0) << error.toStdString();
    std::ofstream(home_ / "QV.INI") << "[User]\r\nName=Daniel Okafor\r\nCompany=Brightwater Logistics\r\n"
                                       "Fax=555 0199 3210\r\nVoice=555 0199 3200\r\n";
  }
  QString Path(const std::string& name) const { return QString::fromStdString((home_ / name).string()); }
};

TEST_F(QvfaxCover, DrawsAOnePageFineCoverFromADefaultTemplate) {
  ASSERT_FALSE(test::TesseractPath().isEmpty()) << "tesseract-ocr is not installed (scripts/setup installs it)";
  std::ofstream(home_ / "message.txt") << "Please find the signed contract attached.\r\nRegards\r\n";
  // The template by name only, in another letter case and without ".fct";
  // the company given here wins over QV.INI's, the sender's name comes from it.
  const ToolRun r = Qvfax({"cover", "FORMAL", Path("out.apf"), "--home", Path(""), "--recipient", "Margaret Holloway",
                       "--fax", "555 0142 7788", "--subject", "Quarterly inventory report", "--message-file",
                       Path("message.txt"), "--company", "Harbour Freight Services", "--date", "March 3, 2025",
                       "--urgent", "--please-reply"});
  ASSERT_FALSE(r.crashed);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("1 page(s) written to"))) << r.out.toStdString();
  TQvFaxUnpacker unpacker;
  unpacker.SetInFileName((home_ / "out.apf").string());
  ASSERT_EQ(unpacker.GetPageCount(), 1u);
  EXPECT_TRUE(unpacker.PageIsHighRes());
  const QImage page = UnpackPageToQImage(unpacker, 1);
  EXPECT_EQ(page.height(), 2156);
  const QString read = test::OcrText(page, dir_.path());
  for (const char* expected : {"Margaret Holloway", "555 0142 7788", "Quarterly inventory report",
                               "Please find the signed contract attached.", "Daniel Okafor",
                               "Harbour Freight Services", "March 3, 2025"})
    EXPECT_TRUE(read.contains(QString::fromLatin1(expected))) << expected << " not in: " << read.toStdString();
  EXPECT_FALSE(read.contains(QStringLiteral("Brightwater")));
}

TEST_F(QvfaxCover, BadInputEndsWithAMessageAndNoFile) {
  std::ofstream(home_ / "Covers" / "broken.fct", std::ios::binary) << "\x01\x02";
  const QString out = Path("out.apf");
  struct Case {
    const char* name;
    QStringList args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"missing template", {"nosuch", out}, 1, "no cover template nosuch.fct"},
      {"damaged template", {"broken", out}, 1, "damaged"},
      {"unreadable message file", {"qv0001", out, "--message-file", Path("gone.txt")}, 1, "cannot read"},
      {"unknown option", {"qv0001", out, "--colour", "red"}, 2, "unknown option '--colour'"},
      {"message given twice", {"qv0001", out, "--message", "a", "--message-file", Path("QV.INI")}, 2, "usage"},
      {"option without its value", {"qv0001", out, "--recipient"}, 2, "usage"},
      {"output folder missing", {"qv0001", Path("no/such/out.apf")}, 1, "no/such/out.apf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = Qvfax(QStringList{"cover", "--home", Path("")} + c.args);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(home_ / "out.apf"));
    EXPECT_FALSE(fs::exists(home_ / "no"));
  }
  // The verb is listed with its options.
  const ToolRun help = Qvfax({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("qvfax cover TEMPLATE OUT.APF"))) << help.out.toStdString();
}

}  // namespace
}  // namespace qv
