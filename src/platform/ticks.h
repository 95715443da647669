// Time in ticks of 55 ms (18.2 per second), the unit the fax engine and the
// serial port count in, and the steady millisecond clock they read.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv {

// Seconds to ticks: seconds x 1675 / 92 (18.2 ticks a second, rounded down).
constexpr int32_t SecsToTicks(int32_t secs) { return static_cast<int32_t>(int64_t{secs} * 1675 / 92); }

// Ticks to seconds, rounded to the nearest second.
constexpr int32_t TicksToSecs(int32_t ticks) { return static_cast<int32_t>((int64_t{ticks} + 9) * 92 / 1675); }

// Milliseconds to ticks and back (55 ms a tick, as the ticks above).
constexpr int32_t MsToTicks(int64_t ms) { return static_cast<int32_t>(ms * 1675 / 92000); }
constexpr int64_t TicksToMs(int32_t ticks) { return int64_t{ticks} * 92000 / 1675; }

// Milliseconds since an arbitrary start, never going backwards.
inline int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qv
