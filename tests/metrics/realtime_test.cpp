// The realtime contract of the metrics the audio path feeds: once a family
// has made the metric, changing and reading counters, gauges, histograms and
// the statistics allocates nothing (collecting a snapshot may).

#include <gtest/gtest.h>

#include "metrics/counter.h"
#include "metrics/duration_stat.h"
#include "metrics/gauge.h"
#include "metrics/histogram.h"
#include "metrics/registry.h"
#include "metrics/value_stat.h"
#include "support/allocation_counter.h"

namespace metrics {
namespace {

template <class T>
void FeedCountersAndGauges() {
  Counter<T> counter;
  Gauge<T> gauge;
  Histogram<T> histogram({1, 10, 100});
  test_support::AllocationCounter allocations;
  for (int i = 0; i < 1000; ++i) {
    counter.Increment();
    counter.Increment(T(i));
    gauge.Set(T(i));
    gauge.Increment(T(3));
    histogram.Observe(T(i % 150));
  }
  EXPECT_GT(counter.Value() + gauge.Value(), T(0));
  EXPECT_EQ(allocations.Count(), 0u);
}

TEST(RealtimeMetrics, CountersGaugesAndHistogramsAllocateNothing) {
  FeedCountersAndGauges<int>();
  FeedCountersAndGauges<long long>();
  FeedCountersAndGauges<unsigned long long>();
}

template <class T>
void FeedStatistics() {
  DurationStat<T> duration;
  ValueStat<T> value;
  test_support::AllocationCounter allocations;
  for (int i = 1; i <= 1000; ++i) {
    duration.Begin(T(10 * i));
    duration.End(T(10 * i + 3));
    duration.Observe(T(10 * i + 4), T(10 * i + 9));
    value.Observe(T(i));
  }
  EXPECT_EQ(duration.Get(false).Steps, 2000u);
  EXPECT_EQ(value.Get(true).Steps, 1000u);
  EXPECT_EQ(allocations.Count(), 0u);
}

TEST(RealtimeMetrics, StatisticsAllocateNothingWhileFed) {
  FeedStatistics<long long>();
  FeedStatistics<int>();
  FeedStatistics<double>();
  FeedStatistics<float>();
}

// The same through a registry's families, as the audio path holds them: the
// metric is made once, then fed without allocating.
TEST(RealtimeMetrics, MetricsOfARegistryAllocateNothingOnceMade) {
  Registry registry;
  auto& packets = registry.Add<CustomFamily<Counter<long long>>>("packets", "help")
                      .Add({{DeviceId, "dev"}, {ParamId, "packets_count"}});
  auto& level = registry.Add<CustomFamily<Gauge<long long>>>("level", "help").Add({});
  auto& processing =
      registry.Add<CustomFamily<DurationStat<long long>>>("processing", "help").Add({});
  test_support::AllocationCounter allocations;
  for (long long i = 1; i <= 1000; ++i) {
    packets.Increment();
    level.Set(i);
    processing.Observe(i * 100, i * 100 + 20);
  }
  EXPECT_EQ(allocations.Count(), 0u);
  EXPECT_EQ(packets.Value(), 1000);
}

}  // namespace
}  // namespace metrics
