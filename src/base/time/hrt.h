#pragma once
// Clock ticks: 64-bit nanosecond counts of the monotonic clock, used for
// every duration, time-out and rate. A reading of 0 means the clock could
// not be read. Nothing here allocates, locks or keeps state.
//
// Thread contract: any thread; no lock, no allocation (SleepMicrosec sleeps).

#include <cstdint>

namespace hrt {

std::uint64_t GetClock();
constexpr std::uint64_t GetClockFreq() { return 1000000000ULL; }

// Deadlines: now + span (the bare span when the clock cannot be read).
std::uint64_t GetClockThresholdBySeconds(std::uint64_t seconds);
std::uint64_t GetClockThresholdByMillisecs(std::uint64_t milliseconds);

// Conversions truncate; a result beyond 64 bits wraps modulo 2^64. A
// resolution of 0 gives 0.
constexpr std::uint64_t GetClockTicksBySeconds(std::uint64_t s) { return s * 1000000000ULL; }
constexpr std::uint64_t GetClockTicksByMillisecs(std::uint64_t ms) { return ms * 1000000ULL; }
constexpr std::uint64_t GetClockTicksByMicrosecs(std::uint64_t us) { return us * 1000ULL; }

namespace detail {
// value * a / b split into whole and partial b's: exact whenever the result
// fits (and a * b stays below 2^64), where the plain product already
// overflows for a clock reading of a few days scaled to an audio rate.
constexpr std::uint64_t ScaleExactly(std::uint64_t value, std::uint64_t a, std::uint64_t b) {
  return value / b * a + value % b * a / b;
}
}  // namespace detail

constexpr std::uint64_t GetClockTicksByResolution(std::uint64_t value,
                                                  std::uint64_t unitsPerSecond) {
  return unitsPerSecond ? detail::ScaleExactly(value, 1000000000ULL, unitsPerSecond) : 0;
}
constexpr std::uint64_t GetSecondsByClockTicks(std::uint64_t t) { return t / 1000000000ULL; }
constexpr std::uint64_t GetMillisecsByClockTicks(std::uint64_t t) { return t / 1000000ULL; }
constexpr std::uint64_t GetMicrosecsByClockTicks(std::uint64_t t) { return t / 1000ULL; }
constexpr std::uint64_t GetUnitsByClockTicks(std::uint64_t t, std::uint64_t unitsPerSecond) {
  return detail::ScaleExactly(t, unitsPerSecond, 1000000000ULL);
}

// Small hashes of the current tick (0 when the clock cannot be read).
std::uint32_t GetClockHash32();
std::uint16_t GetClockHash16();
std::uint8_t GetClockHash8();

}  // namespace hrt

// The current tick; `freq`, when given, receives the tick frequency.
std::int64_t HRT_Get(std::uint32_t* freq);
std::int64_t HRT_Freq();
// The current tick in units of 1/freq second.
std::int64_t HRT_GetInFreq(std::int32_t freq);
std::int64_t HRT_GetNs100();
double HRT_GetSec();
std::int64_t HRT_GetMillisec();
std::int64_t HRT_GetMicrosec();

// a * b / c and a * b / 2^shift in double precision, truncated toward zero:
// exact while the product stays within 53 bits. A quotient beyond the
// 64-bit range saturates; c = 0 gives 0.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c);
std::int64_t MulShr64(std::int64_t a, std::int64_t b, std::uint8_t shift);

// One nanosleep; 0, or -1 when a signal cut it short (not resumed).
int SleepMicrosec(std::uint64_t microseconds);

struct FileTimeVal;

// A wall-clock instant: seconds since 1970-01-01 00:00:00 UTC (64 bits, so
// past 2038) and nanoseconds within the second.
struct TimeVal {
  std::int64_t sec = 0;
  std::int32_t nsec = 0;

  TimeVal& operator=(const FileTimeVal& ft);
};

// A count of 100-nanosecond units since 1970-01-01 00:00:00 UTC.
struct FileTimeVal {
  std::int64_t value = 0;

  FileTimeVal& operator=(const TimeVal& tv);
};

namespace os {
// The wall clock; false and zeros when it cannot be read.
bool GetSystemTime(TimeVal& tv);
bool GetSystemTime(FileTimeVal& ft);
}  // namespace os
