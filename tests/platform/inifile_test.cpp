#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/inifile.h"

namespace fs = std::filesystem;
using qv::IniFile;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path TempFile(const std::string& name, const std::string& content) {
  fs::path dir = fs::temp_directory_path() / ("qv_ini_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

}  // namespace

TEST(IniFile, SaveKeepsForeignSectionsAndKeysByteForByte) {
  // CRLF endings, comments, odd spacing, a key before any section, a second
  // copy of a section and a last line without a line ending.
  const std::string before =
      "orphan=1\r\n"
      "; a comment\r\n"
      "[MainForm_Placement96]\r\n"
      "  Left = 10 \r\n"
      "Top=20\r\n"
      "\r\n"
      "[Modem]\r\n"
      "ComPort=0\r\n"
      "Unknown=keep me\r\n"
      "\r\n"
      "[Printing]\r\n"
      "Header=1";
  IniFile ini;
  ini.SetText(before);
  ini.WriteInteger("modem", "comport", 2);  // case-blind match, key keeps its spelling
  ini.WriteString("Modem", "FaxClass", "3");
  ini.WriteString("Printing", "Footer", "0");
  ini.WriteString("User", "Name", "Ann");
  EXPECT_EQ(ini.Text(),
            "orphan=1\r\n"
            "; a comment\r\n"
            "[MainForm_Placement96]\r\n"
            "  Left = 10 \r\n"
            "Top=20\r\n"
            "\r\n"
            "[Modem]\r\n"
            "ComPort=2\r\n"
            "Unknown=keep me\r\n"
            "FaxClass=3\r\n"
            "\r\n"
            "[Printing]\r\n"
            "Header=1\r\n"
            "Footer=0\r\n"
            "\r\n"
            "[User]\r\n"
            "Name=Ann\r\n");
  // Reading what the file holds, including trimmed values and quotes.
  EXPECT_EQ(ini.ReadInteger("MainForm_Placement96", "left", -1), 10);
  EXPECT_FALSE(ini.ValueExists("Modem", "orphan"));
}

TEST(IniFile, SaveAndReloadThroughTheFileSystem) {
  const fs::path p = TempFile("QV.INI", "[Keep]\nx=\"quoted\"\n");
  IniFile ini(p);
  EXPECT_EQ(ini.ReadString("Keep", "x", ""), "quoted");
  ini.WriteString("New", "Value", "line1\nline2");  // a line break cannot split the file
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(p), "[Keep]\nx=\"quoted\"\n\n[New]\nValue=line1 line2\n");
  ini.EraseSection("keep");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(p), "[New]\nValue=line1 line2\n");
}

TEST(IniFile, IntegersAndBooleans) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"42", 42},          {" -7 ", -7},      {"+3", 3},          {"$1F", 31},
      {"0x10", 16},        {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
      {"2147483648", 99},  {"-2147483649", 99}, {"99999999999999999999", 99},
      {"12abc", 99},       {"", 99},          {"abc", 99},        {"--1", 99},
      {"$", 99},           {"1.5", 99},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.SetText(std::string("[S]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 99), c.expected) << c.text;
  }
  IniFile ini;
  ini.SetText("[S]\nyes=5\nno=0\nbad=x\n");
  EXPECT_TRUE(ini.ReadBool("S", "yes", false));
  EXPECT_FALSE(ini.ReadBool("S", "no", true));
  EXPECT_TRUE(ini.ReadBool("S", "bad", true));
  EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(IniFile, HostileContentLoadsWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  const std::string longLine(100000, 'x');
  const std::string text = garbage + "\n" + "keyless=1\n[S]\nk=1\nk=2\n" + longLine + "\n[S]\nk=3\nlong=" +
                           longLine + "\n[" + longLine + "]\n" + std::string("a\0b=c\n", 6);
  const fs::path p = TempFile("hostile.ini", text);
  IniFile ini(p);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1) << "the first of duplicate keys counts";
  EXPECT_EQ(ini.ReadString("S", "long", ""), "") << "keys of a repeated section are not seen";
  EXPECT_TRUE(ini.SectionExists(longLine));
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(p), text) << "a save without writes changes nothing";
}

TEST(IniFile, MissingFileIsEmpty) {
  IniFile ini(fs::path("/nonexistent/dir/QV.INI"));
  EXPECT_FALSE(ini.SectionExists("Modem"));
  EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -1), -1);
  EXPECT_FALSE(ini.Save());
}

TEST(IniFile, ASaveChangesOnlyItsOwnKeysOfTheFileAsItIsNow) {
  // The program and the virtual line both keep keys in QV.INI: each save
  // applies that writer's own edits to what is on disk at that moment.
  const fs::path p = TempFile("shared.ini", "[Ports]\nCOM1=/dev/ttyS0\n[User]\nName=Ann\nOld=1\n");
  IniFile program(p);
  IniFile line(p);
  line.WriteString("Ports", "COM1", "/tmp/link");
  ASSERT_TRUE(line.Save());
  program.WriteString("User", "Name", "Bob");
  program.DeleteKey("User", "Old");
  program.WriteString("Modem", "ComPort", "0");
  ASSERT_TRUE(program.Save());
  EXPECT_EQ(ReadAll(p), "[Ports]\nCOM1=/tmp/link\n[User]\nName=Bob\n\n[Modem]\nComPort=0\n");
  EXPECT_EQ(program.ReadString("Ports", "COM1", ""), "/tmp/link") << "a save leaves the object as the file is";

  // The line restores its entry; the program's keys stay.
  line.DeleteKey("Ports", "COM1");
  ASSERT_TRUE(line.Save());
  EXPECT_EQ(ReadAll(p), "[Ports]\n[User]\nName=Bob\n\n[Modem]\nComPort=0\n");
}

TEST(IniFile, UnreadableFileIsNeverSavedOver) {
  // A path that exists but cannot be read as a file (here a folder): the
  // object reads as empty, and no save may replace what is there.
  const fs::path dir = TempFile("x", "").parent_path() / "folder.ini";
  fs::create_directories(dir / "inside");
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir));
  EXPECT_FALSE(ini.Readable());
  ini.WriteString("User", "Name", "Ann");
  EXPECT_FALSE(ini.Save());
  EXPECT_TRUE(fs::is_directory(dir / "inside"));
  // Saving onto it from elsewhere fails the same way.
  IniFile other;
  other.WriteString("User", "Name", "Ann");
  EXPECT_FALSE(other.SaveAs(dir));
  EXPECT_TRUE(fs::is_directory(dir / "inside"));
}

TEST(IniFile, SaveKeepsPermissionsAndWritesThroughALink) {
  const fs::path real = TempFile("real.ini", "[A]\nx=1\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path link = real.parent_path() / "link.ini";
  fs::remove(link);
  fs::create_symlink(real.filename(), link);
  IniFile ini(link);
  ini.WriteString("A", "y", "2");
  ASSERT_TRUE(ini.Save());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "[A]\nx=1\ny=2\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
