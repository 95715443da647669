// Shared fixture of the table tests: a fresh folder per test and a clean
// engine (every work area closed, default options) before and after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tables/xbengine.h"

namespace qv::test {

namespace fs = std::filesystem;

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xb_CloseAll();
    ResetOptions();
    dir_ = fs::temp_directory_path() /
           ("qv_tables_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    xb_CloseAll();
    ResetOptions();
    xb_SetGaugeHook(nullptr);
    fs::remove_all(dir_);
  }
  static void ResetOptions() {
    xb_SetDeleted(false);
    xb_SetExact(false);
    xb_SetSoftSeek(false);
    xb_SetCentury(false);
    xb_SetDateFormat(0);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Creates a table with the given fields ("NAME,C,20,0") and leaves it open
  // exclusively in the current work area.
  int MakeTable(const std::string& name, const std::vector<std::string>& fields) {
    const int area = xb_CreateNew(Path(name), "XXXXXXXXXX", "XBFOX", static_cast<int>(fields.size()));
    EXPECT_NE(area, 0);
    for (const std::string& f : fields) {
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t comma; (comma = f.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(f.substr(start, comma - start));
      parts.push_back(f.substr(start));
      EXPECT_TRUE(xb_CreateField(parts[0], parts[1], std::stoi(parts[2]), std::stoi(parts[3]))) << f;
    }
    EXPECT_TRUE(xb_CreateExec());
    return area;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

}  // namespace qv::test
