/*
 * Converts between calendar fields, a count of nanoseconds since 1970, file times and text.
 * UnpackedValue does its own calendar arithmetic on days since 1970, while time zone rules are
 * left to the C library. A local time_t here is the wall clock's reading counted as if it were
 * UTC, which lets days be cut out of it by plain division; UtcToLocalTimeT and LocalToUtcTimeT
 * lead in and out of that form. Text is written and parsed at fixed positions, except where a
 * format string is given.
 */
#include "base/time/date_time.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/time/hrt.h"

namespace DateTime {

// Days before each month in a common year; DaysBeforeMonth adds the leap day.
const std::int32_t month_acc[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;
// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000LL;
constexpr std::uint32_t kMjdOf1970 = 40587;

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Leap years from year 1 to y inclusive.
unsigned LeapsThrough(unsigned y) { return y / 4 - y / 100 + y / 400; }

std::uint32_t DaysBeforeYear(unsigned y) {
  // Needs a year from 1970 on, as the arithmetic is unsigned. For 1973: 3 * 365 = 1095, plus 478 -
  // 477 = 1 leap day (1972), gives 1096.
  return 365 * (y - 1970) + LeapsThrough(y - 1) - LeapsThrough(1969);
}

std::uint32_t DaysBeforeMonth(unsigned y, unsigned m) {
  // The month must be 1 to 12, since it indexes the table. The leap day counts from March on: 60
  // days before March 2024, 59 before March 2023.
  return static_cast<std::uint32_t>(month_acc[m - 1]) + (m > 2 && IsLeapYear(y) ? 1 : 0);
}

std::tm ZeroTm() {
  std::tm tm{};
  // Negative means not known, so mktime works out daylight saving by itself.
  tm.tm_isdst = -1;
  return tm;
}

// ---- text forms ----

template <class C>
C* Put2(unsigned v, C* p) {
  // Only the last two digits are written; a larger value loses its leading ones.
  p[0] = static_cast<C>('0' + v / 10 % 10);
  p[1] = static_cast<C>('0' + v % 10);
  return p + 2;
}

// Returns the position of the terminator, so that a following part overwrites it. The buffer needs
// 11 characters with separators, 9 without.
template <class C>
C* PutDate(const UnpackedValue& v, C* p, C sep) {
  // No range test: a year past 9999 shows as a non-digit first character.
  *p++ = static_cast<C>('0' + v.year / 1000);
  *p++ = static_cast<C>('0' + v.year / 100 % 10);
  p = Put2(v.year % 100u, p);
  if (sep) *p++ = sep;
  p = Put2(v.month, p);
  if (sep) *p++ = sep;
  p = Put2(v.day, p);
  *p = 0;
  return p;
}

// A zero separator also drops the milliseconds: "09:05:07.042" with colons, "090507" without. The
// buffer needs 13 or 7 characters.
template <class C>
C* PutTime(const UnpackedValue& v, C* p, C sep) {
  p = Put2(v.hour, p);
  if (sep) *p++ = sep;
  p = Put2(v.minute, p);
  if (sep) *p++ = sep;
  p = Put2(v.second, p);
  if (sep) {
    *p++ = '.';
    *p++ = static_cast<C>('0' + v.millisecond / 100 % 10);
    p = Put2(v.millisecond % 100u, p);
  }
  *p = 0;
  return p;
}

// The character between takes the place of the date's terminator. With both separators the text
// has 10 + 1 + 12 = 23 characters and its terminator.
template <class C>
C* PutDateTime(const UnpackedValue& v, C* p, C dateSep, C timeSep, C between) {
  p = PutDate(v, p, dateSep);
  *p++ = between;
  return PutTime(v, p, timeSep);
}

// Gives 15 characters and the terminator, such as "20240301-090507".
template <class C>
C* PutCompact(const UnpackedValue& v, C* p) {
  p = PutDate(v, p, C{0});
  *p++ = '-';
  return PutTime(v, p, C{0});
}

// ---- parsing ----

// Reads a wide text by position; past its end every position reads as 0, so
// a zero separator matches only the end of the text.
class Cursor {
 public:
  // Holds a view only: the text must outlive the cursor.
  explicit Cursor(std::wstring_view text) : text_(text) {}
  wchar_t At(std::size_t i) const { return i < text_.size() ? text_[i] : L'\0'; }
  bool Is(std::size_t i, wchar_t c) const { return At(i) == c; }
  // Digits at [from, from + count); false if any is not a digit.
  bool Number(std::size_t from, std::size_t count, std::uint16_t& out) const {
    // Callers ask for at most four digits, so the value is 9999 at most and fits the 16-bit
    // result.
    unsigned v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      const wchar_t c = At(i);
      if (c < L'0' || c > L'9') return false;
      v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    out = static_cast<std::uint16_t>(v);
    return true;
  }

 private:
  std::wstring_view text_;
};

// Tests digits and separators, not ranges: month 13 passes here, and GetDateAsInteger throws for
// it later. Text after the day is not looked at.
bool ParseDate(const Cursor& c, std::size_t at, wchar_t sep, UnpackedValue& v) {
  return c.Number(at, 4, v.year) && c.Is(at + 4, sep) && c.Number(at + 5, 2, v.month) &&
         c.Is(at + 7, sep) && c.Number(at + 8, 2, v.day);
}

// The point and exactly three digits of milliseconds are required.
bool ParseTime(const Cursor& c, std::size_t at, wchar_t sep, UnpackedValue& v) {
  return c.Number(at, 2, v.hour) && c.Is(at + 2, sep) && c.Number(at + 3, 2, v.minute) &&
         c.Is(at + 5, sep) && c.Number(at + 6, 2, v.second) && c.Is(at + 8, L'.') &&
         c.Number(at + 9, 3, v.millisecond);
}

// Runs a parser on a copy so that a failure leaves the value as it was.
template <class Parse>
bool ParseInto(UnpackedValue& target, Parse parse) {
  // Starting from the present value keeps the fields a parser does not set: parsing a date leaves
  // the time of day alone.
  UnpackedValue v = target;
  if (!parse(v)) return false;
  target = v;
  return true;
}

void SetCurrent(UnpackedValue& v, bool utc) {
  timespec ts;
  // A failing clock leaves the value unchanged, whereas a failing conversion below clears it.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return;
  std::tm tm;
  const bool ok = utc ? gmtime_r(&ts.tv_sec, &tm) : localtime_r(&ts.tv_sec, &tm);
  if (!ok) {
    v._ClearTime();
    return;
  }
  v._SetFromSystemStruc(&tm);
  v.millisecond = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
}

// The two parts may both be negative. The sum fits 64 bits for about 292 years either side of
// 1970.
Time FromSecondsAndNs(std::int64_t seconds, std::int64_t ns) {
  return Time(seconds * kNsPerSecond + ns);
}

Time FromString(std::wstring_view text, std::wstring_view format, bool utc) {
  std::tm tm{};
  std::wistringstream in{std::wstring(text)};
  // get_time needs a terminated pattern, which a view does not promise.
  const std::wstring fmt(format);
  in >> std::get_time(&tm, fmt.c_str());
  tm.tm_isdst = -1;  // a local reading in summer is daylight-saving time
  const std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
  return Time::FromUtcTimeT(t);
}

}  // namespace

UnpackedValue::UnpackedValue(const std::tm& tm) { _SetFromSystemStruc(&tm); }

void UnpackedValue::_ClearTime() { *this = UnpackedValue(); }

// std::tm counts years from 1900 and months from 0. It has no fraction of a second, so millisecond
// keeps its value and the callers that know it set it afterwards.
void UnpackedValue::_SetFromSystemStruc(const std::tm* tm) {
  year = static_cast<std::uint16_t>(tm->tm_year + 1900);
  month = static_cast<std::uint16_t>(tm->tm_mon + 1);
  dayOfWeek = static_cast<std::uint16_t>(tm->tm_wday);
  day = static_cast<std::uint16_t>(tm->tm_mday);
  hour = static_cast<std::uint16_t>(tm->tm_hour);
  minute = static_cast<std::uint16_t>(tm->tm_min);
  second = static_cast<std::uint16_t>(tm->tm_sec);
}

std::tm UnpackedValue::GetAsStdTm() const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_wday = dayOfWeek;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

void UnpackedValue::SetCurrentUtcTime() { SetCurrent(*this, true); }
void UnpackedValue::SetCurrentLocalTime() { SetCurrent(*this, false); }

bool UnpackedValue::SetFromTimeVal(const TimeVal& tv) {
  const std::time_t t = static_cast<std::time_t>(tv.sec);
  std::tm tm;
  // The comparison catches a count of seconds that does not fit time_t.
  if (t != tv.sec || !gmtime_r(&t, &tm)) {
    _ClearTime();
    return false;
  }
  _SetFromSystemStruc(&tm);
  millisecond = static_cast<std::uint16_t>(tv.nsec / 1000000);
  return true;
}

std::uint32_t UnpackedValue::GetDateAsInteger() const {
  if (year < 1970)
    throw std::invalid_argument("UnpackedValue::GetDateAsInteger() : year must not be less 1970");
  if (month < 1 || month > 12)
    throw std::invalid_argument("UnpackedValue::GetDateAsInteger() : month must be 1 to 12");
  // Days since 1970-01-01, which itself is 0. For 2024-03-01: 19723 + 60 + 1 - 1 = 19783. The day
  // is not tested, so 31 April counts as 1 May.
  return DaysBeforeYear(year) + DaysBeforeMonth(year, month) + day - 1u;
}

std::uint32_t UnpackedValue::GetDateAsIntegerMJD() const { return GetDateAsInteger() + kMjdOf1970; }
std::uint64_t UnpackedValue::GetTotalHoursAsInteger() const {
  // Widened before the first multiplication, because the minutes, seconds and milliseconds are
  // built on this result. They also pass on the exceptions of GetDateAsInteger.
  return std::uint64_t{GetDateAsInteger()} * 24 + hour;
}
std::uint64_t UnpackedValue::GetTotalMinutesAsInteger() const {
  return GetTotalHoursAsInteger() * 60 + minute;
}
std::uint64_t UnpackedValue::GetTotalSecondsAsInteger() const {
  return GetTotalMinutesAsInteger() * 60 + second;
}
std::uint64_t UnpackedValue::GetTotalMillisecondsAsInteger() const {
  return GetTotalSecondsAsInteger() * 1000 + millisecond;
}

void UnpackedValue::SetDateFromInteger(std::uint32_t days) {
  // Dividing by the longest year can only guess too low, and the loop then steps forward. Day
  // 19783 gives 1970 + 54 = 2024, and 2025 starts at day 20089, so 2024 stays.
  unsigned y = 1970 + days / 366;  // never past the year sought
  while (DaysBeforeYear(y + 1) <= days) ++y;
  const std::uint32_t dayOfYear = days - DaysBeforeYear(y);
  // Searches back from December for the last month that starts on or before the day. Day 60 of
  // 2024 gives March, whose start is 60, and so the 1st.
  unsigned m = 12;
  while (m > 1 && DaysBeforeMonth(y, m) > dayOfYear) --m;
  year = static_cast<std::uint16_t>(y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(dayOfYear - DaysBeforeMonth(y, m) + 1);
}

// For example, 90061001 gives 1970-01-02 01:01:01.001. The day of the week is not set.
void UnpackedValue::SetTotalMillisecondsFromInteger(std::uint64_t ms) {
  hour = static_cast<std::uint16_t>(ms / 3600000 % 24);
  minute = static_cast<std::uint16_t>(ms / 60000 % 60);
  second = static_cast<std::uint16_t>(ms / 1000 % 60);
  millisecond = static_cast<std::uint16_t>(ms % 1000);
  SetDateFromInteger(static_cast<std::uint32_t>(ms / 86400000));
}

char* UnpackedValue::FormatDate(char* out, char sep) const { return PutDate(*this, out, sep); }
wchar_t* UnpackedValue::FormatDate(wchar_t* out, wchar_t sep) const {
  return PutDate(*this, out, sep);
}
char* UnpackedValue::FormatTime(char* out, char sep) const { return PutTime(*this, out, sep); }
wchar_t* UnpackedValue::FormatTime(wchar_t* out, wchar_t sep) const {
  return PutTime(*this, out, sep);
}
char* UnpackedValue::FormatDateTime(char* out, char ds, char ts, char between) const {
  return PutDateTime(*this, out, ds, ts, between);
}
wchar_t* UnpackedValue::FormatDateTime(wchar_t* out, wchar_t ds, wchar_t ts,
                                       wchar_t between) const {
  return PutDateTime(*this, out, ds, ts, between);
}
char* UnpackedValue::FormatDateTimeCompact(char* out) const { return PutCompact(*this, out); }
wchar_t* UnpackedValue::FormatDateTimeCompact(wchar_t* out) const { return PutCompact(*this, out); }

bool UnpackedValue::SetDateFromString(std::wstring_view text, wchar_t sep) {
  return ParseInto(*this, [&](UnpackedValue& v) { return ParseDate(Cursor(text), 0, sep, v); });
}

bool UnpackedValue::SetDateFromCompactString(std::wstring_view text) {
  return ParseInto(*this, [&](UnpackedValue& v) {
    const Cursor c(text);
    return c.Number(0, 4, v.year) && c.Number(4, 2, v.month) && c.Number(6, 2, v.day);
  });
}

bool UnpackedValue::SetTimeFromString(std::wstring_view text, wchar_t sep) {
  return ParseInto(*this, [&](UnpackedValue& v) { return ParseTime(Cursor(text), 0, sep, v); });
}

bool UnpackedValue::SetDateTimeFromString(std::wstring_view text, wchar_t dateSep,
                                          wchar_t timeSep) {
  return ParseInto(*this, [&](UnpackedValue& v) {
    const Cursor c(text);
    // The date fills positions 0 to 9, the blank is at 10 and the time starts at 11.
    return ParseDate(c, 0, dateSep, v) && c.Is(10, L' ') && ParseTime(c, 11, timeSep, v);
  });
}

bool UnpackedValue::operator==(const UnpackedValue& o) const {
  // The day of the week is left out: setting a date from a number or a text does not update it, so
  // equal moments may differ in it.
  return year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second && millisecond == o.millisecond;
}

bool UnpackedValue::operator<(const UnpackedValue& o) const {
  // Ordered from the largest unit down, so the first difference decides. These are the fields that
  // equality compares, which keeps the two operators consistent.
  const std::uint16_t a[] = {year, month, day, hour, minute, second, millisecond};
  const std::uint16_t b[] = {o.year, o.month, o.day, o.hour, o.minute, o.second, o.millisecond};
  for (int i = 0; i < 7; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// ---- Time ----

std::time_t Time::UtcTimeT() const { return static_cast<std::time_t>(ns_ / kNsPerSecond); }
std::time_t Time::LocalTimeT() const { return UtcToLocalTimeT(UtcTimeT()); }

std::int64_t Time::UtcFileTime() const {
  // Zero stays zero instead of becoming the file time of 1970; FromUtcFileTime maps it back the
  // same way.
  if (ns_ == 0) return 0;
  // Whole seconds and the rest are converted apart: 1.5 seconds after 1970 adds 10000000 and
  // 5000000 units to the offset. What is below 100 nanoseconds is lost.
  return std::int64_t{UtcTimeT()} * kFileTimeUnitsPerSecond + kFileTimeEpochOffset +
         (ns_ / 100) % kFileTimeUnitsPerSecond;
}

std::int64_t Time::LocalFileTime() const {
  if (ns_ == 0) return 0;
  return std::int64_t{LocalTimeT()} * kFileTimeUnitsPerSecond + kFileTimeEpochOffset +
         (ns_ / 100) % kFileTimeUnitsPerSecond;
}

Time Time::FromUtcFileTime(std::int64_t count) {
  if (count == 0) return Time();
  // The epoch offset is a whole number of seconds (11644473600), so dividing both terms first
  // loses nothing; the rest of the count is added as nanoseconds.
  const std::int64_t seconds =
      count / kFileTimeUnitsPerSecond - kFileTimeEpochOffset / kFileTimeUnitsPerSecond;
  return FromSecondsAndNs(seconds, (count % kFileTimeUnitsPerSecond) * 100);
}

Time Time::FromLocalFileTime(std::int64_t count) {
  if (count == 0) return Time();
  const std::int64_t local =
      count / kFileTimeUnitsPerSecond - kFileTimeEpochOffset / kFileTimeUnitsPerSecond;
  // Only the whole seconds pass through the zone rules; the fraction is the same in local time and
  // UTC.
  const std::int64_t seconds = LocalToUtcTimeT(static_cast<std::time_t>(local));
  return FromSecondsAndNs(seconds, (count % kFileTimeUnitsPerSecond) * 100);
}

Time Time::Local() const {
  // Adds the zone's offset at this moment, 7200 seconds at UTC+2, and keeps the fraction. The
  // result holds a local reading, so a further local conversion would shift it again.
  return Time(ns_ + (std::int64_t{LocalTimeT()} - std::int64_t{UtcTimeT()}) * kNsPerSecond);
}

Time Time::DayStartUtc() const {
  // The division cuts off the time of day: 90000 seconds gives 86400, the start of 1970-01-02.
  return FromUtcTimeT(UtcTimeT() / kSecondsPerDay * kSecondsPerDay);
}
Time Time::NextDayStartUtc() const {
  return FromUtcTimeT(UtcTimeT() / kSecondsPerDay * kSecondsPerDay + kSecondsPerDay);
}
Time Time::DayStartLocal() const {
  // Cut on the local reading and only then converted back, so the offset used is the one in force
  // at midnight, even if the clock changed later that day.
  return FromLocalTimeT(LocalTimeT() / kSecondsPerDay * kSecondsPerDay);
}
Time Time::NextDayStartLocal() const {
  // The day is added to the local reading, not to the UTC time, so the result is the next midnight
  // also when the day has 23 or 25 hours.
  return FromLocalTimeT(LocalTimeT() / kSecondsPerDay * kSecondsPerDay + kSecondsPerDay);
}
// Hours are those of UTC: in a zone at UTC+5:30 the result reads half past on a local clock.
Time Time::HourStart() const { return FromUtcTimeT(UtcTimeT() / 3600 * 3600); }
Time Time::NextHourStart() const { return FromUtcTimeT(UtcTimeT() / 3600 * 3600 + 3600); }

Time Time::FromUtcTimeT(std::time_t t) { return FromSecondsAndNs(t, 0); }
Time Time::FromLocalTimeT(std::time_t t) { return FromSecondsAndNs(LocalToUtcTimeT(t), 0); }
Time Time::FromUtcMillisec(std::int64_t ms) {
  // Quotient and remainder have the same sign, so times before 1970 work too: -1500 gives -1
  // second and -500000000 nanoseconds.
  return FromSecondsAndNs(ms / 1000, ms % 1000 * 1000000);
}
Time Time::FromLocalMillisec(std::int64_t ms) {
  return FromSecondsAndNs(LocalToUtcTimeT(static_cast<std::time_t>(ms / 1000)),
                          ms % 1000 * 1000000);
}
Time Time::FromUtcMicrosec(std::int64_t us) {
  return FromSecondsAndNs(us / 1000000, us % 1000000 * 1000);
}
Time Time::FromLocalMicrosec(std::int64_t us) {
  return FromSecondsAndNs(LocalToUtcTimeT(static_cast<std::time_t>(us / 1000000)),
                          us % 1000000 * 1000);
}
Time Time::FromUtcStringW(std::wstring_view text, std::wstring_view format) {
  return FromString(text, format, true);
}
Time Time::FromLocalStringW(std::wstring_view text, std::wstring_view format) {
  return FromString(text, format, false);
}

// ---- free functions ----

std::time_t UtcToLocalTimeT(std::time_t t) {
  std::tm tm = ZeroTm();
  localtime_r(&t, &tm);
  // Reading the local fields as if they were UTC makes the local count: 0 becomes 7200 at UTC+2.
  return timegm(&tm);
}

// Undoes UtcToLocalTimeT except around a clock change: a reading that occurs twice in autumn maps
// to just one of its two moments.
std::time_t LocalToUtcTimeT(std::time_t t) {
  std::tm tm = ZeroTm();
  gmtime_r(&t, &tm);
  // gmtime says "no daylight saving"; mktime must find out itself, or a
  // summer reading would be taken as standard time and land an hour off.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// In seconds, positive east of Greenwich, with daylight saving included when it applies at that
// moment.
std::int64_t TimeZoneOffsetTimeT(std::time_t t) { return std::int64_t{UtcToLocalTimeT(t)} - t; }
std::int64_t TimeZoneOffsetNowTimeT() { return TimeZoneOffsetTimeT(std::time(nullptr)); }

// Returns the caller's buffer, or null when the year does not fit std::tm.
std::tm* GmTime(std::tm* out, std::time_t t) { return gmtime_r(&t, out); }
std::tm* LocalTime(std::tm* out, std::time_t t) { return localtime_r(&t, out); }

std::tm GmTime(std::time_t t) {
  std::tm tm = ZeroTm();
  gmtime_r(&t, &tm);
  return tm;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm = ZeroTm();
  localtime_r(&t, &tm);
  return tm;
}

// The caller's structure is normalized as well: 32 January becomes 1 February in it.
std::time_t MkTime(std::tm* tm) { return std::mktime(tm); }
std::time_t MkGmTime(std::tm* tm) { return timegm(tm); }

}  // namespace DateTime
