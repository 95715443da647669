// The print-to-fax hand-over without a window: the descriptor writer against
// the reader the main window imports with, the check of the folder a
// QVPD.INI names, a print job's fax options, and documents into one fax.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/handover/joboptions.h"
#include "app/handover/printerdriver.h"
#include "app/handover/submit.h"
#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/pdf/pdfrender.h"
#include "faxdoc/tiff/interchange.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class PrintToFax : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_handover_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "SEND");
    fs::permissions(dir_ / "SEND", fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Send() const { return dir_ / "SEND"; }
  std::set<std::string> Listing(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

int FakePages(const std::string& path) {
  std::ofstream(path) << "pages";
  return 0;
}

TEST_F(PrintToFax, WrittenPairsAreFoundAsWritten) {
  fs::path apf;
  ASSERT_EQ(WriteDriverFax(Send(), FakePages, "555-0100", "Ann\r\nSmith", "\tReport  ", &apf), 0);
  EXPECT_EQ(apf, Send() / "PRN00000.APF");
  // Names a fax or a descriptor has in any case are passed over.
  std::ofstream(Send() / "prn00001.apf") << "x";
  std::ofstream(Send() / "PRN00002.QFD") << "orphan\n";
  ASSERT_EQ(WriteDriverFax(Send(), FakePages, "2", "", "", &apf), 0);
  EXPECT_EQ(apf, Send() / "PRN00003.APF");
  const auto found = FindDriverFaxes(Send(), 0);
  ASSERT_EQ(found.size(), 2u);  // the orphan has no APF file
  EXPECT_EQ(found[0].faxFile, "PRN00000.APF");
  EXPECT_EQ(found[0].phone, "555-0100");
  EXPECT_EQ(found[0].recipient, "Ann  Smith");  // a line end in a field would shift the lines after it
  EXPECT_EQ(found[0].subject, "Report");
  EXPECT_EQ(found[1].faxFile, "PRN00003.APF");
  EXPECT_EQ(found[1].recipient, "");
  EXPECT_EQ(std::string(DescriptorLine(std::string(5000, 'x'))).size(), 1024u);

  // A failure of the pages leaves nothing behind, not even the reservation.
  const std::set<std::string> before = Listing(Send());
  const auto failing = [](const std::string& path) {
    std::ofstream(path) << "half a page";
    return -ecDocumentDamaged;
  };
  EXPECT_EQ(WriteDriverFax(Send(), failing, "1", "2", "3", &apf), -ecDocumentDamaged);
  EXPECT_EQ(Listing(Send()), before);
  // A folder that cannot be written.
  EXPECT_LT(WriteDriverFax(dir_ / "missing", FakePages, "1", "2", "3", &apf), 0);
}

TEST_F(PrintToFax, SendFolderMustBeTheUsersOwn) {
  const uid_t me = ::getuid();
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms(0777));
  fs::create_directory_symlink(Send(), dir_ / "link");
  fs::path real;
  EXPECT_EQ(CheckSendFolder(dir_ / "link", me, &real), "");
  EXPECT_EQ(real, fs::canonical(Send()));
  struct Case {
    fs::path folder;
    uid_t uid;
    const char* says;
  };
  const Case cases[] = {
      {"SEND", me, "is not a full path"},
      {dir_ / "missing", me, "does not exist"},
      {dir_ / "file", me, "is not a folder"},
      {dir_ / "shared", me, "may be written by other users"},
      {Send(), me + 1, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_NE(CheckSendFolder(c.folder, c.uid, &real).find(c.says), std::string::npos);
  }
  // The hand-over file names the folder.
  const fs::path ini = dir_ / "QVPD.INI";
  ASSERT_TRUE(WritePrinterDriverHandOver(ini, Send(), "/usr/bin/quovaline"));
  EXPECT_EQ(ReadPrinterDriverSendFolder(ini), Send().string() + "/");
  EXPECT_EQ(ReadPrinterDriverSendFolder(dir_ / "none.ini"), fs::path());
}

TEST_F(PrintToFax, JobOptions) {
  struct Case {
    const char* options;
    const char* title;
    FaxJobOptions want;
  };
  const Case cases[] = {
      {"fax-number=555-0100 fax-recipient='Ann Smith' fax-subject=\"Q3 report\" job-uuid=urn:uuid:1",
       "doc.pdf", {"555-0100", "Ann Smith", "Q3 report"}},
      {"fax-number=555\\ 0101 copies=2", "Letter to the bank", {"555 0101", "", "Letter to the bank"}},
      {"fax-subject= fax-recipient=Bob", "Untitled", {"", "Bob", "Untitled"}},
      {"", "", {"", "", ""}},
      {"fax-recipient='never closed", "t", {"", "never closed", "t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const FaxJobOptions got = ParseFaxJobOptions(c.options, c.title);
    EXPECT_EQ(got.phone, c.want.phone);
    EXPECT_EQ(got.recipient, c.want.recipient);
    EXPECT_EQ(got.subject, c.want.subject);
  }
}

TEST_F(PrintToFax, DocumentsBecomeOneFineFax) {
  InstallPdfRenderer();
  std::ofstream(dir_ / "a.txt") << "page one\r\n\fpage two\r\n";
  std::ofstream(dir_ / "b.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                  "/Helvetica findfont 30 scalefont setfont 72 700 moveto (PostScript) show showpage\n";
  // A fax file already made is taken with its pages.
  std::string failed;
  ASSERT_EQ(ConvertDocuments({(dir_ / "a.txt").string()}, (dir_ / "a.apf").string(), &failed), 0);
  ASSERT_EQ(ConvertDocuments({(dir_ / "a.txt").string(), (dir_ / "b.ps").string(), (dir_ / "a.apf").string()},
                             (Send() / "all.apf").string(), &failed),
            0);
  std::vector<TFaxPageImage> pages;
  ASSERT_EQ(ReadApfPages((Send() / "all.apf").string(), 0, pages), 0);
  ASSERT_EQ(pages.size(), 5u);
  for (const TFaxPageImage& p : pages) EXPECT_TRUE(p.HighRes);
  EXPECT_EQ(pages[2].Height(), 2156u);  // Letter, 11 inches at 196 lines per inch
  EXPECT_EQ(Listing(Send()), std::set<std::string>{"all.apf"}) << "no scratch folder left";

  // The file at fault is named; no output appears.
  std::ofstream(dir_ / "bad.pdf") << "%PDF-1.4\n" << std::string(500, '\x80');
  std::string cut = [&] {
    std::ifstream in(dir_ / "a.apf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::ofstream(dir_ / "cut.apf", std::ios::binary) << cut.substr(0, cut.size() - 30);
  for (const char* bad : {"bad.pdf", "cut.apf"}) {
    SCOPED_TRACE(bad);
    failed.clear();
    EXPECT_LT(ConvertDocuments({(dir_ / "a.txt").string(), (dir_ / bad).string()}, (Send() / "x.apf").string(),
                               &failed),
              0);
    EXPECT_EQ(failed, (dir_ / bad).string());
    EXPECT_EQ(Listing(Send()), std::set<std::string>{"all.apf"});
  }
}

}  // namespace
}  // namespace qv
