/*
 * Drives counters, gauges and histograms on their own, without a family or registry around them.
 * Values go in through Increment, Set and Observe and are read back through Value or through a
 * snapshot from Collect, whose variant holds the form that belongs to the metric. The snapshot has
 * its own number types, a signed 64-bit integer for counters and a double for gauges, so the tests
 * also fix what happens at the limits of the metric's type.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/counter.h"
#include "metrics/gauge.h"
#include "metrics/histogram.h"

namespace metrics {
namespace {

// The steps add up as 1 + 0 + 4 = 5; the -5 is ignored, so a counter never goes down this way.
TEST(Counter, CountsOnlyPositiveAmounts) {
  Counter<long long> counter;
  counter.Increment();
  counter.Increment(0);
  counter.Increment(-5);
  counter.Increment(4);
  EXPECT_EQ(counter.Value(), 5);
  const auto first = counter.Collect();
  EXPECT_EQ(std::get<ClientMetric::Counter>(first.value).value, 5);
  // Collected a second time to show that taking a snapshot does not reset the counter.
  EXPECT_EQ(std::get<ClientMetric::Counter>(counter.Collect().value).value, 5);
  EXPECT_TRUE(first.labels.empty());
  EXPECT_GT(first.timestamp, 1600000000000000);  // microseconds, after 2020
  counter.Clear();
  EXPECT_EQ(counter.Value(), 0);
}

// The value wraps in the counter's own type before it is widened: the snapshot shows -2147483648,
// not 2147483648.
TEST(Counter, SnapshotConversionByValueType) {
  Counter<int> small;
  small.Increment(std::numeric_limits<int>::max());
  small.Increment();  // wraps in int
  EXPECT_EQ(std::get<ClientMetric::Counter>(small.Collect().value).value,
            std::numeric_limits<int>::min());

  Counter<unsigned long long> big;
  // 2^63 is a positive amount for an unsigned counter and is counted, but as a signed 64-bit
  // integer it reads as the smallest one.
  big.Increment(1ull << 63);
  EXPECT_EQ(std::get<ClientMetric::Counter>(big.Collect().value).value,
            std::numeric_limits<std::int64_t>::min());
}

TEST(Gauge, SetsAndMovesBothWays) {
  Gauge<long long> gauge;
  gauge.Set(10);
  gauge.Increment(-5);
  EXPECT_EQ(gauge.Value(), 5);
  EXPECT_EQ(std::get<ClientMetric::Gauge>(gauge.Collect().value).value, 5.0);
  gauge.Set(-3);
  EXPECT_EQ(std::get<ClientMetric::Gauge>(gauge.Collect().value).value, -3.0);

  Gauge<unsigned long long> unsignedGauge;
  // A gauge's snapshot is a double, so the same 2^63 stays positive here; as a power of two it is
  // held exactly and can be compared with EXPECT_EQ.
  unsignedGauge.Set(1ull << 63);
  EXPECT_EQ(std::get<ClientMetric::Gauge>(unsignedGauge.Collect().value).value,
            9223372036854775808.0);
}

TEST(Counter, ConcurrentIncrementsAllCount) {
  Counter<long long> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.Increment();
    });
  // The snapshots are thrown away; they are taken only to overlap with the increments. The total
  // is read after the joins, where a lost update would leave it below 4 * 10000.
  for (int i = 0; i < 100; ++i) counter.Collect();
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.Value(), 40000);
}

// Flattens the buckets into pairs that EXPECT_EQ can compare and print as a whole.
std::vector<std::pair<std::uint64_t, double>> Buckets(const ClientMetric& snapshot) {
  std::vector<std::pair<std::uint64_t, double>> result;
  for (const auto& b : std::get<ClientMetric::Histogram>(snapshot.value).buckets)
    result.emplace_back(b.cumulativeCount, b.upperBound);
  return result;
}

TEST(Histogram, CumulativeBucketsSumAndClear) {
  const double inf = std::numeric_limits<double>::infinity();
  // Two boundaries make three buckets, the last one up to infinity. A boundary belongs to its own
  // bucket: 1 lands in the first, 3 in the second, 7 in the third, which adds up to 1, 2, 3.
  Histogram<long long> histogram({1, 5});
  for (long long v : {1, 3, 7}) histogram.Observe(v);
  auto snapshot = histogram.Collect();
  const std::vector<std::pair<std::uint64_t, double>> expected{{1, 1.0}, {2, 5.0}, {3, inf}};
  EXPECT_EQ(Buckets(snapshot), expected);
  EXPECT_EQ(std::get<ClientMetric::Histogram>(snapshot.value).sampleCount, 3u);
  EXPECT_EQ(std::get<ClientMetric::Histogram>(snapshot.value).sampleSum, 11.0);

  // One count is needed for each of the three buckets. The refused call changes nothing, as the
  // totals below show.
  EXPECT_THROW(histogram.ObserveMultiple({1, 1}, 2), std::length_error);
  // The buckets' own counts go from 1, 1, 1 to 1, 3, 2, cumulative 1, 4, 6, and the sum from 11 to
  // 20.
  histogram.ObserveMultiple({0, 2, 1}, 9);
  snapshot = histogram.Collect();
  const std::vector<std::pair<std::uint64_t, double>> after{{1, 1.0}, {4, 5.0}, {6, inf}};
  EXPECT_EQ(Buckets(snapshot), after);
  EXPECT_EQ(std::get<ClientMetric::Histogram>(snapshot.value).sampleSum, 20.0);

  // Clear sets the sum back to 0; the bucket counts stay as they were.
  histogram.Clear();
  snapshot = histogram.Collect();
  EXPECT_EQ(Buckets(snapshot), after);
  EXPECT_EQ(std::get<ClientMetric::Histogram>(snapshot.value).sampleSum, 0.0);
}

// With no boundaries there is not even a bucket up to infinity, so the observed 3 enters neither
// the count nor the sum.
TEST(Histogram, WithoutBoundariesHasNoBucket) {
  Histogram<int> histogram;
  histogram.Observe(3);
  const auto snapshot = histogram.Collect();
  const auto& form = std::get<ClientMetric::Histogram>(snapshot.value);
  EXPECT_TRUE(form.buckets.empty());
  EXPECT_EQ(form.sampleCount, 0u);
  EXPECT_EQ(form.sampleSum, 0.0);
  EXPECT_THROW(histogram.ObserveMultiple({1}, 1), std::length_error);
}

}  // namespace
}  // namespace metrics
