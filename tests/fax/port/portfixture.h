// Test fixture for the serial port: a data home in a temporary folder whose
// QV.INI maps COM1 and COM2 to two pseudo-terminals (held by PtyPeer objects),
// COM7 to a missing device and COM8 to a plain file; lock files go to a folder
// of their own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "fax/port/comport.h"
#include "fax/port/posixdispatcher.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "ptypeer.h"

namespace qvtest {

namespace fs = std::filesystem;

inline int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const qv::EQvException& e) {
    return e.ErrorCode();
  }
  return 0;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    home_ = fs::temp_directory_path() /
            ("qvport-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(home_ / "locks");
    qv::SetDataHome(home_);
    qv::SetPortLockFolder(home_ / "locks");
    std::ofstream(home_ / "plainfile") << "not a device";
    qv::IniFile ini;
    ini.WriteString("Ports", "COM1", peer1_.SlavePath());
    ini.WriteString("Ports", "COM2", peer2_.SlavePath());
    ini.WriteString("Ports", "COM7", (home_ / "no-such-tty").string());
    ini.WriteString("Ports", "COM8", (home_ / "plainfile").string());
    ASSERT_TRUE(ini.SaveAs(qv::DataFile("QV.INI")));
  }

  void TearDown() override {
    qv::SetPortLockFolder({});
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // A port as the application's forms set it up, on COM`com`, not yet open.
  std::unique_ptr<qv::TQvComPort> MakePort(uint16_t com = 1) {
    auto port = std::make_unique<qv::TQvComPort>();
    port->SetComNumber(com);
    port->SetAutoOpen(false);
    port->SetInSize(8192);
    port->SetOutSize(8192);
    return port;
  }

  fs::path LockFile(const PtyPeer& peer) const {
    return home_ / "locks" / qv::PortLockFileName(peer.SlavePath());
  }

  fs::path home_;
  PtyPeer peer1_, peer2_;
};

}  // namespace qvtest
