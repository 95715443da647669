// Fuzz target: the Class 2 / 2.0 command layer fed any bytes a DTE might send,
// with call events (ring, busy, answered, hang-up) and the escape mixed in by
// control bytes.
#include <cstdint>
#include <string>

#include "class2.h"

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace {

class Host : public qvmodem::Class2Host {
 public:
  void ToDte(const std::string& bytes) override {
    out += bytes;
    if (out.size() > (1u << 20)) out.clear();
  }
  void ToDtePaced(const std::string& bytes, int) override { ToDte(bytes); }
  void Dial(const std::string&) override {}
  void Answer() override {}
  void OnHook() override {}
  bool ServeDteFrozen(int) override { return false; }
  bool OutputPending() const override { return !out.empty(); }
  void DropOutput() override { out.clear(); }
  void ToClass1(const std::string&) override {}
  void SawDcs(const uint8_t*, int) override {}
  std::string out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host host;
  qvmodem::Class2Dce dce(&host, "/tmp/qv_fuzz_class2", "", 0);
  const std::string start = "AT+FCLASS=2\r";
  dce.Input(reinterpret_cast<const uint8_t*>(start.data()), start.size());
  for (size_t i = 0; i < size; ++i) {
    switch (data[i]) {
      case 0x01: dce.CallEvent(AT_CALL_EVENT_ALERTING); break;
      case 0x02: dce.CallEvent(AT_CALL_EVENT_BUSY); break;
      case 0x04: dce.CallEvent(AT_CALL_EVENT_ANSWERED); break;
      case 0x05: dce.CallEvent(AT_CALL_EVENT_HANGUP); break;
      case 0x06: dce.Escape(); break;
      default: dce.Input(&data[i], 1); break;
    }
    dce.Tick();
  }
  return 0;
}
