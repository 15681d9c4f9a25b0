#pragma once
// Calendar time: the broken-down `UnpackedValue` with fixed-width text forms
// and day counts from 1970-01-01, the nanosecond instant `Time` with its
// UTC / local conversions, and thin wrappers of the C library's broken-down
// time. Local time is whatever zone the C library applies (TZ).
//
// Thread contract: any thread; the values are plain data, changed by one thread at a time.

#include <cstdint>
#include <ctime>
#include <string_view>

struct TimeVal;

namespace DateTime {

// Days of a common year before each month.
extern const std::int32_t month_acc[12];

struct UnpackedValue {
  std::uint16_t year = 0;
  std::uint16_t month = 0;      // 1..12
  std::uint16_t dayOfWeek = 0;  // 0 = Sunday; ignored by comparisons and day counts
  std::uint16_t day = 0;        // 1..31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t millisecond = 0;

  UnpackedValue() = default;
  explicit UnpackedValue(const std::tm& tm);

  void _ClearTime();
  // As the constructor, but the millisecond stays.
  void _SetFromSystemStruc(const std::tm* tm);
  std::tm GetAsStdTm() const;

  void SetCurrentUtcTime();
  void SetCurrentLocalTime();
  bool SetFromTimeVal(const TimeVal& tv);

  // Days and totals since 1970-01-01 of the value read as UTC. They throw
  // std::invalid_argument for a year before 1970 or a month outside 1..12.
  std::uint32_t GetDateAsInteger() const;
  std::uint32_t GetDateAsIntegerMJD() const;
  std::uint64_t GetTotalHoursAsInteger() const;
  std::uint64_t GetTotalMinutesAsInteger() const;
  std::uint64_t GetTotalSecondsAsInteger() const;
  std::uint64_t GetTotalMillisecondsAsInteger() const;
  void SetDateFromInteger(std::uint32_t daysSince1970);
  void SetTotalMillisecondsFromInteger(std::uint64_t msSince1970);

  // Fixed-width forms; each returns the position of the terminating zero.
  // Date "2024-03-09" (separator 0: "20240309"); time "07:05:02.123"
  // (separator 0: "070502"). Buffers: 11, 13, 24 and 16 characters.
  char* FormatDate(char* out, char sep) const;
  wchar_t* FormatDate(wchar_t* out, wchar_t sep) const;
  char* FormatTime(char* out, char sep) const;
  wchar_t* FormatTime(wchar_t* out, wchar_t sep) const;
  char* FormatDateTime(char* out, char dateSep, char timeSep, char between) const;
  wchar_t* FormatDateTime(wchar_t* out, wchar_t dateSep, wchar_t timeSep, wchar_t between) const;
  // "20240309-070502"
  char* FormatDateTimeCompact(char* out) const;
  wchar_t* FormatDateTimeCompact(wchar_t* out) const;

  // Strict positional parsers (no range test); on failure nothing changes.
  bool SetDateFromString(std::wstring_view text, wchar_t sep);
  bool SetDateFromCompactString(std::wstring_view text);
  bool SetTimeFromString(std::wstring_view text, wchar_t sep);
  bool SetDateTimeFromString(std::wstring_view text, wchar_t dateSep, wchar_t timeSep);

  bool operator==(const UnpackedValue& o) const;
  bool operator!=(const UnpackedValue& o) const { return !(*this == o); }
  bool operator<(const UnpackedValue& o) const;
  bool operator>(const UnpackedValue& o) const { return o < *this; }
  bool operator<=(const UnpackedValue& o) const { return !(o < *this); }
  bool operator>=(const UnpackedValue& o) const { return !(*this < o); }
};

// An instant as nanoseconds since 1970-01-01 00:00:00 UTC. A "local-shifted"
// instant holds the local wall-clock reading as if it were UTC.
class Time {
 public:
  constexpr Time() = default;
  constexpr explicit Time(std::int64_t nanoseconds) : ns_(nanoseconds) {}
  constexpr std::int64_t Nanoseconds() const { return ns_; }

  std::time_t UtcTimeT() const;
  std::time_t LocalTimeT() const;
  // 100-nanosecond units since 1601-01-01 (0 for the zero instant).
  std::int64_t UtcFileTime() const;
  std::int64_t LocalFileTime() const;
  static Time FromUtcFileTime(std::int64_t count);
  static Time FromLocalFileTime(std::int64_t count);

  Time Utc() const { return *this; }
  Time Local() const;

  Time DayStartUtc() const;
  Time NextDayStartUtc() const;
  // The UTC instants of the local midnights that start this and the next day.
  Time DayStartLocal() const;
  Time NextDayStartLocal() const;
  Time HourStart() const;
  Time NextHourStart() const;

  static Time FromUtcTimeT(std::time_t t);
  static Time FromLocalTimeT(std::time_t t);
  static Time FromUtcMillisec(std::int64_t ms);
  static Time FromLocalMillisec(std::int64_t ms);
  static Time FromUtcMicrosec(std::int64_t us);
  static Time FromLocalMicrosec(std::int64_t us);
  // Reads the text through a get-time format; fields the text does not give
  // stay 0 (a parse failure is not reported).
  static Time FromUtcStringW(std::wstring_view text, std::wstring_view format);
  static Time FromLocalStringW(std::wstring_view text, std::wstring_view format);

  friend constexpr bool operator==(Time a, Time b) { return a.ns_ == b.ns_; }
  friend constexpr bool operator<(Time a, Time b) { return a.ns_ < b.ns_; }

 private:
  std::int64_t ns_ = 0;
};

std::time_t UtcToLocalTimeT(std::time_t t);
std::time_t LocalToUtcTimeT(std::time_t t);
// Offset of local time from UTC at `t` (positive east, daylight saving
// included), in seconds.
std::int64_t TimeZoneOffsetTimeT(std::time_t t);
std::int64_t TimeZoneOffsetNowTimeT();

std::tm* GmTime(std::tm* out, std::time_t t);
std::tm* LocalTime(std::tm* out, std::time_t t);
// By value: zeros with tm_isdst = -1 when the conversion fails.
std::tm GmTime(std::time_t t);
std::tm LocalTime(std::time_t t);
std::time_t MkTime(std::tm* tm);
std::time_t MkGmTime(std::tm* tm);

}  // namespace DateTime
