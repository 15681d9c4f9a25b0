/*
 * Feeds known values to the metrics classes and compares the collected snapshots with results
 * worked out by hand or from sorted data. Quantiles are estimates, so they are judged by rank in
 * the sorted stream and not by value. Counts and sums cover everything observed, while quantiles
 * cover a sliding time window, and some tests sleep to let that window or the benchmark's clock
 * move on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "metrics/benchmark.h"
#include "metrics/ckms_quantiles.h"
#include "metrics/client_metric.h"
#include "metrics/info.h"
#include "metrics/summary.h"

namespace metrics {
namespace {

// Throws std::bad_variant_access if the snapshot holds another form, which fails the test. The
// reference lives only as long as the snapshot; calls on a temporary Collect() therefore read a
// field within the same expression.
const ClientMetric::Summary& Form(const ClientMetric& snapshot) {
  return std::get<ClientMetric::Summary>(snapshot.value);
}

// Whether `value` sits at a rank within epsilon * n of the target rank in
// the sorted data (equal values share a range of ranks).
bool WithinRankError(const std::vector<double>& sorted, double q, double epsilon, double value) {
  const double n = static_cast<double>(sorted.size());
  const auto lo =
      static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
  const auto hi =
      static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
  if (hi == lo) return false;  // not one of the observed values
  const double target = q * n;
  // A repeated value covers the ranks lo to hi, so the one nearest to the target counts. If a
  // value fills ranks 9000 to 11000 and the target is 10000, the distance is 0.
  const double nearest = std::clamp(target, lo, hi);
  return std::abs(nearest - target) <= epsilon * n + 1;
}

TEST(Summary, QuantilesStayWithinTheRankError) {
  const Summary::Quantiles targets{{0.5, 0.05}, {0.9, 0.01}, {0.99, 0.001}};
  std::mt19937 rng(42);
  std::vector<std::vector<double>> streams;
  std::vector<double> uniform, ascending, descending, skewed, fewDistinct;
  std::uniform_real_distribution<double> unit(0, 1000);
  std::exponential_distribution<double> expo(0.01);
  std::uniform_int_distribution<int> small(0, 9);
  for (int i = 0; i < 20000; ++i) {
    uniform.push_back(unit(rng));
    ascending.push_back(i);
    descending.push_back(20000 - i);
    skewed.push_back(expo(rng));
    fewDistinct.push_back(small(rng));
  }
  for (const auto* data : {&uniform, &ascending, &descending, &skewed, &fewDistinct}) {
    // The window of 60 s should far outlast the loop, so that the quantiles cover the whole stream
    // they are compared with.
    Summary summary(targets, 60000, 5);
    for (double v : *data) summary.Observe(v);
    const auto snapshot = summary.Collect();
    std::vector<double> sorted = *data;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(Form(snapshot).quantiles.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& q = Form(snapshot).quantiles[i];
      EXPECT_EQ(q.quantile, targets[i].quantile);
      EXPECT_TRUE(WithinRankError(sorted, targets[i].quantile, targets[i].error, q.value))
          << "stream " << (data - &uniform) << " q=" << q.quantile << " got " << q.value;
    }
    EXPECT_EQ(Form(snapshot).sampleCount, data->size());
    EXPECT_EQ(Form(snapshot).maximum, sorted.back());
    EXPECT_EQ(Form(snapshot).minimum, sorted.front());
  }
  // The check itself refuses a value just beyond the allowed ranks.
  const std::vector<double>& sorted = ascending;  // already in order
  // With 20000 values the target rank is 10000 and the tolerance 1001. The value 8999 covers ranks
  // 8999 to 9000, 1000 away; 8997 ends at 8998, 1002 away. Above the target, 11000 passes and
  // 11002 fails in the same way.
  for (std::size_t i : {8999, 11000})
    EXPECT_TRUE(WithinRankError(sorted, 0.5, 0.05, sorted[i])) << i;
  for (std::size_t i : {8997, 11002})
    EXPECT_FALSE(WithinRankError(sorted, 0.5, 0.05, sorted[i])) << i;
  EXPECT_FALSE(WithinRankError(sorted, 0.5, 0.05, 0.5));  // not an observed value
}

TEST(Summary, EmptySingleAndExtremes) {
  Summary summary;
  // Without samples the average is 0 and not the result of 0/0, but a quantile is NaN, which tells
  // no data from a true 0.
  auto snapshot = summary.Collect();
  EXPECT_EQ(Form(snapshot).sampleCount, 0u);
  EXPECT_EQ(Form(snapshot).sampleSum, 0.0);
  EXPECT_EQ(Form(snapshot).average, 0.0);
  EXPECT_EQ(Form(snapshot).maximum, 0.0);
  EXPECT_EQ(Form(snapshot).minimum, 0.0);
  EXPECT_EQ(Form(snapshot).period, 12000000u);  // 60 s in 5 buckets, in microseconds
  ASSERT_EQ(Form(snapshot).quantiles.size(), 1u);
  EXPECT_TRUE(std::isnan(Form(snapshot).quantiles[0].value));

  summary.Observe(2);
  EXPECT_EQ(Form(summary.Collect()).quantiles[0].value, 2.0);

  // The extremes start from the first value, not from 0.
  summary.Observe(1);
  summary.Observe(3);
  snapshot = summary.Collect();
  EXPECT_EQ(Form(snapshot).minimum, 1.0);
  EXPECT_EQ(Form(snapshot).maximum, 3.0);
  EXPECT_EQ(Form(snapshot).average, 2.0);
  EXPECT_GT(Form(snapshot).maxTime, 0);
  summary.Observe(-1);
  EXPECT_EQ(Form(summary.Collect()).minimum, -1.0);
}

TEST(Summary, OldValuesLeaveTheWindowButCountsStay) {
  Summary summary({{0.5, 0.05}}, 100, 2);
  for (int i = 0; i < 10; ++i) summary.Observe(i);
  EXPECT_FALSE(std::isnan(Form(summary.Collect()).quantiles[0].value));
  // Three times the 100 ms window, so both 50 ms buckets have expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto snapshot = summary.Collect();
  EXPECT_TRUE(std::isnan(Form(snapshot).quantiles[0].value));
  EXPECT_EQ(Form(snapshot).sampleCount, 10u);
  EXPECT_EQ(Form(snapshot).sampleSum, 45.0);
}

// A window shorter than one nanosecond per bucket, or no bucket at all,
// must not stop the rotation from ending.
TEST(Summary, WindowWithoutLengthStillRotates) {
  Summary summary({{0.5, 0.05}}, 0, 0);
  summary.Observe(4);
  const auto snapshot = summary.Collect();
  EXPECT_EQ(Form(snapshot).sampleCount, 1u);
  EXPECT_EQ(Form(snapshot).period, 0u);
  // Only the number of quantiles is checked: in a window of no length the sample may already be
  // gone.
  ASSERT_EQ(Form(snapshot).quantiles.size(), 1u);
}

TEST(Summary, NaNDoesNotReachTheEstimator) {
  Summary summary;
  for (int i = 0; i < 1000; ++i) summary.Observe(i % 7 == 0 ? std::nan("") : i);
  const auto snapshot = summary.Collect();
  EXPECT_FALSE(std::isnan(Form(snapshot).quantiles[0].value));
  // The 143 multiples of 7 below 1000 were observed as NaN: they are counted but kept out of the
  // quantiles.
  EXPECT_EQ(Form(snapshot).sampleCount, 1000u);
}

TEST(CKMSQuantiles, MergesEveryFiveHundredValues) {
  const std::vector<detail::CKMSQuantiles::Quantile> targets{{0.5, 0.05}};
  detail::CKMSQuantiles ckms(targets);
  // Values wait in a buffer until the 500th arrives, so 499 of them leave the sample empty.
  for (int i = 0; i < 499; ++i) ckms.insert(i);
  EXPECT_EQ(ckms.SampleSize(), 0u);
  ckms.insert(499);
  EXPECT_GT(ckms.SampleSize(), 0u);
  ckms.Reset();
  EXPECT_TRUE(std::isnan(ckms.get(0.5)));
}

TEST(Benchmark, ReportsWholeSeconds) {
  Benchmark benchmark;
  benchmark.Stop();  // not started: nothing
  EXPECT_EQ(benchmark.Get(), 0);
  benchmark.Start();
  benchmark.Stop();
  EXPECT_EQ(benchmark.Get(), 0);  // far below one second, truncated
  benchmark.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  benchmark.Start();  // running: the start time stays
  benchmark.Stop();
  // Had the second Start restarted the clock, Stop would follow at once and Get would give 0.
  EXPECT_GE(benchmark.Get(), 1);
  EXPECT_EQ(std::get<ClientMetric::Counter>(benchmark.Collect().value).value, benchmark.Get());
  benchmark.Clear();
  EXPECT_EQ(benchmark.Get(), 0);
}

TEST(Info, CarriesItsText) {
  Info<std::string> info;
  info.Set("codec=opus");
  EXPECT_EQ(std::get<ClientMetric::Info>(info.Collect().value).value, "codec=opus");
  info.Clear();
  EXPECT_EQ(std::get<ClientMetric::Info>(info.Collect().value).value, "");
}

}  // namespace
}  // namespace metrics
