#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

TEST(Paths, DataHomeFromArgumentEnvironmentOrXdg) {
  ::setenv("QUOVALINE_HOME", "/tmp/qv-env-home", 1);
  EXPECT_EQ(qv::ResolveDataHome({"--home", "/tmp/qv-arg"}), fs::path("/tmp/qv-arg"));
  EXPECT_EQ(qv::ResolveDataHome({"--home=/tmp/qv-arg2"}), fs::path("/tmp/qv-arg2"));
  EXPECT_EQ(qv::ResolveDataHome({}), fs::path("/tmp/qv-env-home"));
  ::unsetenv("QUOVALINE_HOME");
  ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(qv::ResolveDataHome({}), fs::path("/tmp/xdg/Quovaline"));
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Paths, CreatesFoldersAndFindsFilesIgnoringCase) {
  const fs::path home = fs::temp_directory_path() / ("qv_home_" + std::to_string(::getpid()));
  fs::remove_all(home);
  std::string error;
  ASSERT_TRUE(qv::CreateDataHome(home, &error)) << error;
  for (const char* dir : {"SEND", "Receive", "Covers"}) EXPECT_TRUE(fs::is_directory(home / dir)) << dir;
  std::ofstream(home / "SEND" / "fax00001.apf") << "x";
  EXPECT_EQ(qv::FindFileIgnoringCase(home / "SEND", "FAX00001.APF"), home / "SEND" / "fax00001.apf");
  EXPECT_FALSE(qv::FindFileIgnoringCase(home / "SEND", "FAX00002.APF"));
  EXPECT_EQ(qv::ResolveFile(home / "SEND", "NEW.APF"), home / "SEND" / "NEW.APF");
  // A file where a folder should be is reported, not ignored.
  const fs::path blocked = home / "blocked";
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(qv::CreateDataHome(blocked, &error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(home);
}
