#pragma once
// The wall clock as a replaceable source. Components that pace themselves by
// wall-clock minutes or seconds take one, so that tests can drive them across
// minute boundaries; an empty source reads the system clock.
//
// Thread contract: any thread, when the installed source may be called from any thread.

#include <chrono>
#include <functional>

namespace cmn {

using WallTimePoint = std::chrono::system_clock::time_point;
using WallClock = std::function<WallTimePoint()>;

inline WallTimePoint ReadWallClock(WallClock const& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}

// Whole seconds since 1970-01-01 UTC (negative readings count as 0).
inline unsigned long long WallSeconds(WallClock const& clock) {
  auto const seconds =
      std::chrono::duration_cast<std::chrono::seconds>(ReadWallClock(clock).time_since_epoch())
          .count();
  return seconds < 0 ? 0ULL : static_cast<unsigned long long>(seconds);
}

}  // namespace cmn
