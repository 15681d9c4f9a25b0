#pragma once
// Printing time points through a put-time format, optionally followed by
// milliseconds ("12:00:05.007"), and the system clock as a time point.
//
// Thread contract: any thread; the values are plain data, changed by one thread at a time.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>

namespace DateTime {

std::chrono::system_clock::time_point Now();
// Offset of local time from UTC at `t` (positive east, daylight saving included).
std::chrono::nanoseconds TimeZoneOffset(std::time_t t);
std::chrono::nanoseconds TimeZoneOffsetNow();

template <class C>
struct PutTmTime {
  std::tm tm{};
  const C* format = nullptr;             // null: prints nothing
  std::optional<std::int64_t> fraction;  // milliseconds appended as ".nnn"

  bool IsSet() const { return format != nullptr; }
  std::basic_ostream<C>& ToStream(std::basic_ostream<C>& out) const;
  std::basic_string<C> ToString() const;
};

template <class C>
std::basic_ostream<C>& operator<<(std::basic_ostream<C>& out, const PutTmTime<C>& t) {
  return t.ToStream(out);
}

namespace detail {
// `seconds` broken down in UTC or local time into `tm`.
void BreakDownSeconds(std::int64_t seconds, bool utc, std::tm& tm);
}  // namespace detail

// A time point ready to print. `WithMs` appends milliseconds; `Utc` breaks a
// system-clock point down in UTC instead of local time.
template <class C, bool WithMs, bool Utc>
struct PutTime : PutTmTime<C> {
  PutTime() = default;

  // Not set for a point less than one second from 1970-01-01 00:00:00 UTC.
  PutTime(std::chrono::system_clock::time_point point, const C* format) {
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
    if (ns / 1000000000 == 0) return;
    Set(ns / 1000000000, Utc, format, ns / 1000000 % 1000);
  }

  // A steady-clock count shows as a time of day, always in UTC.
  PutTime(std::chrono::steady_clock::time_point point, const C* format) {
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
    if (ns == 0) return;
    Set(ns / 1000000000, true, format, ns / 1000000 % 1000);
  }

  void _Init(std::int64_t milliseconds, const C* format) {
    Set(milliseconds / 1000, true, format, milliseconds % 1000);
  }

 private:
  void Set(std::int64_t seconds, bool utc, const C* format, std::int64_t ms) {
    this->format = format;
    detail::BreakDownSeconds(seconds, utc, this->tm);
    if (WithMs) this->fraction = ms;
  }
};

extern template struct PutTmTime<char>;
extern template struct PutTmTime<wchar_t>;

}  // namespace DateTime
