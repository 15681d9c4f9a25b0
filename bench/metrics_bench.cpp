// Counter increments against a bare atomic add, the cost of finding an
// existing metric of a label set in its family, and a value statistic fed
// as the DMA thread feeds it (the fill at every pull) against the way it
// was fed before, under the statistic's lock: alone, and while another
// thread reads it without pause (the old way waits there, the statistic
// only tries its lock and leaves the value pending).

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "metrics/counter.h"
#include "metrics/registry.h"
#include "metrics/stat_math.h"
#include "metrics/value_stat.h"

namespace {

void BM_BareAtomicAdd(benchmark::State& state) {
  std::atomic<long long> value{0};
  for (auto _ : state) value.fetch_add(1);
  benchmark::DoNotOptimize(value.load());
}
BENCHMARK(BM_BareAtomicAdd);

void BM_CounterIncrement(benchmark::State& state) {
  metrics::Counter<long long> counter;
  for (auto _ : state) counter.Increment();
  benchmark::DoNotOptimize(counter.Value());
}
BENCHMARK(BM_CounterIncrement);

void BM_CounterIncrementBy(benchmark::State& state) {
  metrics::Counter<long long> counter;
  long long amount = 3;
  benchmark::DoNotOptimize(amount);
  for (auto _ : state) counter.Increment(amount);
  benchmark::DoNotOptimize(counter.Value());
}
BENCHMARK(BM_CounterIncrementBy);

// A label set as the RTP metrics register them.
const metrics::Labels kLabels{{"comp_id", "receiver"},
                              {"device_id", "panel-0001"},
                              {"net", "0"},
                              {"param_id", "packets_count"}};

void BM_FamilyAddExisting(benchmark::State& state) {
  metrics::Registry registry;
  auto& family =
      registry.Add<metrics::CustomFamily<metrics::Counter<long long>>>("rtp", "RTP counters");
  for (int i = 0; i < 64; ++i) family.Add({{"stream", std::to_string(i)}});
  family.Add(kLabels);
  for (auto _ : state) benchmark::DoNotOptimize(&family.Add(kLabels));
}
BENCHMARK(BM_FamilyAddExisting);

void BM_LabelHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(metrics::Family::HashLabels(kLabels));
}
BENCHMARK(BM_LabelHash);

// The value statistic as it was: every observation under the lock.
class LockedValueStat {
 public:
  void Observe(double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data_.Steps == 0) {
      sum_ = v;
      data_.Min = data_.Max = v;
      data_.MaxTimePoint = std::chrono::system_clock::now();
    } else {
      if (v < data_.Min) data_.Min = v;
      if (v > data_.Max) {
        data_.Max = v;
        data_.MaxTimePoint = std::chrono::system_clock::now();
      }
      sum_ = metrics::detail::WrapAdd(sum_, v);
    }
    ++data_.Steps;
  }
  metrics::ValueStatData<double> Get(bool reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    metrics::ValueStatData<double> figures = data_;
    figures.Avg = data_.Steps == 0 ? 0 : metrics::detail::Average(sum_, data_.Steps);
    if (reset) data_.Reset();
    return figures;
  }

 private:
  std::mutex mutex_;
  double sum_ = 0;
  metrics::ValueStatData<double> data_;
};

// Fills as the pull reports them: a few milliseconds, now and then more.
double Fill(std::uint64_t i) { return 2.0 + double(i % 7) * 0.25; }

template <class Stat>
void FeedAlone(benchmark::State& state) {
  Stat stat;
  std::uint64_t i = 0;
  for (auto _ : state) stat.Observe(Fill(i++));
  benchmark::DoNotOptimize(stat.Get(false).Steps);
}
BENCHMARK_TEMPLATE(FeedAlone, LockedValueStat);
BENCHMARK_TEMPLATE(FeedAlone, metrics::ValueStat<double>);

template <class Stat>
void FeedWhileRead(benchmark::State& state) {
  Stat stat;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(stat.Get(true).Steps);
  });
  std::uint64_t i = 0;
  for (auto _ : state) stat.Observe(Fill(i++));
  stop = true;
  reader.join();
}
BENCHMARK_TEMPLATE(FeedWhileRead, LockedValueStat)->UseRealTime();
BENCHMARK_TEMPLATE(FeedWhileRead, metrics::ValueStat<double>)->UseRealTime();

}  // namespace
