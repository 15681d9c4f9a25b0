#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/duration_stat.h"
#include "metrics/value_stat.h"

namespace metrics {
namespace {

TEST(ValueStat, FiguresAverageInTheValueType) {
  ValueStat<int> ints;
  EXPECT_TRUE(ints.IsEmpty());
  for (int v : {3, -7, 2}) ints.Observe(v);
  const auto figures = ints.Get(true);
  EXPECT_EQ(figures.Steps, 3u);
  EXPECT_EQ(figures.Min, -7);
  EXPECT_EQ(figures.Max, 3);
  EXPECT_EQ(figures.Avg, 0);  // -2 / 3 truncated toward zero
  EXPECT_NE(figures.MaxTimePoint, SysTimePoint{});
  EXPECT_TRUE(ints.IsEmpty());
  EXPECT_EQ(ints.Get(false), ValueStatData<int>{});

  ValueStat<long long> longs;
  longs.Observe(-10);
  longs.Observe(-20);
  EXPECT_EQ(longs.Get(false).Avg, -15);

  ValueStat<unsigned int> unsigneds;
  unsigneds.Observe(4000000000u);
  unsigneds.Observe(4000000000u);  // the sum wraps in the value type
  EXPECT_EQ(unsigneds.Get(false).Avg, (8000000000ull % 4294967296ull) / 2);

  ValueStat<double> doubles;
  doubles.Observe(1.5);
  doubles.Observe(2.0);
  EXPECT_EQ(doubles.Get(false).Avg, 1.75);
}

TEST(ValueStat, CollectsAsDoublesAndEmptyAsTheDefaultSnapshot) {
  ValueStat<double> stat;
  const auto empty = stat.Collect();
  EXPECT_EQ(empty.VarType(), 0);
  EXPECT_EQ(empty.timestamp, 0);
  EXPECT_EQ(std::get<ClientMetric::Counter>(empty.value).value, 0);

  ValueStat<int> ints;
  ints.Observe(5);
  ints.Observe(8);
  const auto snapshot = ints.Collect();
  const auto& form = std::get<ClientMetric::ValueStat>(snapshot.value);
  EXPECT_EQ(form.Steps, 2u);
  EXPECT_EQ(form.Min, 5.0);
  EXPECT_EQ(form.Max, 8.0);
  EXPECT_EQ(form.Avg, 6.0);
  EXPECT_FALSE(ints.IsEmpty());  // collecting never clears
}

TEST(DurationStat, MeasuresIntervalsBetweenMarks) {
  DurationStat<long long> stat;
  stat.Begin(100);
  stat.End(130);
  stat.End(150);
  stat.Begin(200);
  stat.End(260);
  const auto figures = stat.Get(false);
  EXPECT_EQ(figures.Steps, 3u);
  EXPECT_EQ(figures.Min, 20);
  EXPECT_EQ(figures.Max, 60);
  EXPECT_EQ(figures.Avg, 36);
  EXPECT_DOUBLE_EQ(figures.Ratio, 110.0 / 160.0);

  const auto snapshot = stat.Collect();
  const auto& form = std::get<ClientMetric::DurationStat>(snapshot.value);
  EXPECT_EQ(form.Steps, 3u);
  EXPECT_EQ(form.Avg, 36);
  EXPECT_DOUBLE_EQ(form.Ratio, 0.6875);

  // After a reset the next End still measures from the last mark, and the
  // new period starts there: its span is not reckoned from time 0.
  stat.Get(true);
  EXPECT_EQ(stat.Get(false), DurationStatData<long long>{});
  stat.End(300);
  const auto after = stat.Get(false);
  EXPECT_EQ(after.Steps, 1u);
  EXPECT_EQ(after.Min, 40);
  EXPECT_DOUBLE_EQ(after.Ratio, 1.0);
  // The same after Clear, for a statistic fed by End alone; a later Begin
  // does not move the period's start.
  stat.Clear();
  stat.End(400);
  stat.Begin(450);
  stat.End(500);
  const auto cleared = stat.Get(false);
  EXPECT_EQ(cleared.Steps, 2u);
  EXPECT_DOUBLE_EQ(cleared.Ratio, 150.0 / 200.0);
  const auto collected = stat.Collect();
  EXPECT_DOUBLE_EQ(std::get<ClientMetric::DurationStat>(collected.value).Ratio, 0.75);
}

TEST(DurationStat, EndWithoutBeginStartsTheFirstInterval) {
  DurationStat<int> stat;
  stat.End(50);
  EXPECT_EQ(stat.Get(false).Steps, 0u);
  stat.End(80);
  const auto figures = stat.Get(false);
  EXPECT_EQ(figures.Steps, 1u);
  EXPECT_EQ(figures.Min, 30);
  EXPECT_DOUBLE_EQ(figures.Ratio, 1.0);
}

TEST(DurationStat, FloatingMarksCollectTruncated) {
  DurationStat<double> stat;
  stat.Observe(1.0, 3.9);
  stat.Observe(10.0, 11.5);
  const auto snapshot = stat.Collect();
  const auto& form = std::get<ClientMetric::DurationStat>(snapshot.value);
  EXPECT_EQ(form.Max, 2);  // 2.9
  EXPECT_EQ(form.Min, 1);  // 1.5
  EXPECT_EQ(form.Avg, 2);  // 2.2
}

// Feeders and the registry's collection run on different threads; every
// reading must be a consistent one, and a feeder never waits for a reader:
// what it could not add at once is added by the next holder of the lock, or
// counted as lost when even the pending slots were full (a reader held up
// while holding the lock). Nothing vanishes uncounted (run under
// ThreadSanitizer too).
TEST(StatisticMetrics, ReadersSeeWholeObservationsAndFeedersNeverWait) {
  DurationStat<long long> durations;
  ValueStat<long long> values;
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (long long t = 1; t <= 20000; ++t) {
      durations.Observe(t * 10, t * 10 + 5);
      values.Observe(7);
    }
    done = true;
  });
  while (!done) {
    const auto d = durations.Get(false);
    if (d.Steps != 0) {
      EXPECT_EQ(d.Min, 5);
      EXPECT_EQ(d.Max, 5);
      EXPECT_EQ(d.Avg, 5);
    }
    const auto v = values.Get(false);
    if (v.Steps != 0) {
      EXPECT_EQ(v.Avg, 7);
    }
    durations.Collect();
    values.Collect();
  }
  feeder.join();
  EXPECT_EQ(durations.Get(true).Steps + durations.Lost(), 20000u);
  EXPECT_EQ(values.Get(true).Steps + values.Lost(), 20000u);
}

}  // namespace
}  // namespace metrics
