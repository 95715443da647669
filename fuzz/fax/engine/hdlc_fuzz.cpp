// Fuzz target: the Class 1 frame collector and the readers of the frames it
// delivers (DIS, DCS, remote ID).
#include <cstdint>
#include <string>

#include "fax/engine/hdlc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::THdlcCollector collector;
  for (size_t i = 0; i < size; ++i) {
    if (!collector.Add(data[i]) || !collector.Valid()) continue;
    const qv::THdlcFrame& f = collector.Frame();
    if (f.Info.size() > qv::THdlcCollector::kFrameMax) __builtin_trap();
    qv::KindOfFcf(f.Fcf);
    const qv::TDisCaps caps = qv::DecodeDIS(f.Info);
    if ((caps.Speeds & qv::kBaseSpeeds) != qv::kBaseSpeeds || caps.ScanCode > 7) __builtin_trap();
    const qv::TDcsParams p = qv::DecodeDCS(f.Info);
    if (p.Speed < qv::kSpeedMin || p.Speed > qv::kSpeedMax) __builtin_trap();
    if (qv::RemoteIdOf(f).size() > qv::kIdFrameLength) __builtin_trap();
    // What we send reads back the same.
    qv::THdlcCollector back;
    bool ended = false;
    for (char c : qv::EncodeFrame(f)) ended = back.Add(uint8_t(c));
    if (!ended || !back.Valid() || back.Frame().Info != f.Info || back.Frame().Fcf != f.Fcf)
      __builtin_trap();
  }
  qv::ParseSpeedList(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
