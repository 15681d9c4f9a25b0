/*
 * Checks the wide text that statistic records print, what their Reset keeps, and how validation
 * levels convert to and from names. Expected texts are literals except for the clock part, which
 * is worked out in local time so that the result does not depend on the machine's time zone.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>

#include "metrics/stat_data.h"
#include "metrics/validation.h"

namespace metrics {
namespace {

// 22:13:20 UTC, a whole second, so the conversion to time_t loses nothing.
const SysTimePoint kNoon{std::chrono::seconds(1700000000)};

// The same instant as the text form prints it: local time, "HH:MM:SS".
std::wstring LocalClock(SysTimePoint point) {
  const std::time_t t = std::chrono::system_clock::to_time_t(point);
  std::tm tm{};
  localtime_r(&t, &tm);
  wchar_t text[16];
  std::wcsftime(text, 16, L"%T", &tm);
  return text;
}

template <typename Record>
std::wstring StreamText(const Record& record) {
  std::wostringstream out;
  record.ToStream(out);
  return out.str();
}

TEST(StatDataText, EmptyAndFilledRecords) {
  // Steps decides the form: at 0 only the count is printed.
  EXPECT_EQ(StreamText(ValueStatData<int>{}), L": steps=0");
  EXPECT_EQ(StreamText(DurationStatData<long long>{}), L"steps = 0");

  ValueStatData<int> ints;
  ints.Steps = 5;
  ints.Max = 9;
  ints.Avg = 4;
  ints.Min = 1;
  ints.MaxTimePoint = kNoon;
  EXPECT_EQ(StreamText(ints), L" steps=5 max=9 at " + LocalClock(kNoon) + L" avg=4 min=1");

  ValueStatData<double> doubles;
  doubles.Steps = 2;
  doubles.Max = 2.5;
  doubles.Avg = 1.25;
  doubles.Min = 0.004;
  // Sets the digits after the point: 2.5 prints as 2.50 and 0.004 rounds to 0.00.
  doubles.Precision = 2;
  EXPECT_EQ(StreamText(doubles), L" steps=2 max=2.50 avg=1.25 min=0.00");  // no time: unset point

  DurationStatData<long long> durations;
  durations.Steps = 12;
  durations.Max = 250;
  durations.Avg = 120;
  durations.Min = 80;
  durations.Ratio = 0.012;
  durations.MaxTimePoint = kNoon;
  EXPECT_EQ(StreamText(durations),
            L"Steps = 12 max=250 at " + LocalClock(kNoon) + L" avg=120 min=80 ratio=0.012000");
}

TEST(StatData, ResetKeepsWhatItShould) {
  ValueStatData<double> values;
  values.Steps = 3;
  values.Avg = values.Min = values.Max = 1;
  values.MaxTimePoint = kNoon;
  values.Precision = 3;
  // Clears the figures but keeps the time of the maximum and the precision.
  values.Reset();
  EXPECT_EQ(values.Steps, 0u);
  EXPECT_EQ(values.Max, 0.0);
  EXPECT_EQ(values.MaxTimePoint, kNoon);
  EXPECT_EQ(values.Precision, 3);

  DurationStatData<int> durations;
  durations.Steps = 1;
  durations.Min = 4;
  durations.Ratio = 0.5;
  durations.MaxTimePoint = kNoon;
  // Unlike the value record, this one returns wholly to its defaults, where Min is -1 and not 0.
  durations.Reset();
  EXPECT_EQ(durations, DurationStatData<int>{});
  EXPECT_EQ(durations.Min, -1);
}

// Names match by exact case and an unknown one reads as Ok; an unknown level gives an empty name.
TEST(Validation, ConvertsExactNames) {
  EXPECT_EQ(MetricsValidationToStr(Validation::Warning), L"Warning");
  EXPECT_EQ(MetricsValidationToStr(static_cast<Validation>(7)), L"");
  EXPECT_EQ(StrToMetricsValidation(L"Error"), Validation::Error);
  EXPECT_EQ(StrToMetricsValidation(L"warning"), Validation::Ok);
}

}  // namespace
}  // namespace metrics
