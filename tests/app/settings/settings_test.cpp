#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings/settings.h"

namespace fs = std::filesystem;

namespace {

fs::path WriteIni(const std::string& name, const std::string& content) {
  fs::path dir = fs::temp_directory_path() / ("qv_settings_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << content;
  return dir / name;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Settings, ReceiveValuesDefaultToSendValues) {
  qv::LoadSettings(WriteIni("a.ini", "[Modem]\nFaxClass=2\n"));
  EXPECT_EQ(qv::Settings().FaxClass, 2);
  EXPECT_EQ(qv::Settings().FaxClassReceive, 2);
  EXPECT_EQ(qv::Settings().ComPort, -1) << "no ComPort key marks a first run";

  qv::LoadSettings(WriteIni("b.ini", "[Modem]\nInitString=M0\nMaximumBPS=14400\n[Dialing]\nECM=1\n"));
  EXPECT_EQ(qv::Settings().InitStringReceive, "M0");
  EXPECT_EQ(qv::Settings().MaximumBPSReceive, 14400);
  EXPECT_TRUE(qv::Settings().ECMReceive);

  qv::LoadSettings(WriteIni("c.ini", "[Modem]\nFaxClass=2\nFaxClassReceive=3\nComPort=4\n"));
  EXPECT_EQ(qv::Settings().FaxClassReceive, 3);
  EXPECT_EQ(qv::Settings().ComPort, 4);
}

TEST(Settings, MissingEmptyOrBrokenFileGivesDefaults) {
  const qv::TSettings defaults;
  std::string garbage(5000, '\xFF');
  garbage += "\n[Modem]\nComPort=abc\nFaxClass=99999999999\nMaximumBPS=\n[Hints]\nOn=0\n";
  for (const fs::path& p : {fs::path("/nonexistent/QV.INI"), WriteIni("empty.ini", ""),
                            WriteIni("garbage.ini", garbage)}) {
    qv::LoadSettings(p);
    const qv::TSettings& s = qv::Settings();
    EXPECT_EQ(s.ComPort, -1) << p;
    EXPECT_EQ(s.FaxClass, defaults.FaxClass) << p;
    EXPECT_EQ(s.MaximumBPS, 9600) << p;
    EXPECT_EQ(s.DialAttempts, 3) << p;
    EXPECT_EQ(s.RetryWait, 60) << p;
    EXPECT_EQ(s.PrintOnReceiptPrinter, "Default Windows Printer") << p;
  }
  EXPECT_FALSE(qv::Settings().HintsOn) << "usable values next to garbage are still read";
}

TEST(Settings, SaveWritesEveryKeyAndKeepsTheRest) {
  const fs::path p = WriteIni("save.ini", "[MainForm_Placement96]\r\nLeft=5\r\n[Modem]\r\nExtra=x\r\n");
  qv::LoadSettings(p);
  qv::Settings().Name = "Ann";
  qv::Settings().BlindDial = true;
  qv::Settings().ComPort = 0;
  ASSERT_TRUE(qv::SaveSettings(p));
  const std::string text = ReadAll(p);
  EXPECT_EQ(text.rfind("[MainForm_Placement96]\r\nLeft=5\r\n[Modem]\r\nExtra=x\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("BlindDial=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("PrefixDisable=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Version]\r\nVersion=2.9f"), std::string::npos);

  qv::Settings() = qv::TSettings{};
  qv::LoadSettings(p);
  EXPECT_EQ(qv::Settings().Name, "Ann");
  EXPECT_TRUE(qv::Settings().BlindDial);
  EXPECT_EQ(qv::Settings().ComPort, 0);
}

TEST(Settings, ValuesOutsideTheirRangesGiveTheDefaults) {
  struct Case {
    const char* text;
    int qv::TSettings::*field;
    int expected;
  } cases[] = {
      {"[Modem]\nFaxClass=9\n", &qv::TSettings::FaxClass, 1},
      {"[Modem]\nFaxClass=2\nFaxClassReceive=7\n", &qv::TSettings::FaxClassReceive, 2},
      {"[Modem]\nMaximumBPS=1234\n", &qv::TSettings::MaximumBPS, 9600},
      {"[Modem]\nMaximumBPS=14400\nMaximumBPSReceive=0\n", &qv::TSettings::MaximumBPSReceive, 14400},
      {"[Modem]\nComPort=6\n", &qv::TSettings::ComPort, -1},
      {"[Receive]\nAnswerOnRing=0\n", &qv::TSettings::AnswerOnRing, 1},
      {"[Dialing]\nRetryWait=-5\n", &qv::TSettings::RetryWait, 60},
      {"[Dialing]\nTimeout=-1\n", &qv::TSettings::Timeout, 60},
      {"[Dialing]\nDialAttempts=-3\n", &qv::TSettings::DialAttempts, 3},
      {"[Dialing]\nToneOrPulse=2\n", &qv::TSettings::ToneOrPulse, 0},
      // Values inside their ranges are kept.
      {"[Modem]\nFaxClass=3\n", &qv::TSettings::FaxClass, 3},
      {"[Modem]\nMaximumBPS=7200\n", &qv::TSettings::MaximumBPS, 7200},
      {"[Dialing]\nDialAttempts=0\n", &qv::TSettings::DialAttempts, 0},
  };
  for (const Case& c : cases) {
    qv::LoadSettings(WriteIni("range.ini", c.text));
    EXPECT_EQ(qv::Settings().*c.field, c.expected) << c.text;
  }
}

TEST(Settings, AFileThatCouldNotBeReadIsNotSavedOver) {
  // A QV.INI that exists but cannot be read gives the defaults; writing those
  // defaults at exit would wipe the user's settings, ports and placements.
  const fs::path dir = WriteIni("x.ini", "").parent_path() / "unreadable.ini";
  fs::create_directories(dir / "keep");
  qv::LoadSettings(dir);
  EXPECT_EQ(qv::Settings().ComPort, -1);
  EXPECT_FALSE(qv::SaveSettings(dir));
  EXPECT_TRUE(fs::is_directory(dir / "keep"));
  // Once a readable file is loaded, saving works again.
  const fs::path good = WriteIni("good.ini", "[Modem]\nComPort=1\n");
  qv::LoadSettings(good);
  EXPECT_TRUE(qv::SaveSettings(good));
}
