// The print-to-fax printer end to end: a cupsd of the test's own (its
// configuration, spool and logs in a scratch folder, the project's backend in
// its backend folder), the queue added by scripts/install-printer, and jobs
// printed with lp by a user of their own, made for the test.  The fax lands
// in that user's SEND/ owned by that user, and the running program lists it.
//
// It needs root (cupsd, a user of its own, lp as that user) and is skipped
// without.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "../../common/childprocess.h"
#include "app/handover/printerdriver.h"
#include "app/mainscreen.h"
#include "../app_fixture.h"
#include "faxdoc/apffile.h"
#include "faxdoc/tiff/interchange.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Cell;
using qvtest::WaitFor;

// The test's user: one per test process, so that runs side by side keep
// apart.  Users of runs that were killed are removed at the next start.
const std::string& User() {
  static const std::string name = "qvpt" + std::to_string(::getpid());
  return name;
}

void RemoveStaleUsers() {
  while (const passwd* pw = ::getpwent()) {
    const std::string name = pw->pw_name;
    if (name.rfind("qvpt", 0) != 0 || name.size() < 5 || name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;
    const pid_t pid = std::atoi(name.c_str() + 4);
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::endpwent();
      std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
      ::setpwent();
    }
  }
  ::endpwent();
}

int Shell(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrintToFaxPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: its own cupsd, a user of its own, lp as that user";
    for (const char* tool : {"cupsd", "lpadmin", "lp", "useradd", "userdel", "setpriv"})
      if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " is missing";
    qvtest::App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_printer", &error);
    ASSERT_FALSE(home_.empty()) << error;
    dir_ = qvtest::FreshDir("qv_cupsd");
    fs::permissions(dir_, fs::perms(0755));
    // A user of the test's own, whose home is in the scratch folder.
    RemoveStaleUsers();
    fs::create_directories(dir_ / "user" / ".config" / "Quovaline");
    ASSERT_EQ(Shell(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin --home-dir ") +
                    (dir_ / "user").string() + " " + User()),
              0);
    userMade_ = true;
    const passwd* pw = ::getpwnam(User().c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    ASSERT_EQ(::chown((dir_ / "user").c_str(), uid_, gid_), 0);
    // The program's data home is the user's: its SEND/ belongs to the user
    // and QVPD.INI is in the user's configuration folder.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "user" / ".config").c_str(), 1);
    fs::permissions(home_, fs::perms(0755));
    ASSERT_EQ(::chown(qv::SendFolder().c_str(), uid_, gid_), 0);
    StartCupsd();
  }

  void TearDown() override {
    cupsd_.reset();
    if (userMade_) Shell("userdel " + User() + " >/dev/null 2>&1");
    if (!HasFailure()) {
      fs::remove_all(dir_);
      fs::remove_all(home_);
    }
  }

  void StartCupsd() {
    const fs::path bin = dir_ / "serverbin";
    for (const char* d : {"root", "spool/tmp", "cache", "state", "log", "serverbin/backend"})
      fs::create_directories(dir_ / d);
    for (const char* d : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
      fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, bin / d);
    // CUPS runs a backend that no one else may read as root.
    const char* built = std::getenv("QV_BIN_DIR");
    fs::copy_file(fs::path(built ? built : ".") / "qvcupsbackend", bin / "backend" / "quovaline");
    fs::permissions(bin / "backend" / "quovaline", fs::perms(0700));
    const std::string d = dir_.string();
    std::ofstream(dir_ / "root" / "cupsd.conf")
        << "LogLevel info\nListen " << d << "/cups.sock\nWebInterface No\nBrowsing No\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream(dir_ / "root" / "cups-files.conf")
        << "ServerRoot " << d << "/root\nRequestRoot " << d << "/spool\nTempDir " << d << "/spool/tmp\n"
        << "CacheDir " << d << "/cache\nStateDir " << d << "/state\nServerBin " << bin.string() << "\n"
        << "DataDir /usr/share/cups\nAccessLog " << d << "/log/access_log\nErrorLog " << d << "/log/error_log\n"
        << "PageLog " << d << "/log/page_log\nUser lp\nGroup lp\n"
        // The backend of the test build runs under the sanitizers.
        << "SetEnv LSAN_OPTIONS " << std::getenv("LSAN_OPTIONS") << "\n";
    cupsd_ = std::make_unique<qv::test::ChildProcess>(
        std::vector<std::string>{"cupsd", "-f", "-c", d + "/root/cupsd.conf", "-s", d + "/root/cups-files.conf"},
        dir_ / "log" / "cupsd.out");
    ::setenv("CUPS_SERVER", (dir_ / "cups.sock").c_str(), 1);
    for (int i = 0; i < 100 && Shell("lpstat -r >/dev/null 2>&1") != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Shell("lpstat -r >/dev/null 2>&1"), 0) << ReadText(dir_ / "log" / "cupsd.out");
  }

  // lp as the test's user; the job's number.
  int PrintAs(const std::string& user, const std::string& options, const fs::path& file) {
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw) return -1;
    const std::string out =
        qvtest::RunAndRead("setpriv --reuid=" + std::to_string(pw->pw_uid) + " --regid=" + std::to_string(pw->pw_gid) +
                           " --init-groups lp -d Quovaline " + options + " " + file.string());
    const size_t dash = out.find("Quovaline-");
    return dash == std::string::npos ? -1 : std::atoi(out.c_str() + dash + 10);
  }

  // Waits until CUPS has finished job `id`; the lines the log has on it.
  std::string WaitForJob(int id) {
    const std::string tag = "[Job " + std::to_string(id) + "]";
    std::string job;
    WaitFor(
        [&] {
          job.clear();
          std::istringstream log(ReadText(dir_ / "log" / "error_log"));
          for (std::string line; std::getline(log, line);)
            if (line.find(tag) != std::string::npos) job += line + "\n";
          return job.find("Job completed") != std::string::npos || job.find("Job canceled") != std::string::npos ||
                 job.find("Job aborted") != std::string::npos;
        },
        20000);
    return job;
  }

  fs::path home_, dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool userMade_ = false;
  std::unique_ptr<qv::test::ChildProcess> cupsd_;
};

void WriteTwoPagePdf(const fs::path& path) {
  QPdfWriter pdf(QString::fromStdString(path.string()));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  QPainter p(&pdf);
  p.setFont(QFont("Liberation Sans", 24));
  p.drawText(QPoint(600, 1000), "Printed to fax, page one");
  pdf.newPage();
  p.drawText(QPoint(600, 1000), "and page two");
}

TEST_F(PrintToFaxPrinter, JobsBecomeFaxesOfThePrintingUser) {
  const fs::path script = fs::path(std::getenv("QV_SOURCE_DIR")) / "scripts" / "install-printer";
  ASSERT_EQ(Shell(script.string() + " >" + (dir_ / "install.log").string() + " 2>&1"), 0)
      << ReadText(dir_ / "install.log");
  WriteTwoPagePdf(dir_ / "letter.pdf");
  fs::permissions(dir_ / "letter.pdf", fs::perms(0644));
  const fs::path send = qv::SendFolder();
  ASSERT_TRUE(qv::WritePrinterDriverHandOver(dir_ / "user" / ".config" / "Quovaline" / "QVPD.INI", send,
                                             "/usr/bin/quovaline"));

  // Printed before the program runs: the pair waits in SEND/.
  int job = PrintAs(User(), "-o fax-number=555-0100 -o \"fax-recipient='Ann Smith'\" -o \"fax-subject='Q3 report'\"",
                    dir_ / "letter.pdf");
  ASSERT_GT(job, 0);
  std::string log = WaitForJob(job);
  ASSERT_NE(log.find("Job completed"), std::string::npos) << log;
  ASSERT_TRUE(fs::exists(send / "PRN00000.qfd")) << log;
  EXPECT_EQ(ReadText(send / "PRN00000.qfd"), "555-0100\nAnn Smith\nQ3 report\n");
  for (const char* name : {"PRN00000.APF", "PRN00000.qfd"}) {
    struct stat st {};
    ASSERT_EQ(::stat((send / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_) << name;
    EXPECT_EQ(st.st_gid, gid_) << name;
  }
  std::vector<qv::TFaxPageImage> pages;
  ASSERT_EQ(qv::ReadApfPages((send / "PRN00000.APF").string(), 0, pages), 0);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& page : pages) {
    EXPECT_TRUE(page.HighRes);
    EXPECT_EQ(page.Height(), 2292u);
  }

  // The program lists it at its start, and a job printed while it runs
  // within a moment; without a subject the job's title is the subject.
  auto w = std::make_unique<qv::TMainScreen>();
  w->show();
  ASSERT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(Cell(w->FaxModel, 0, "RECIPIENT"), "Ann Smith");
  job = PrintAs(User(), "-o fax-number=555-0101 -t 'Title as subject'", dir_ / "letter.pdf");
  ASSERT_GT(job, 0);
  ASSERT_TRUE(WaitFor([&] { return w->FaxModel->rowCount() == 2; }, 20000)) << WaitForJob(job);
  std::set<QString> subjects{Cell(w->FaxModel, 0, "SUBJECT"), Cell(w->FaxModel, 1, "SUBJECT")};
  EXPECT_EQ(subjects, (std::set<QString>{"Q3 report", "Title as subject"}));

  // A user without a data home: the job fails with the reason in its log.
  job = PrintAs("nobody", "-o fax-number=1", dir_ / "letter.pdf");
  log = WaitForJob(job);
  EXPECT_NE(log.find("user nobody has no Quovaline data home"), std::string::npos) << log;
  EXPECT_NE(log.find("Job canceled"), std::string::npos) << log;
  // A QVPD.INI that names a folder of someone else is refused.
  ASSERT_TRUE(qv::WritePrinterDriverHandOver(dir_ / "user" / ".config" / "Quovaline" / "QVPD.INI", dir_ / "root",
                                             "/usr/bin/quovaline"));
  job = PrintAs(User(), "-o fax-number=2", dir_ / "letter.pdf");
  log = WaitForJob(job);
  EXPECT_NE(log.find("belongs to another user"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir_ / "root" / "PRN00000.APF"));
  EXPECT_EQ(w->FaxModel->rowCount(), 2);
  EXPECT_TRUE(w->close());

  ASSERT_EQ(Shell(script.string() + " --remove >/dev/null 2>&1"), 0);
  EXPECT_NE(Shell("lpstat -p Quovaline >/dev/null 2>&1"), 0);
}

}  // namespace
