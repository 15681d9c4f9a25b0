/*
 * Checks calendar fields, instants and printed times against hand-counted values, the C library
 * and real daylight-saving changes. UnpackedValue holds the separate fields and is tested for
 * counts, ordering, text and parsing; Time holds nanoseconds since 1970 and is tested for its UTC,
 * local and file-time forms. Several tests reuse one instant, 2024-03-09 07:05:02 UTC, which is
 * second 1709967902, so their expectations have to agree. Tests that depend on the time zone use
 * the LocalZone fixture, which changes the process-wide TZ: they must call Use before the first
 * local conversion, and the fixture restores the old zone afterwards.
 */
#include "base/time/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/time/hrt.h"
#include "base/time/put_time.h"

namespace {

using DateTime::Time;
using DateTime::UnpackedValue;

// The casts let the tables pass plain ints. dayOfWeek is not set here, so a test that cares about
// it has to set or check it on its own.
UnpackedValue Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  UnpackedValue v;
  v.year = static_cast<std::uint16_t>(y);
  v.month = static_cast<std::uint16_t>(mo);
  v.day = static_cast<std::uint16_t>(d);
  v.hour = static_cast<std::uint16_t>(h);
  v.minute = static_cast<std::uint16_t>(mi);
  v.second = static_cast<std::uint16_t>(s);
  v.millisecond = static_cast<std::uint16_t>(ms);
  return v;
}

TEST(UnpackedValue, DayCounts) {
  struct Case {
    UnpackedValue date;
    std::uint32_t days;
  };
  // The dates sit on both sides of leap days: 1972-02-29 is 730 days for two years plus 31 plus
  // 28, so 789. The year 2000 has a leap day (10957 + 31 + 29 = 11017), unlike 2100.
  const Case cases[] = {
      {Make(1970, 1, 1), 0},      {Make(1972, 2, 29), 789},  {Make(1972, 3, 1), 790},
      {Make(2000, 1, 1), 10957},  {Make(2000, 3, 1), 11017}, {Make(2024, 3, 9), 19791},
      {Make(2100, 2, 28), 47540}, {Make(2100, 3, 1), 47541},  // 2100 is no leap year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.date.GetDateAsInteger(), c.days)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
    // Starts from another date with a time of 01:02:03.004, so the comparison shows that setting
    // the date replaces year, month and day and leaves the time alone.
    UnpackedValue back = Make(1999, 9, 9, 1, 2, 3, 4);
    back.SetDateFromInteger(c.days);
    EXPECT_EQ(back, Make(c.date.year, c.date.month, c.date.day, 1, 2, 3, 4));
  }
  // The modified Julian count is the same day number moved by 40587: 10957 + 40587 = 51544.
  EXPECT_EQ(Make(1970, 1, 1).GetDateAsIntegerMJD(), 40587u);
  EXPECT_EQ(Make(2000, 1, 1).GetDateAsIntegerMJD(), 51544u);
  // Day 19791 gives 19791 * 86400 = 1709942400 seconds, and 07:05:02 adds 25502.
  EXPECT_EQ(Make(2024, 3, 9, 7, 5, 2).GetTotalSecondsAsInteger(), 1709967902u);
  EXPECT_EQ(Make(2024, 3, 9, 7, 5, 2, 9).GetTotalMillisecondsAsInteger(), 1709967902009u);
  EXPECT_EQ(Make(1970, 1, 2, 3, 4).GetTotalMinutesAsInteger(), 27u * 60 + 4);

  // The last millisecond of the first day. Setting the total leaves dayOfWeek as it was, and since
  // == ignores that field, it needs a check of its own.
  UnpackedValue v;
  v.dayOfWeek = 5;
  v.SetTotalMillisecondsFromInteger(86399999);
  EXPECT_EQ(v, Make(1970, 1, 1, 23, 59, 59, 999));
  EXPECT_EQ(v.dayOfWeek, 5);
}

TEST(UnpackedValue, DayCountsAgreeWithTheCLibraryEveryDay) {
  // Every day from 1970 to 2400 and back; the C library is the reference
  // as far as its time_t reaches (a 32-bit one ends in 2038).
  const std::uint32_t last = Make(2400, 12, 31).GetDateAsInteger();
  // Day 24000 is second 2073600000, still below the 2147483647 that a signed 32-bit time_t can
  // hold. Later days are then checked only by the round trip through UnpackedValue.
  const std::uint32_t lastForTimeT = sizeof(std::time_t) == 4 ? 24000 /* 2035 */ : last;
  for (std::uint32_t d = 0; d <= last; ++d) {
    UnpackedValue v;
    v.SetDateFromInteger(d);
    ASSERT_EQ(v.GetDateAsInteger(), d);
    if (d > lastForTimeT) continue;
    // timegm reads the fields as UTC, so the zone of the machine does not matter. It may also
    // normalize the struct it is given, hence the local copy.
    std::tm tm = v.GetAsStdTm();
    ASSERT_EQ(timegm(&tm), static_cast<std::time_t>(d) * 86400)
        << v.year << "-" << v.month << "-" << v.day;
  }
}

TEST(UnpackedValue, DayCountRejectsDatesItCannotCount) {
  // A year before 1970, a default value, and months just outside 1 to 12. The larger units are
  // built on the day count, so they have to throw too instead of returning a number.
  for (const UnpackedValue& bad :
       {Make(1969, 12, 31), UnpackedValue(), Make(2024, 13, 1), Make(2024, 0, 1)}) {
    EXPECT_THROW(bad.GetDateAsInteger(), std::invalid_argument);
    EXPECT_THROW(bad.GetDateAsIntegerMJD(), std::invalid_argument);
    EXPECT_THROW(bad.GetTotalHoursAsInteger(), std::invalid_argument);
    EXPECT_THROW(bad.GetTotalMinutesAsInteger(), std::invalid_argument);
    EXPECT_THROW(bad.GetTotalSecondsAsInteger(), std::invalid_argument);
    EXPECT_THROW(bad.GetTotalMillisecondsAsInteger(), std::invalid_argument);
  }
  // That an early year throws is covered by the loop above; this part pins the message text.
  try {
    Make(1969, 1, 1).GetDateAsInteger();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "UnpackedValue::GetDateAsInteger() : year must not be less 1970");
  }
}

TEST(UnpackedValue, ComparisonIgnoresDayOfWeek) {
  UnpackedValue a = Make(2024, 3, 9, 7, 5, 2, 1);
  UnpackedValue b = a;
  b.dayOfWeek = 3;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a <= b && a >= b);
  // Each entry is later in one field while the fields below it are smaller or equal: 2025-01-01
  // has a lower month and day than 2024-03-09. A comparison that does not decide on the most
  // significant difference fails here.
  const UnpackedValue later[] = {Make(2025, 1, 1),
                                 Make(2024, 4, 1),
                                 Make(2024, 3, 10),
                                 Make(2024, 3, 9, 8),
                                 Make(2024, 3, 9, 7, 6),
                                 Make(2024, 3, 9, 7, 5, 3),
                                 Make(2024, 3, 9, 7, 5, 2, 2)};
  for (const auto& l : later) {
    EXPECT_TRUE(a < l);
    EXPECT_TRUE(l > a);
    EXPECT_FALSE(l <= a);
  }
}

TEST(UnpackedValue, FixedWidthForms) {
  const UnpackedValue v = Make(2024, 3, 9, 7, 5, 2, 123);
  const UnpackedValue t = Make(2024, 3, 9, 9, 5, 3, 7);
  struct Case {
    const char* expected;
    char* (*narrow)(const UnpackedValue&, char*);
    wchar_t* (*wide)(const UnpackedValue&, wchar_t*);
  };
  // Lambdas without captures convert to function pointers, so one row drives both the narrow and
  // the wide overload. A separator of 0 leaves the separators out, and in FormatTime it also drops
  // the milliseconds: 07:05:02.123 becomes 070502.
  const Case cases[] = {
      {"2024-03-09", [](const UnpackedValue& x, char* o) { return x.FormatDate(o, '-'); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatDate(o, L'-'); }},
      {"20240309", [](const UnpackedValue& x, char* o) { return x.FormatDate(o, 0); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatDate(o, 0); }},
      {"07:05:02.123", [](const UnpackedValue& x, char* o) { return x.FormatTime(o, ':'); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatTime(o, L':'); }},
      {"070502", [](const UnpackedValue& x, char* o) { return x.FormatTime(o, 0); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatTime(o, 0); }},
      {"2024/03/09 07:05:02.123",
       [](const UnpackedValue& x, char* o) { return x.FormatDateTime(o, '/', ':', ' '); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatDateTime(o, L'/', L':', L' '); }},
      {"2024-03-09 07_05_02.123",
       [](const UnpackedValue& x, char* o) { return x.FormatDateTime(o, '-', '_', ' '); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatDateTime(o, L'-', L'_', L' '); }},
      {"20240309-070502",
       [](const UnpackedValue& x, char* o) { return x.FormatDateTimeCompact(o); },
       [](const UnpackedValue& x, wchar_t* o) { return x.FormatDateTimeCompact(o); }},
  };
  for (const auto& c : cases) {
    char n[32];
    wchar_t w[32];
    const std::string expected = c.expected;
    // The formatters return the end of the text, so calls can be chained. Comparing the buffer as
    // a string also proves that a terminator was written; the longest form takes 23 characters
    // plus that terminator.
    EXPECT_EQ(c.narrow(v, n), n + expected.size());
    EXPECT_EQ(n, expected);
    EXPECT_EQ(c.wide(v, w), w + expected.size());
    EXPECT_EQ(std::wstring(w), std::wstring(expected.begin(), expected.end()));
  }
  char n[32];
  t.FormatTime(n, 0);
  EXPECT_STREQ(n, "090503");
  t.FormatTime(n, ':');
  EXPECT_STREQ(n, "09:05:03.007");
}

TEST(UnpackedValue, StrictParsers) {
  enum Form { Date, Compact, Clock, Both };
  struct Case {
    Form form;
    const wchar_t* text;
    wchar_t sep;
    bool ok;
    UnpackedValue expected;  // for a failure: the value stays the start value
  };
  // No field is zero, so a parser that clears or half-writes the value on failure is noticed.
  const UnpackedValue start = Make(1999, 1, 2, 3, 4, 5, 6);
  // Strict means digits and separators, not ranges: 2024-13-45 is accepted, and month 13 is
  // refused only when days are counted. In the row with separator 0 the terminator of "2024"
  // equals the separator, yet the short text must fail. The combined form ignores text after the
  // milliseconds, but with T instead of a space it fails and leaves even the valid date unwritten.
  const Case cases[] = {
      {Date, L"2024-03-09", L'-', true, Make(2024, 3, 9, 3, 4, 5, 6)},
      {Date, L"2024/03-09", L'-', false, start},
      {Date, L"2024-13-45", L'-', true, Make(2024, 13, 45, 3, 4, 5, 6)},
      {Date, L"2024-03-0", L'-', false, start},
      {Date, L"2024", L'\0', false, start},
      {Compact, L"20240309", 0, true, Make(2024, 3, 9, 3, 4, 5, 6)},
      {Compact, L"2024030x", 0, false, start},
      {Clock, L"07:05:02.123", L':', true, Make(1999, 1, 2, 7, 5, 2, 123)},
      {Clock, L"07:05:02,123", L':', false, start},
      {Clock, L"07:05:02.12", L':', false, start},
      {Both, L"2024-03-09 07:05:02.123xyz", L':', true, Make(2024, 3, 9, 7, 5, 2, 123)},
      {Both, L"2024-03-09T07:05:02.123", L':', false, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text " << std::string(c.text, c.text + std::wcslen(c.text)));
    UnpackedValue v = start;
    bool ok = false;
    switch (c.form) {
      case Date:
        ok = v.SetDateFromString(c.text, c.sep);
        break;
      case Compact:
        ok = v.SetDateFromCompactString(c.text);
        break;
      case Clock:
        ok = v.SetTimeFromString(c.text, c.sep);
        break;
      case Both:
        ok = v.SetDateTimeFromString(c.text, L'-', c.sep);
        break;
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(v, c.expected);
  }
}

TEST(UnpackedValue, FromSystemValues) {
  UnpackedValue v;
  // The second member is nanoseconds, cut and not rounded: 999999999 gives 999 ms, so the second
  // does not move on.
  ASSERT_TRUE(v.SetFromTimeVal(TimeVal{1709967902, 999999999}));
  EXPECT_EQ(v, Make(2024, 3, 9, 7, 5, 2, 999));
  EXPECT_EQ(v.dayOfWeek, 6);  // a Saturday
  const std::tm tm = v.GetAsStdTm();
  // std::tm has no milliseconds, so they come back as 0. Its years count from 1900 and its months
  // from 0, hence 124 and 2.
  EXPECT_EQ(UnpackedValue(tm), Make(2024, 3, 9, 7, 5, 2, 0));
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 2);

  // Seconds past 2038 are broken down where time_t has room for them, and
  // refused rather than wrapped where it has not.
  UnpackedValue far = Make(1999, 1, 1);
  const bool farOk = far.SetFromTimeVal(TimeVal{4102444800LL /* 2100-01-01 */, 5000000});
  if (sizeof(std::time_t) >= 8) {
    EXPECT_TRUE(farOk);
    EXPECT_EQ(far, Make(2100, 1, 1, 0, 0, 0, 5));
  } else {
    EXPECT_FALSE(farOk);
    // A refused time value resets the fields to the default, unlike the string parsers, which keep
    // the old value.
    EXPECT_EQ(far, UnpackedValue());
  }

  // Between the clock's readings before and after, however long a loaded
  // machine took in between (a second's slack for the coarse clock).
  const std::int64_t before = std::time(nullptr);
  UnpackedValue now;
  now.SetCurrentUtcTime();
  const std::int64_t after = std::time(nullptr);
  const auto seconds = static_cast<std::int64_t>(now.GetTotalSecondsAsInteger());
  EXPECT_GE(seconds, before - 1);
  EXPECT_LE(seconds, after + 1);
}

TEST(Time, UtcConversions) {
  const Time t(1709967902LL * 1000000000 + 123456789);
  EXPECT_EQ(t.UtcTimeT(), 1709967902);
  // File time counts 100 ns ticks from 1601, and the large constant is the distance to 1970. The
  // fraction 123456789 ns becomes 1234567 ticks; the last 89 ns are lost, so the way back yields a
  // multiple of 100 ns.
  EXPECT_EQ(t.UtcFileTime(), 1709967902LL * 10000000 + 116444736000000000LL + 1234567);
  EXPECT_EQ(Time::FromUtcFileTime(t.UtcFileTime()), Time(t.Nanoseconds() / 100 * 100));
  // Zero is special: it stays zero in both directions instead of being moved by the epoch
  // distance.
  EXPECT_EQ(Time().UtcFileTime(), 0);
  EXPECT_EQ(Time::FromUtcFileTime(0), Time());
  EXPECT_EQ(t.DayStartUtc(), Time::FromUtcTimeT(1709942400));
  EXPECT_EQ(t.NextDayStartUtc(), Time::FromUtcTimeT(1709942400 + 86400));
  EXPECT_EQ(t.HourStart(), Time::FromUtcTimeT(1709967600));
  EXPECT_EQ(t.NextHourStart(), Time::FromUtcTimeT(1709967600 + 3600));
  EXPECT_EQ(Time::FromUtcMillisec(1709967902123), Time(1709967902123000000));
  EXPECT_EQ(Time::FromUtcMicrosec(1709967902123456), Time(1709967902123456000));
  EXPECT_EQ(Time::FromUtcStringW(L"2024-03-09 07:05:02", L"%Y-%m-%d %H:%M:%S"),
            Time::FromUtcTimeT(1709967902));
}

// Runs a test body under a given time zone and restores the previous one.
class LocalZone : public testing::Test {
 protected:
  // setenv alone is not enough: tzset makes the C library read the zone again.
  void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // The old zone is copied because a later setenv may invalidate the pointer from getenv. hadTz_
  // keeps an unset TZ apart from an empty one.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LocalZone, LocalFormsAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    std::time_t utc;           // an instant
    std::int64_t offset;       // local - UTC at that instant, seconds
    std::time_t dayStart;      // UTC instant of that local day's midnight
    std::time_t nextDayStart;  // and of the next one
  };
  // Midnight can have another offset than the instant itself. On 2024-03-10 at 12:00Z New York is
  // at -4 hours, but its day began at -5, at 1710046800; using -4 would give 1710043200, an hour
  // early. No instant lies in an hour that a change skips or repeats, so each local reading maps
  // back to exactly one instant.
  const Case cases[] = {
      // New York: spring forward on 2024-03-10 (a 23-hour day), fall back on 2024-11-03 (25 hours).
      {"America/New_York", 1710072000 /* 03-10 12:00Z */, -4 * 3600, 1710046800, 1710129600},
      {"America/New_York", 1710028800 + 3 * 3600 /* 03-10 03:00Z */, -5 * 3600, 1710046800 - 86400,
       1710046800},
      {"America/New_York", 1719835200 /* 07-01 12:00Z */, -4 * 3600, 1719806400,
       1719806400 + 86400},
      {"America/New_York", 1730635200 /* 11-03 12:00Z */, -5 * 3600, 1730606400, 1730696400},
      {"America/New_York", 1704110400 /* 01-01 12:00Z */, -5 * 3600, 1704085200,
       1704085200 + 86400},
      // Moscow: daylight saving in 2010 (from 2010-03-28), the move from +4 to +3 on 2014-10-26.
      {"Europe/Moscow", 1269777600 /* 2010-03-28 12:00Z */, 4 * 3600, 1269723600, 1269806400},
      {"Europe/Moscow", 1277985600 /* 2010-07-01 12:00Z */, 4 * 3600, 1277928000,
       1277928000 + 86400},
      {"Europe/Moscow", 1264939200 /* 2010-01-31 12:00Z */, 3 * 3600, 1264885200,
       1264885200 + 86400},
      {"Europe/Moscow", 1414324800 /* 2014-10-26 12:00Z */, 3 * 3600, 1414267200, 1414357200},
      {"Europe/Moscow", 1719835200 /* 2024-07-01 12:00Z */, 3 * 3600, 1719781200,
       1719781200 + 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " at " << c.utc);
    Use(c.zone);
    const Time t = Time::FromUtcTimeT(c.utc);
    // A quarter of a second has to survive the conversions to local time and back, and has to
    // vanish in the day starts.
    const Time withFraction(t.Nanoseconds() + 250000000);
    EXPECT_EQ(DateTime::TimeZoneOffsetTimeT(c.utc), c.offset);
    EXPECT_EQ(DateTime::TimeZoneOffset(c.utc).count(), c.offset * 1000000000);
    EXPECT_EQ(t.LocalTimeT(), c.utc + c.offset);
    EXPECT_EQ(withFraction.Local(), Time(withFraction.Nanoseconds() + c.offset * 1000000000));
    EXPECT_EQ(withFraction.DayStartLocal(), Time::FromUtcTimeT(c.dayStart));
    EXPECT_EQ(withFraction.NextDayStartLocal(), Time::FromUtcTimeT(c.nextDayStart));
    EXPECT_EQ(Time::FromLocalTimeT(c.utc + c.offset), t);
    EXPECT_EQ(Time::FromLocalMillisec((c.utc + c.offset) * 1000 + 250), withFraction);
    EXPECT_EQ(Time::FromLocalMicrosec((c.utc + c.offset) * 1000000 + 250000), withFraction);
    EXPECT_EQ(Time::FromLocalFileTime(withFraction.LocalFileTime()), withFraction);
    EXPECT_EQ(withFraction.LocalFileTime() - withFraction.UtcFileTime(), c.offset * 10000000);

    // The local wall-clock reading as text and back.
    UnpackedValue local(DateTime::LocalTime(c.utc));
    wchar_t text[32];
    local.FormatDateTime(text, L'-', L':', L' ');
    // Index 19 is the dot after "YYYY-MM-DD HH:MM:SS"; the parse format has no field for a
    // fraction.
    text[19] = 0;  // drop the milliseconds
    EXPECT_EQ(Time::FromLocalStringW(text, L"%Y-%m-%d %H:%M:%S"), t) << std::wstring(text).size();
    EXPECT_EQ(local.GetTotalSecondsAsInteger(), static_cast<std::uint64_t>(c.utc + c.offset));
  }
}

TEST_F(LocalZone, PutTimePrintsLocalOrUtcWithMilliseconds) {
  Use("America/New_York");
  using std::chrono::system_clock;
  const auto point = system_clock::time_point(
      std::chrono::milliseconds(1719835200007LL));  // 2024-07-01 12:00:00.007Z
  // The second template argument appends the milliseconds after the whole format, even after
  // %H:%M; the third picks UTC over local time. The extra parentheses keep the template commas
  // from splitting the macro's arguments.
  EXPECT_EQ((DateTime::PutTime<char, true, false>(point, "%F %T").ToString()),
            "2024-07-01 08:00:00.007");
  EXPECT_EQ((DateTime::PutTime<char, true, true>(point, "%T").ToString()), "12:00:00.007");
  EXPECT_EQ((DateTime::PutTime<char, false, true>(point, "%T").ToString()), "12:00:00");
  EXPECT_EQ((DateTime::PutTime<wchar_t, true, true>(point, L"%H:%M").ToString()), L"12:00.007");

  // A point less than a second after the epoch counts as not set and prints as empty text.
  const auto nearEpoch = system_clock::time_point(std::chrono::milliseconds(999));
  DateTime::PutTime<char, true, true> unset(nearEpoch, "%T");
  EXPECT_FALSE(unset.IsSet());
  EXPECT_EQ(unset.ToString(), "");

  // A steady point is printed as a plain duration: 3723004 ms is 1 h 2 min 3 s 4 ms. The New York
  // offset must not be applied, although the UTC argument is false.
  const auto steady = std::chrono::steady_clock::time_point(std::chrono::milliseconds(3723004));
  EXPECT_EQ((DateTime::PutTime<char, true, false>(steady, "%T").ToString()), "01:02:03.004");
  DateTime::PutTime<char, true, false> init;
  init._Init(61005, "%M:%S");
  EXPECT_EQ(init.ToString(), "01:01.005");

  // The width set afterwards still reaches the 5, so streaming a time does not disturb later
  // output.
  std::ostringstream s;
  s << DateTime::PutTime<char, true, true>(point, "%S") << std::setw(3) << 5;
  EXPECT_EQ(s.str(), "00.007  5");
}

}  // namespace
