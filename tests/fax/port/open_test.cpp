// Opening and closing the port: error codes, port locking between programs,
// line settings on the device, and a ComNumber change on an open port.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>

#include "portfixture.h"

namespace qvtest {
namespace {

using qv::TQvComPort;

TEST_F(PortTest, OpenFailuresGiveTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(TQvComPort&)> setup;
    int code;
  };
  const Case cases[] = {
      {"ComNumber 0 without prompt", [](TQvComPort& p) { p.SetComNumber(0); p.SetPromptForPort(false); }, -qv::ecNoPortSelected},
      {"ComNumber 0, no prompt hook", [](TQvComPort& p) { p.SetComNumber(0); }, -qv::ecNoPortSelected},
      {"ComNumber 0, prompt cancelled",
       [](TQvComPort& p) {
         p.SetComNumber(0);
         p.SetPortPrompt([](uint16_t&) { return false; });
       },
       -qv::ecNoPortSelected},
      {"COM9 not mapped", [](TQvComPort& p) { p.SetComNumber(9); }, -qv::ecBadId},
      {"device missing", [](TQvComPort& p) { p.SetComNumber(7); }, -qv::ecBadId},
      {"plain file", [](TQvComPort& p) { p.SetComNumber(8); }, -qv::ecBadId},
      {"other device layer", [](TQvComPort& p) { p.SetDeviceLayer(qv::TDeviceLayer::dlFossil); }, -qv::ecNullApi},
      {"telephony mode", [](TQvComPort& p) { p.SetTapiMode(qv::TTapiMode::tmOn); }, -qv::ecNotOpenedByTapi},
      {"RS485 on a pty", [](TQvComPort& p) { p.SetRS485Mode(true); }, -qv::ecBaseAddressNotSet},
      {"flow limits reversed", [](TQvComPort& p) { p.SetBufferFull(100); p.SetBufferResume(200); }, -qv::ecBadArgument},
      {"trace too large",
       [](TQvComPort& p) {
         p.SetTraceSize(4000001);
         p.SetTracing(qv::TTraceLogState::tlOn);
       },
       -qv::ecBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = MakePort();
    c.setup(*port);
    EXPECT_EQ(CodeOf([&] { port->SetOpen(true); }), c.code);
    EXPECT_FALSE(port->Open());
    EXPECT_FALSE(port->HasDispatcher());
    // A failed open leaves no lock behind: the port opens normally afterwards.
    auto good = MakePort();
    EXPECT_EQ(CodeOf([&] { good->SetOpen(true); }), 0);
  }
}

TEST_F(PortTest, PromptChoosesThePortAndOperationsNeedAnOpenPort) {
  auto port = MakePort(0);
  port->SetPortPrompt([](uint16_t& n) {
    n = 2;
    return true;
  });
  EXPECT_EQ(CodeOf([&] { port->PutString("x"); }), -qv::ecCommNotOpen);  // AutoOpen off
  port->SetOpen(true);
  EXPECT_EQ(port->ComNumber(), 2);
  port->PutString("to two");
  EXPECT_EQ(peer2_.Read(6), "to two");

  // AutoOpen opens on first use.
  auto autoPort = MakePort(1);
  autoPort->SetAutoOpen(true);
  autoPort->PutString("auto");
  EXPECT_TRUE(autoPort->Open());
  EXPECT_EQ(peer1_.Read(4), "auto");
}

TEST_F(PortTest, PortOpenElsewhereIsInUse) {
  auto first = MakePort();
  first->SetOpen(true);
  // The same program: already open.
  auto second = MakePort();
  EXPECT_EQ(CodeOf([&] { second->SetOpen(true); }), -qv::ecAlreadyOpen);
  const std::string lock = ReadText(LockFile(peer1_));
  EXPECT_EQ(lock, std::string(10 - std::to_string(getpid()).size(), ' ') + std::to_string(getpid()) + "\n");
  first->SetOpen(false);
  EXPECT_FALSE(fs::exists(LockFile(peer1_)));
  second->SetOpen(true);
  EXPECT_TRUE(second->Open());
}

// Runs `child` in a forked process that then waits to be killed; returns its pid
// once it has written a byte to the pipe.
pid_t StartHolder(const std::function<void()>& child) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child();
    const char ok = 1;
    [[maybe_unused]] ssize_t n = write(fds[1], &ok, 1);
    for (;;) pause();
  }
  close(fds[1]);
  char ok;
  [[maybe_unused]] ssize_t n = read(fds[0], &ok, 1);
  close(fds[0]);
  return pid;
}

void StopHolder(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(PortTest, LockOfAnotherProgramIsHonouredAndAStaleOneTakenOver) {
  // A live process's UUCP lock file.
  const pid_t holder = StartHolder([] {});
  ASSERT_GT(holder, 0);
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
  std::ofstream(LockFile(peer1_)) << text;
  auto port = MakePort();
  EXPECT_EQ(CodeOf([&] { port->SetOpen(true); }), -qv::ecHardware);
  EXPECT_EQ(ReadText(LockFile(peer1_)), text);  // left alone

  // Its process is gone: the lock is stale and taken over.
  StopHolder(holder);
  EXPECT_EQ(CodeOf([&] { port->SetOpen(true); }), 0);
  EXPECT_EQ(std::stoi(ReadText(LockFile(peer1_))), getpid());
  port->SetOpen(false);

  // Another program holding flock on the device, without a lock file.
  const std::string path = peer1_.SlavePath();
  const pid_t flocker = StartHolder([&path] {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    flock(fd, LOCK_EX);
  });
  EXPECT_EQ(CodeOf([&] { port->SetOpen(true); }), -qv::ecHardware);
  EXPECT_FALSE(fs::exists(LockFile(peer1_)));  // our lock file was taken back
  StopHolder(flocker);
  EXPECT_EQ(CodeOf([&] { port->SetOpen(true); }), 0);
}

TEST_F(PortTest, LockFileNameFollowsTheDevicePath) {
  EXPECT_EQ(qv::PortLockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(qv::PortLockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(qv::PortLockFileName("/dev/serial/by-id/usb-x"), "LCK..serial_by-id_usb-x");
  const std::pair<std::string, int> pids[] = {
      {"      4242\n", 4242}, {"4242", 4242}, {std::string("\x92\x10\0\0", 4), 4242},
      {"", 0},  {"garbage\n", 0}, {"99999999999999999999\n", 0}, {"-5\n", 0}};
  for (const auto& [text, pid] : pids) EXPECT_EQ(qv::ParseLockFilePid(text), pid) << text;
}

TEST_F(PortTest, ComNumbersMapThroughQvIniWithDefaults) {
  EXPECT_EQ(qv::PortDevicePath(1), peer1_.SlavePath());
  EXPECT_EQ(qv::PortDevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(qv::PortDevicePath(4), "/dev/ttyACM0");
  EXPECT_EQ(qv::PortDevicePath(6), "/dev/ttyS3");
  EXPECT_EQ(qv::PortDevicePath(9), "");
  EXPECT_EQ(qv::PortDevicePath(0), "");
  const auto ports = qv::ExistingPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), 1), ports.end());
  EXPECT_NE(std::find(ports.begin(), ports.end(), 2), ports.end());
  EXPECT_EQ(std::find(ports.begin(), ports.end(), 7), ports.end());
  EXPECT_EQ(std::find(ports.begin(), ports.end(), 8), ports.end());
}

TEST_F(PortTest, LineSettingsReachTheDevice) {
  auto port = MakePort();
  port->SetBaud(9600);
  port->SetParity(qv::TParity::pEven);
  port->SetDataBits(7);
  port->SetStopBits(2);
  port->SetOpen(true);
  auto line = [&] { return port->Dispatcher().Line(); };
  EXPECT_EQ(line(), (qv::TLineSettings{9600, qv::TParity::pEven, 7, 2}));

  port->SetParity(qv::TParity::pSpace);
  port->SetStopBits(1);
  EXPECT_EQ(line(), (qv::TLineSettings{9600, qv::TParity::pSpace, 7, 1}));
  port->SetParity(qv::TParity::pMark);
  EXPECT_EQ(line().parity, qv::TParity::pMark);

  // The "keep current" values: baud 0, parity 5, data bits 9.
  EXPECT_EQ(port->Dispatcher().SetLine(0, 5, 9, 1), 0);
  EXPECT_EQ(line(), (qv::TLineSettings{9600, qv::TParity::pMark, 7, 1}));
  // Five data bits always take the longer stop (1.5 on a UART).
  EXPECT_EQ(port->Dispatcher().SetLine(115200, 0, 5, 1), 0);
  EXPECT_EQ(line(), (qv::TLineSettings{115200, qv::TParity::pNone, 5, 2}));

  EXPECT_EQ(CodeOf([&] { port->SetBaud(12345); }), -qv::ecBaudRate);
  EXPECT_EQ(CodeOf([&] { port->SetDataBits(4); }), -qv::ecByteSize);
  EXPECT_EQ(line().baud, 115200);

  // A pseudo-terminal has no modem lines: they count as up and setting them
  // works.  DTR down shows on the far side as output speed B0 and comes up
  // with the port's speed, also one set while it was down.
  auto farSpeed = [&] {
    termios tio{};
    EXPECT_EQ(tcgetattr(peer1_.Fd(), &tio), 0);
    return cfgetospeed(&tio);
  };
  port->SetDTR(false);
  port->SetRTS(false);
  EXPECT_EQ(farSpeed(), B0);
  const uint8_t status = port->ModemStatus();
  EXPECT_EQ(status & (qv::msCTS | qv::msDSR | qv::msDCD), qv::msCTS | qv::msDSR | qv::msDCD);
  port->SetHWFlowOptions(qv::hwfUseRTS | qv::hwfRequireCTS);
  port->SetSWFlowOptions(qv::TSWFlowOptions::swfBoth);
  port->PutString("still writes");
  EXPECT_EQ(peer1_.Read(12), "still writes");
  EXPECT_EQ(port->Dispatcher().SetLine(38400, 5, 9, 1), 0);
  EXPECT_EQ(farSpeed(), B0);
  EXPECT_EQ(line().baud, 38400);
  port->SetDTR(true);
  EXPECT_EQ(farSpeed(), B38400);
  port->SetDTR(false);
  port->SetOpen(false);  // closing leaves the device at its speed
  EXPECT_EQ(farSpeed(), B38400);
}

TEST_F(PortTest, ComNumberChangeReopensWithTracingLoggingAndTriggers) {
  auto port = MakePort(1);
  port->SetTracing(qv::TTraceLogState::tlOn);
  port->SetLogging(qv::TTraceLogState::tlOn);
  port->SetOpen(true);
  std::atomic<int> avails{0}, timers{0};
  std::string got;
  std::mutex gotLock;
  auto& d = port->Dispatcher();
  const uint16_t timer = port->AddTimerTrigger();
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
    if (msg == qv::kTriggerAvail) {
      std::lock_guard lock(gotLock);
      for (int i = 0; i < w; ++i) got += static_cast<char>(port->GetChar());
      ++avails;
    }
    if (msg == qv::kTriggerTimer) ++timers;
  });
  port->SetAvailTrigger(1);
  port->PutString("on one");
  EXPECT_EQ(peer1_.Read(6), "on one");

  port->SetComNumber(2);
  EXPECT_TRUE(port->Open());
  EXPECT_NE(&port->Dispatcher(), &d);
  // The first port's trace and log were written when it closed.
  EXPECT_EQ(ReadText(home_ / "QVCOMM.TRC"), "Transmit: on[20]one\r\n");
  EXPECT_NE(ReadText(home_ / "QVCOMM.LOG").find("WriteCom"), std::string::npos);
  EXPECT_EQ(port->Tracing(), qv::TTraceLogState::tlOn);
  EXPECT_TRUE(port->Dispatcher().TracingOn());
  EXPECT_TRUE(port->Dispatcher().LoggingOn());

  // Handler, avail trigger and timer trigger came along.
  peer2_.Write("hello");
  ASSERT_TRUE(WaitFor([&] { return avails > 0; }));
  {
    std::lock_guard lock(gotLock);
    EXPECT_EQ(got, "hello");
  }
  port->SetTimerTrigger(timer, 1, true);
  EXPECT_TRUE(WaitFor([&] { return timers == 1; }));

  port->PutString("on two");
  EXPECT_EQ(peer2_.Read(6), "on two");
  port->SetOpen(false);
  EXPECT_EQ(ReadText(home_ / "QVCOMM.TRC"), "Receive: hello\r\nTransmit: on[20]two\r\n");
}

}  // namespace
}  // namespace qvtest
