// Fuzz target: the engine's modem response collector and the parsers of the
// lines it completes, and the receive side's page-data unstuffing.
#include <cstdint>
#include <string>

#include "fax/engine/responses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::TResponseCollector collector;
  qv::TDleUnstuffer unstuff;
  size_t stored = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t out = 0;
    if (unstuff.Feed(data[i], out) == qv::TDleUnstuffer::Result::Stored) ++stored;
    if (!collector.Add(data[i])) continue;
    const std::string& line = collector.Line();
    if (line.empty() || line.size() > qv::TResponseCollector::kLineMax) __builtin_trap();
    const qv::TSessionParams p = qv::ParseSessionParams(line);
    if (p.MinBytesPerLine < 0 || p.MinBytesPerLine > 40 * 14400 / 8000) __builtin_trap();
    if (qv::StripID(line).size() > 20) __builtin_trap();
    qv::CharAfterColon(line);
    if (qv::HangupCodeOf(line) < 0) __builtin_trap();
    qv::ParseClassList(line);
    // A "=?" answer of a Class 2 modem: what we ask it for stays in range.
    for (size_t field = 0; field < 10; ++field) qv::AllowedValues(line, field);
    const qv::TClass2Coding c = qv::ChooseClass2Coding(line, true);
    if ((c.DataFormat != '0' && c.DataFormat != '1' && c.DataFormat != '3') || c.ErrorCorrection < '0' ||
        c.ErrorCorrection > '2')
      __builtin_trap();
  }
  if (stored > size) __builtin_trap();
  std::string stuffed;
  qv::AppendDleStuffed(stuffed, data, size);
  qv::TDleUnstuffer back;
  std::string again;
  for (char c : stuffed) {
    uint8_t out = 0;
    if (back.Feed(uint8_t(c), out) == qv::TDleUnstuffer::Result::Stored) again.push_back(char(out));
  }
  if (again != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
  return 0;
}
