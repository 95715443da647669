// qvfax run as a program, the way a user meets it: every verb given damaged
// files answers with an error code and its text and a non-zero exit status,
// never with an abort, a sanitizer report or a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../common/childprocess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class Qvfax : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv_qvfax_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home" / "SEND");
    // The hand-over file that names the SEND folder qvfax submit drops into.
    fs::create_directories(dir_ / "cfg" / "Quovaline");
    std::ofstream(dir_ / "cfg" / "Quovaline" / "QVPD.INI")
        << "[Location]\nQVOutPath=" << (dir_ / "home" / "SEND").string() << "/\n";
    ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  }
  std::vector<std::string> SendListing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "home" / "SEND")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  struct Run {
    int Status;
    std::string Out;
  };
  // qvfax ARGS with a time limit; Status is 128 + the signal when it died of
  // one, -1 when it had to be killed.
  Run RunQvfax(const std::vector<std::string>& args, int seconds = 60) {
    const char* bin = std::getenv("QV_BIN_DIR");
    std::vector<std::string> argv = {std::string(bin ? bin : ".") + "/qvfax"};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path log = dir_ / "qvfax.log";
    test::ChildProcess child(argv, log);
    Run r{child.Wait(std::chrono::seconds(seconds)), {}};
    std::ifstream in(log);
    r.Out.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Damaged inputs: random bytes, an empty file, an APF cut in the middle of
  // its first page, one whose page header claims more data than the file
  // holds, and a PDF header followed by noise.
  std::vector<std::string> MakeDamagedFiles(const std::string& goodApf) {
    std::mt19937 rng(25);
    std::string noise(5000, '\0');
    for (char& c : noise) c = char(rng());
    Write("random.bin", noise);
    Write("empty.apf", "");
    Write("cut.apf", goodApf.substr(0, 64 + 16 + (goodApf.size() - 80) / 2));
    std::string huge = goodApf;
    for (int i = 0; i < 4; ++i) huge[64 + i] = char(0xFF);  // the first page's data length
    Write("huge.apf", huge);
    Write("damaged.pdf", "%PDF-1.4\n" + noise.substr(0, 2000));
    return {"random.bin", "empty.apf", "cut.apf", "huge.apf", "damaged.pdf"};
  }

  fs::path dir_;
};

TEST_F(Qvfax, EveryVerbAnswersDamagedFilesWithAnErrorCode) {
  Write("letter.txt", "Dear reader,\r\nthis is page one.\r\n\fand page two\r\n");
  ASSERT_EQ(RunQvfax({"convert", Path("letter.txt"), Path("good.apf")}).Status, 0);
  const std::string good = Read("good.apf");
  ASSERT_GT(good.size(), 200u);
  const auto damaged = MakeDamagedFiles(good);

  // {F} is the damaged file, {O} an output that must not appear.
  struct Case {
    std::vector<std::string> args;
    bool mayConvert;  // text readers take any bytes as text
  };
  const std::vector<Case> cases = {
      {{"info", "{F}"}, false},
      {{"export", "{F}", "--tiff", "{O}"}, false},
      {{"export", "{F}", "--pbm", "{O}"}, false},
      {{"export", "{F}", "--pdf", "{O}"}, false},
      {{"export", "{F}", "--tiff", "{O}", "--page", "2"}, false},
      {{"import", "{F}", "{O}"}, false},
      {{"join", "{O}", Path("good.apf"), "{F}"}, false},
      {{"unpack", "{F}", "--page", "2", "--bmp", "{O}"}, false},
      {{"unpack", "{F}", "--page", "2", "--pcx", "{O}"}, false},
      {{"unpack", "{F}", "--page", "2", "--dcx", "{O}"}, false},
      {{"print", "{F}", "--pdf", "{O}"}, false},
      {{"convert", "{F}", "{O}", "--type", "tiff"}, false},
      {{"convert", "{F}", "{O}", "--type", "pcx"}, false},
      {{"convert", "{F}", "{O}", "--type", "dcx"}, false},
      {{"convert", "{F}", "{O}", "--type", "bmp", "--fine"}, false},
      {{"convert", "{F}", "{O}", "--type", "pdf", "--fine"}, false},
      {{"convert", "{F}", "{O}", "--type", "ps"}, false},
      {{"convert", "{F}", "{O}", "--type", "text"}, true},
      {{"convert", "{F}", "{O}", "--type", "textex"}, true},
      {{"send", "--port", Path("no-such-device"), "--class", "1", "--number", "1", "{F}"}, false},
      {{"receive", "--port", "{F}", "--class", "1", "--dir", Path("rx"), "--one"}, false},
      {{"submit", "{F}", "--number", "1"}, true},
      {{"submit", Path("letter.txt"), "{F}"}, true},
  };
  // "qvfax: WHAT: TEXT (error N)", or a fax call's "failed CODE TEXT" and
  // the port's "-N ie_..." line.
  const auto failure = ::testing::ContainsRegex(R"(qvfax: .*(\(error [0-9]+\)|failed -?[0-9]+ |-[0-9]+ ie_))");
  for (const std::string& file : damaged) {
    for (const Case& c : cases) {
      std::vector<std::string> args;
      std::string shown;
      for (std::string a : c.args) {
        if (a == "{F}") a = Path(file);
        if (a == "{O}") a = Path("out.x");
        args.push_back(a);
        shown += " " + a;
      }
      SCOPED_TRACE("qvfax" + shown);
      fs::remove(Path("out.x"));
      for (const std::string& name : SendListing()) fs::remove_all(dir_ / "home" / "SEND" / name);
      const Run r = RunQvfax(args);
      if (c.mayConvert && r.Status == 0) continue;
      EXPECT_TRUE(SendListing().empty()) << "a failed submit leaves nothing in SEND/";
      EXPECT_EQ(r.Status, 1) << r.Out;
      EXPECT_THAT(r.Out, failure);
      EXPECT_EQ(r.Out.find("terminate called"), std::string::npos) << r.Out;
      EXPECT_EQ(r.Out.find("Sanitizer"), std::string::npos) << r.Out;
      EXPECT_FALSE(fs::exists(Path("out.x")));
    }
  }
}

// qvfax submit: the files become one fine fax with its descriptor in the
// SEND folder the hand-over file names; without that file, or with one that
// names a folder of another user, nothing is written.
TEST_F(Qvfax, SubmitDropsOnePairIntoTheSendFolder) {
  Write("letter.txt", "Dear reader,\r\n\fsecond page\r\n");
  Write("chart.ps", "%!PS\n<< /PageSize [595 842] >> setpagedevice\n0 0 moveto 595 842 lineto stroke showpage\n");
  Run r = RunQvfax({"submit", Path("letter.txt"), Path("chart.ps"), "--number", "555-0100", "--recipient",
                    "Ann Smith", "--subject", "Two files"});
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(SendListing(), (std::vector<std::string>{"PRN00000.APF", "PRN00000.qfd"}));
  EXPECT_EQ(Read("home/SEND/PRN00000.qfd"), "555-0100\nAnn Smith\nTwo files\n");
  r = RunQvfax({"info", Path("home/SEND/PRN00000.APF")});
  EXPECT_NE(r.Out.find("Pages: 3\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Page 3: fine, 1728 pixels, line records"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2292 lines"), std::string::npos) << r.Out;
  // Without a subject the first file's name is the subject.
  ASSERT_EQ(RunQvfax({"submit", Path("letter.txt")}).Status, 0);
  EXPECT_EQ(Read("home/SEND/PRN00001.qfd"), "\n\nletter.txt\n");

  fs::remove_all(dir_ / "home" / "SEND");
  fs::create_directories(dir_ / "home" / "SEND");
  fs::remove(dir_ / "cfg" / "Quovaline" / "QVPD.INI");
  r = RunQvfax({"submit", Path("letter.txt")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("start Quovaline once"), std::string::npos) << r.Out;
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms(0777));
  std::ofstream(dir_ / "cfg" / "Quovaline" / "QVPD.INI") << "[Location]\nQVOutPath=" << Path("shared") << "\n";
  r = RunQvfax({"submit", Path("letter.txt")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("may be written by other users"), std::string::npos) << r.Out;
  EXPECT_TRUE(SendListing().empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "shared"));
}

}  // namespace
}  // namespace qv
