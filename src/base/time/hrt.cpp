/*
 * Turns the monotonic clock into one 64-bit nanosecond count and derives deadlines, small hashes
 * and readings in other units from it. The tick readings go through GetClock, so its failure value
 * 0 reaches them too. The wall clock is read separately into seconds plus nanoseconds or a
 * 100-nanosecond count, and the two assignment operators convert between these forms.
 */
#include "base/time/hrt.h"

#include <sys/time.h>
#include <time.h>

#include <cmath>
#include <limits>

namespace hrt {

std::uint64_t GetClock() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(ts.tv_sec)) * 1000000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t GetClockThresholdBySeconds(std::uint64_t seconds) {
  return GetClock() + GetClockTicksBySeconds(seconds);
}

std::uint64_t GetClockThresholdByMillisecs(std::uint64_t milliseconds) {
  return GetClock() + GetClockTicksByMillisecs(milliseconds);
}

std::uint32_t GetClockHash32() {
  const std::uint64_t t = GetClock();
  return static_cast<std::uint32_t>(t >> 32) ^ static_cast<std::uint32_t>(t);
}

std::uint16_t GetClockHash16() {
  const std::uint32_t h = GetClockHash32();
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

// Folds the halves twice so that all 32 bits affect the result: 0x12345678 gives 0x444C in the low
// 16 bits, then 0x44 ^ 0x4C = 0x08.
std::uint8_t GetClockHash8() {
  const std::uint32_t h = GetClockHash32();
  const std::uint32_t f = h ^ (h >> 16);
  return static_cast<std::uint8_t>(f ^ (f >> 8));
}

}  // namespace hrt

std::int64_t HRT_Get(std::uint32_t* freq) {
  if (freq) {
    *freq = 0;
    *freq = static_cast<std::uint32_t>(hrt::GetClockFreq());
  }
  return static_cast<std::int64_t>(hrt::GetClock());
}

std::int64_t HRT_Freq() { return static_cast<std::int64_t>(hrt::GetClockFreq()); }

// At freq 48000, a clock reading of 2 s gives 2000000000 * 48000 / 1000000000 = 96000.
std::int64_t HRT_GetInFreq(std::int32_t freq) {
  return MulDiv64(static_cast<std::int64_t>(hrt::GetClock()), freq, HRT_Freq());
}

std::int64_t HRT_GetNs100() { return static_cast<std::int64_t>(hrt::GetClock() / 100); }
double HRT_GetSec() { return static_cast<double>(hrt::GetClock()) * 1e-9; }
std::int64_t HRT_GetMillisec() { return static_cast<std::int64_t>(hrt::GetClock() / 1000000); }
std::int64_t HRT_GetMicrosec() { return static_cast<std::int64_t>(hrt::GetClock() / 1000); }

namespace {

// Truncation toward zero that stays defined outside the 64-bit range.
std::int64_t TruncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // 2^63 is exact as a double but the largest int64 is not, so the test is >= against 2^63;
  // converting that value would be undefined.
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  return TruncateToInt64(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
}

std::int64_t MulShr64(std::int64_t a, std::int64_t b, std::uint8_t shift) {
  double v = static_cast<double>(a) * static_cast<double>(b);
  // Halving step by step works for shifts of 64 and more, where an integer shift would be
  // undefined. 3 * 5 with shift 1 gives 7.5, truncated to 7.
  for (unsigned i = 0; i < shift; ++i) v *= 0.5;
  return TruncateToInt64(v);
}

int SleepMicrosec(std::uint64_t microseconds) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
  // The remainder keeps tv_nsec below one second, as nanosleep requires: 1500000 becomes 1 s and
  // 500000000 ns.
  ts.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
  return nanosleep(&ts, nullptr);
}

// 12345678 units become 1 s and 234567800 ns. Division truncates toward zero, so for a negative
// count neither part is positive, and the reverse assignment adds them back to the same count.
TimeVal& TimeVal::operator=(const FileTimeVal& ft) {
  sec = ft.value / 10000000;
  nsec = static_cast<std::int32_t>((ft.value % 10000000) * 100);
  return *this;
}

FileTimeVal& FileTimeVal::operator=(const TimeVal& tv) {
  // Anything finer than 100 ns is dropped.
  value = tv.sec * 10000000 + tv.nsec / 100;
  return *this;
}

namespace os {

bool GetSystemTime(TimeVal& tv) {
  timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    tv = TimeVal{};
    return false;
  }
  tv.sec = now.tv_sec;
  tv.nsec = static_cast<std::int32_t>(now.tv_usec * 1000);
  return true;
}

bool GetSystemTime(FileTimeVal& ft) {
  timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    ft.value = 0;
    return false;
  }
  ft.value = static_cast<std::int64_t>(now.tv_sec) * 10000000 +
             (static_cast<std::int64_t>(now.tv_usec) * 1000) / 100;
  return true;
}

}  // namespace os
