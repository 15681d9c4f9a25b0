/*
 * Checks the count, minimum, maximum and average that ValStatistic gathers, and the text line made
 * from them. Values go in through AddVal; GetStatData takes a snapshot, with the scale in force at
 * that point, and empties the statistic when passed true. The text tests take the time of the
 * maximum from a snapshot or cut around it, since it differs from run to run.
 */
#include "base/stats/val_statistic.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/time/put_time.h"
#include "support/test_environment.h"

namespace {

template <class T>
class ValStatisticTyped : public testing::Test {};
using ValueTypes = testing::Types<double, float, unsigned int, int, unsigned long long, long long>;
TYPED_TEST_SUITE(ValStatisticTyped, ValueTypes);

TYPED_TEST(ValStatisticTyped, FiguresOfEveryInstance) {
  ValStatistic<TypeParam> statistic(L"V", 1.0, 6);
  EXPECT_TRUE(statistic.IsEmpty());
  // The repeated 7 counts as a step of its own: 22 / 4 = 5.5.
  for (TypeParam value : {TypeParam(3), TypeParam(7), TypeParam(5), TypeParam(7)})
    statistic.AddVal(value);
  auto const data = statistic.GetStatData(false);
  EXPECT_EQ(data.steps, 4u);
  EXPECT_EQ(data.min, TypeParam(3));
  EXPECT_EQ(data.max, TypeParam(7));
  EXPECT_DOUBLE_EQ(data.avg, 5.5);
  EXPECT_EQ(data.precision, 6);
  EXPECT_EQ(data.name, statistic.GetId());

  // Values already added are scaled too: max becomes 7 * 0.5 = 3.5, or 3 for integer types, and
  // the average, a double, goes from 5.5 to 2.75.
  statistic.SetLogScale(0.5);
  auto const scaled = statistic.GetStatData(true);
  EXPECT_EQ(scaled.max, TypeParam(7 * 0.5)) << "integers truncate, floating types keep 3.5";
  EXPECT_DOUBLE_EQ(scaled.avg, 2.75);
  EXPECT_TRUE(statistic.IsEmpty());

  // The scale outlives the reset: 9 * 0.5 = 4.5, or 4 for integer types.
  statistic.AddVal(TypeParam(9));
  auto const fresh = statistic.GetStatData(false);
  EXPECT_EQ(fresh.steps, 1u);
  EXPECT_EQ(fresh.min, TypeParam(4.5)) << "the first value after a reset sets min and max afresh";
}

TEST(ValStatistic, SumsDoNotWrapInTheValueType) {
  ValStatistic<unsigned int> wide(L"U", 1.0, 0);
  // The sum, 8000000000, does not fit in 32 bits; wrapped it would be 3705032704 and the average
  // 1852516352.
  wide.AddVal(4000000000u);
  wide.AddVal(4000000000u);
  EXPECT_DOUBLE_EQ(wide.GetStatData(false).avg, 4000000000.0);

  ValStatistic<int> negative(L"I", 1.0, 0);
  negative.AddVal(-2000000000);
  negative.AddVal(-2000000000);
  EXPECT_DOUBLE_EQ(negative.GetStatData(false).avg, -2000000000.0);

  // In single precision 16777216 + 1 stays 16777216.
  ValStatistic<float> single(L"F", 1.0, 0);
  // A float sum would drop each of the ten ones and stay at 16777216.
  single.AddVal(16777216.0f);
  for (int i = 0; i < 10; ++i) single.AddVal(1.0f);
  EXPECT_DOUBLE_EQ(single.GetStatData(false).avg, 16777226.0 / 11.0);
}

TEST(ValStatistic, ScaledIntegersSaturateInsteadOfOverflowing) {
  // 5 * -1 is below the unsigned range, so max stops at 0, while the average is a double and keeps
  // its sign.
  ValStatistic<unsigned int> statistic(L"U", -1.0, 0);
  statistic.AddVal(5);
  auto const data = statistic.GetStatData(false);
  EXPECT_EQ(data.max, 0u);
  EXPECT_DOUBLE_EQ(data.avg, -5.0);

  ValStatistic<int> big(L"I", 1e10, 0);
  big.AddVal(7);
  EXPECT_EQ(big.GetStatData(false).max, 2147483647);
}

TEST(ValStatistic, TextLine) {
  ValStatistic<unsigned int> statistic(L"STATISTICS: KvsFiler: WriteQueueLen   ", 1.0, 6);
  EXPECT_EQ(statistic.StatDataToString(), L"STATISTICS: KvsFiler: WriteQueueLen   : steps=0");
  for (unsigned value : {3u, 7u, 5u}) statistic.AddVal(value);
  // Passing false keeps the values, so GetLogStr below still sees three steps and the same maximum
  // time.
  auto const data = statistic.GetStatData(false);
  std::wstring const at =
      DateTime::PutTime<wchar_t, false, false>(data.maxTime, L" at %T").ToString();
  ASSERT_FALSE(at.empty());
  EXPECT_EQ(statistic.GetLogStr(),
            L"STATISTICS: KvsFiler: WriteQueueLen   : steps=3 max=7" + at + L" avg=5.000000 min=3");

  ValStatistic<double> level(L"L", 1.0, 2);
  level.AddVal(0.126);
  level.AddVal(-1.5);
  std::wostringstream out;
  level.StatDataToStream(out);
  std::wstring const line = out.str();
  // The time follows max, so the line is checked up to it and again from avg: (0.126 - 1.5) / 2 =
  // -0.687, shown as -0.69.
  EXPECT_EQ(line.substr(0, 19), L"L: steps=2 max=0.13");
  EXPECT_EQ(line.substr(line.find(L" avg=")), L" avg=-0.69 min=-1.50");

  ValStatistic<long long> rounded(L"R", 1.0, 0);
  rounded.AddVal(1);
  rounded.AddVal(2);
  std::wstring const whole = rounded.StatDataToString();
  EXPECT_EQ(whole.substr(whole.find(L" avg=")), L" avg=2 min=1")
      << "precision 0 rounds the average";

  ValStatData<int> snapshot;
  snapshot.name = std::make_shared<std::wstring const>(L"N");
  snapshot.steps = 4;
  snapshot.precision = 3;
  // Reset drops the steps but keeps the name and the precision, so the snapshot can be filled
  // again.
  snapshot.Reset();
  EXPECT_EQ(snapshot.ToString(), L"N: steps=0");
  EXPECT_EQ(snapshot.precision, 3);
}

TEST(ValStatistic, LogWritesOneRecordAndResets) {
  ScopedTestEnvironment env;
  ValStatistic<int> statistic(L"STATISTICS: Q", 1.0, 1);
  statistic.AddVal(2);
  statistic.Log();
  auto const records = env.Log().Records();
  ASSERT_EQ(records.size(), 1u);
  // A search from position 0 that returns 0 means the text starts this way; the time after it is
  // left unchecked.
  EXPECT_EQ(records[0].text.rfind(L"STATISTICS: Q: steps=1 max=2 at ", 0), 0u);
  EXPECT_EQ(records[0].level, IDebugLog::kNoLevel);
  EXPECT_TRUE(statistic.IsEmpty());
}

}  // namespace
