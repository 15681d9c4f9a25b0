// Counter increments against a bare atomic add, and the cost of finding an
// existing metric of a label set in its family.

#include <benchmark/benchmark.h>

#include <atomic>

#include "metrics/counter.h"
#include "metrics/registry.h"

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

}  // namespace
