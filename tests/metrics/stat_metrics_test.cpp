#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/duration_stat.h"
#include "metrics/pending_steps.h"
#include "metrics/value_stat.h"
#include "support/lock_wait_counter.h"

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

// A clear that a feeder could not make itself (another thread held the
// lock) is made by the next holder between the steps left before it and
// those left after it; it takes no slot, so even a full set of slots does
// not lose it.
TEST(StatisticMetrics, APendingClearComesBetweenTheStepsLeftAroundIt) {
  using Pending = detail::PendingSteps<int>;
  constexpr int kClear = -1;  // a clear in the lists below
  struct Case {
    const char* name;
    std::vector<int> left;   // steps (>= 0) and clears, in the order left
    std::vector<int> taken;  // what the holder makes, in order
    std::uint64_t lost;
  };
  std::vector<int> full;  // every slot taken, one step too many, a clear
  for (int i = 0; i <= int(Pending::kSlots); ++i) full.push_back(i);
  full.push_back(kClear);
  std::vector<int> fullTaken(full.begin(), full.begin() + Pending::kSlots);
  fullTaken.push_back(kClear);
  const Case cases[] = {
      {"between two steps", {1, kClear, 2}, {1, kClear, 2}, 0},
      {"after every step", {1, 2, kClear}, {1, 2, kClear}, 0},
      {"before any step", {kClear, 1}, {kClear, 1}, 0},
      {"two in a row make one", {1, kClear, kClear, 2}, {1, kClear, 2}, 0},
      {"past full slots", full, fullTaken, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pending pending;
    for (int v : c.left) {
      if (v == kClear)
        pending.LeaveClear();
      else
        pending.Leave(v);
    }
    std::vector<int> taken;
    int step = 0;
    for (Pending::Taken t; (t = pending.Take(step)) != Pending::Taken::kNothing;)
      taken.push_back(t == Pending::Taken::kClear ? kClear : step);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(pending.Lost(), c.lost);
    EXPECT_EQ(pending.Take(step), Pending::Taken::kNothing) << "made twice";
  }
}

// A feeder that ends its periods itself (the realtime thread's statistic
// of the last second) clears without the statistic's lock, as it observes:
// beside a reader that takes that lock again and again, it shares no plain
// lock with it, and a reading never mixes two periods.
TEST(StatisticMetrics, AFeederClearsWithoutTheLockAReaderHolds) {
  ValueStat<long long> values;
  DurationStat<long long> durations;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> passes{0};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto v = values.Get(false);
      if (v.Steps != 0 && v.Min != v.Max) ++mixed;
      const auto d = durations.Get(false);
      if (d.Steps != 0 && d.Min != d.Max) ++mixed;
      values.Collect();
      durations.Collect();
      ++passes;
    }
  });
  constexpr long long kPeriods = 20000;
  constexpr long long kSteps = 10;
  std::uint64_t shared = 0;
  std::string described;
  {
    test_support::SharedPlainLockWatch watch;
    for (long long period = 1; period <= kPeriods; ++period) {
      for (long long i = 0; i < kSteps; ++i) {
        values.Observe(period);
        durations.Observe(1000 * i, 1000 * i + period);
      }
      if (period < kPeriods) {
        values.Clear();
        durations.Clear();
      }
    }
    watch.Close();
    // Whatever lock the feeder took, the reader takes in a pass begun now.
    const std::uint64_t from = passes.load();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (passes.load() < from + 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(passes.load(), from + 2) << "the reader made no pass";
    shared = watch.Count();
    described = watch.Describe();
  }
  done = true;
  reader.join();
  EXPECT_EQ(shared, 0u) << described;
  EXPECT_EQ(mixed.load(), 0) << "readings with two periods in them";
  // The last period alone is left: what of it was not lost (a reader held
  // up while holding the lock leaves the feeder only the pending slots).
  const auto v = values.Get(false);
  EXPECT_TRUE(v.Steps == 0 || (v.Min == kPeriods && v.Max == kPeriods))
      << v.Steps << " values from " << v.Min << " to " << v.Max;
  const auto d = durations.Get(false);
  EXPECT_TRUE(d.Steps == 0 || (d.Min == kPeriods && d.Max == kPeriods))
      << d.Steps << " intervals from " << d.Min << " to " << d.Max;
}

}  // namespace
}  // namespace metrics
