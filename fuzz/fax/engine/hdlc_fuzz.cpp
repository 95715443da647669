// Fuzz target: the Class 1 frame collector and the readers of the frames it
// delivers (DIS, DCS, remote ID; with error correction FCD, PPS, PPR, CTC,
// EOR and the receiver's frame map).  An odd first byte makes the
// collector take frames as long as error correction's.
#include <cstdint>
#include <string>

#include "fax/engine/ecmframes.h"
#include "fax/engine/hdlc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t max = size > 0 && (data[0] & 1) ? qv::THdlcCollector::kEcmFrameMax : qv::THdlcCollector::kFrameMax;
  qv::THdlcCollector collector;
  collector.SetFrameMax(max);
  qv::TEcmReceiveBlock block;
  for (size_t i = 0; i < size; ++i) {
    if (!collector.Add(data[i]) || !collector.Valid()) continue;
    const qv::THdlcFrame& f = collector.Frame();
    if (f.Info.size() > max) __builtin_trap();
    // Error correction's readers.
    const std::string_view info = qv::WithoutFcs(f, f.Control);
    if (info.size() > f.Info.size()) __builtin_trap();
    if (f.Fcf == qv::kFcfFCD && !info.empty()) block.Put(uint8_t(info[0]), info.substr(1));
    qv::TPps pps;
    if (qv::ParsePps(f, pps)) {
      if (pps.Frames < 1 || pps.Frames > qv::kEcmFramesMax) __builtin_trap();
      block.SetFrames(pps.Frames);
    }
    const qv::TEcmFrameMap map = qv::MapOfPpr(f);
    if (qv::MapOfPpr(qv::BuildPpr(map)) != map) __builtin_trap();
    const qv::TDcsParams rate = qv::RateOfCtc(f);
    if (rate.Speed < qv::kSpeedMin || rate.Speed > qv::kSpeedMax) __builtin_trap();
    qv::PostPageOfEor(f);
    if (block.Complete() && block.Data().size() > size_t(block.Frames()) * max) __builtin_trap();
    block.Missing();
    qv::KindOfFcf(f.Fcf);
    const qv::TDisCaps caps = qv::DecodeDIS(f.Info);
    if ((caps.Speeds & qv::kBaseSpeeds) != qv::kBaseSpeeds || caps.ScanCode > 7) __builtin_trap();
    const qv::TDcsParams p = qv::DecodeDCS(f.Info);
    if (p.Speed < qv::kSpeedMin || p.Speed > qv::kSpeedMax) __builtin_trap();
    if (qv::RemoteIdOf(f).size() > qv::kIdFrameLength) __builtin_trap();
    // What we send reads back the same.
    qv::THdlcCollector back;
    back.SetFrameMax(max);
    bool ended = false;
    for (char c : qv::EncodeFrame(f)) ended = back.Add(uint8_t(c));
    if (!ended || !back.Valid() || back.Frame().Info != f.Info || back.Frame().Fcf != f.Fcf)
      __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::ParseSpeedList(text);
  qv::ListsFastHdlc(text);
  return 0;
}
