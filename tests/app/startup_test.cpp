#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <sys/wait.h>

#include "app/placement/placement.h"
#include "app_fixture.h"
#include "app/handover/printerdriver.h"
#include "platform/inifile.h"
#include "platform/qt/singleinstance.h"

namespace fs = std::filesystem;

using qvtest::App;
using qvtest::FreshDir;

TEST(Placement, SectionNameAndRestoredRectangle) {
  EXPECT_EQ(qv::PlacementSection("TMainScreen", 96), "TMainScreen_Placement");
  EXPECT_EQ(qv::PlacementSection("TMainScreen", 120), "TMainScreen_Placement120");
  // Wider than the screen: shifted left by the excess, right edge at the screen's.
  EXPECT_EQ(qv::PlacementToRestore(500, 10, 1400, 300, 1024, 768), QRect(QPoint(124, 10), QPoint(1023, 299)));
  EXPECT_EQ(qv::PlacementToRestore(10, 600, 300, 900, 1024, 768), QRect(QPoint(10, 468), QPoint(299, 767)));
  EXPECT_FALSE(qv::PlacementToRestore(10, 10, 300, 0, 1024, 768)) << "Bottom 0 means centre";
}

TEST(Placement, SaveThenRestoreKeepsOtherSections) {
  App();
  const fs::path ini = FreshDir("qv_place") / "QV.INI";
  std::ofstream(ini) << "[Modem]\nComPort=2\n";
  QWidget form;
  form.setGeometry(40, 50, 300, 200);
  qv::SavePlacement(&form, ini);
  qv::IniFile saved(ini);
  EXPECT_EQ(saved.ReadInteger("Modem", "ComPort", 0), 2);
  const std::string section = qv::PlacementSection("QWidget", 96).toStdString();
  EXPECT_EQ(saved.ReadInteger(section, "Right", 0), 340);
  EXPECT_EQ(saved.ReadInteger(section, "Bottom", 0), 250);
  QWidget other;
  other.setGeometry(0, 0, 10, 10);
  qv::RestorePlacement(&other, ini);
  EXPECT_EQ(other.geometry(), QRect(40, 50, 300, 200));
}

TEST(PrinterDriver, FindsPairsAndWritesHandOver) {
  const fs::path send = FreshDir("qv_send");
  std::ofstream(send / "FAX00001.APF") << "x";
  std::ofstream(send / "FAX00001.qfd") << "555-1234\r\nAnn Smith\r\nQuarterly report\r\n";
  std::ofstream(send / "print2.apf") << "x";
  std::ofstream(send / "PRINT2.QFD") << "555-9\n";  // fewer than three lines
  std::ofstream(send / "ORPHAN.qfd") << "1\n2\n3\n";  // no APF beside it
  // A short descriptor written just now may still be being written: left for later.
  ASSERT_EQ(qv::FindDriverFaxes(send).size(), 1u);
  const auto found = qv::FindDriverFaxes(send, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].faxFile, "FAX00001.APF");
  EXPECT_EQ(found[0].phone, "555-1234");
  EXPECT_EQ(found[0].recipient, "Ann Smith");
  EXPECT_EQ(found[0].subject, "Quarterly report");
  EXPECT_EQ(found[1].faxFile, "print2.apf");
  EXPECT_EQ(found[1].phone, "555-9");
  EXPECT_EQ(found[1].recipient, "");
  EXPECT_TRUE(fs::exists(send / "ORPHAN.qfd"));

  const fs::path ini = FreshDir("qv_cfg") / "sub" / "QVPD.INI";
  ASSERT_TRUE(qv::WritePrinterDriverHandOver(ini, send, "/usr/bin/quovaline"));
  qv::IniFile handOver(ini);
  EXPECT_EQ(handOver.ReadString("Location", "QVOutPath", ""), send.string() + "/");
  EXPECT_EQ(handOver.ReadString("Location", "QVExecutable", ""), "/usr/bin/quovaline");
}

TEST(SingleInstance, SecondClaimAsksTheFirstToShow) {
  QApplication& app = App();
  const fs::path home = FreshDir("qv_single");
  qv::SingleInstance first(QString::fromStdString(home.string()));
  using Result = qv::SingleInstance::ClaimResult;
  ASSERT_EQ(first.Claim(), Result::kClaimed);
  bool shown = false;
  first.SetShowHandler([&] {
    shown = true;
    app.quit();
  });
  Result secondClaimed = Result::kClaimed;
  std::thread second([&] {
    qv::SingleInstance later(QString::fromStdString(home.string()));
    secondClaimed = later.Claim();
  });
  QTimer::singleShot(5000, &app, &QCoreApplication::quit);  // guard against a lost request
  app.exec();
  second.join();
  EXPECT_EQ(secondClaimed, Result::kOtherInstance);
  EXPECT_TRUE(shown);

  // Another data home is another instance.
  qv::SingleInstance elsewhere(QString::fromStdString(FreshDir("qv_single2").string()));
  EXPECT_EQ(elsewhere.Claim(), Result::kClaimed);
}

TEST(SingleInstance, ALockFileThatCannotBeMadeEndsTheProgramWithTheReason) {
  // A folder where the lock file should be is no running instance: the claim
  // fails with a reason instead of reporting another instance.
  const fs::path home = FreshDir("qv_nolock");
  fs::create_directories(home / "quovaline.lock" / "x");
  qv::SingleInstance instance(QString::fromStdString(home.string()));
  EXPECT_EQ(instance.Claim(), qv::SingleInstance::ClaimResult::kFailed);
  EXPECT_TRUE(instance.ErrorText().contains("quovaline.lock")) << instance.ErrorText().toStdString();

  // A read-only data home: the program says why and ends with 1, where it
  // used to end quietly with 0 as if another instance ran.
  const fs::path ro = FreshDir("qv_rohome");
  if (std::system(("mount -t tmpfs -o size=4m tmpfs " + ro.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mounting a file system needs root";
  for (const char* sub : {"SEND", "Receive", "Covers"}) fs::create_directories(ro / sub);
  const bool remounted = std::system(("mount -o remount,ro " + ro.string()).c_str()) == 0;
  const fs::path err = FreshDir("qv_rohome_err") / "err.txt";
  const std::string command =
      std::string(std::getenv("QV_BIN_DIR")) + "/quovaline --home " + ro.string() + " 2>" + err.string();
  const int status = remounted ? std::system(command.c_str()) : -1;
  std::system(("umount " + ro.string()).c_str());
  ASSERT_TRUE(remounted);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("quovaline: Cannot create the lock file"), std::string::npos) << text;
  EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
}
