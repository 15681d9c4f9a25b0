// The per-channel renderer's media clock on this machine: one 16 kHz stream
// of 10 ms packets (a tick every 10 ms), every tick stamped as it reaches
// the sender, beside cyclictest waking every 10 ms at the same time (the
// system's own wake-up lateness at that moment: a period error of ours is
// the difference of two lateness values).
//  - BM_RendererClockPeriod: RENDERER_BENCH_SECONDS (default 10; 60 for the
//    soak figure) of ticks; counters "dev_p50_us", "dev_p99_us",
//    "dev_max_us" (|period - 10 ms|), "within_100us" (share of periods),
//    "cyclictest_p99_us"; the histogram of |period - 10 ms| is printed.
//  - BM_RendererStop: Deinit of a running renderer, 200 times; "stop_p50_ms",
//    "stop_p99_ms", "stop_max_ms".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/time/hrt.h"
#include "bench_support.h"
#include "cyclictest.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "rtp/send/rtp_audio_channels_renderer.h"
#include "rtp/send/rtp_audio_sender.h"

namespace {

// Measures the renderer's timing from the far side of its sender interface. The renderer drives a
// StampSender from its own thread, which stores one clock reading per block and then raises a
// counter, while the benchmark thread sleeps and polls that counter. Once enough ticks are in, the
// benchmark calls Deinit and turns neighbouring stamps into periods, or times the Deinit call
// itself. Both results are reduced to percentiles and a maximum.
double BenchSeconds() {
  const char* text = std::getenv("RENDERER_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 10.0;
  // atof gives 0 for text that is not a number, so an empty, unreadable, zero or negative setting
  // falls back to 10 seconds.
  return seconds > 0 ? seconds : 10.0;
}

// Takes the values by copy, so sorting leaves the caller's order alone. The index is share * n
// rounded down: 200 values at 0.50 give index 100, the 101st smallest. The clamp keeps a share of
// 1.0 inside the vector.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// Stamps every tick; nothing else.
class StampSender : public Network::IRtpAudioSender {
 public:
  // All slots exist before the first tick, so stamping never allocates and the storage never moves
  // under a reader.
  explicit StampSender(std::size_t capacity) : stamps_(capacity) {}
  bool CollectStatistics(std::wostringstream&) override { return false; }
  ErrInfo Init(const Network::RtpAudioSenderInfo&) override { return ErrInfo(); }
  void Deinit() override {}
  // Expects one calling thread at a time: the count is loaded and stored separately, so two
  // overlapping calls would take the same slot.
  void SendAudio(const media::AudioBuffer&) override {
    const std::size_t i = count_.load(std::memory_order_relaxed);
    // Ticks beyond the capacity are still counted but leave no stamp.
    if (i < stamps_.size()) stamps_[i] = std::int64_t(hrt::GetClock());
    // Stored after the stamp with release order, so a reader that sees i + 1 through Count() also
    // sees slot i filled.
    count_.store(i + 1, std::memory_order_release);
  }
  void SendAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void SendAudioChan(const float*, const media::SampleCounter&, unsigned int) override {}

  std::size_t Count() const { return count_.load(std::memory_order_acquire); }
  // The count can exceed the capacity, hence the min.
  std::vector<std::int64_t> Stamps() const {
    return {stamps_.begin(), stamps_.begin() + std::min(Count(), stamps_.size())};
  }

 private:
  std::vector<std::int64_t> stamps_;
  std::atomic<std::size_t> count_{0};
};

Network::RtpAudioSenderInfo Stream() {
  Network::RtpAudioSenderInfo info;
  info.audioFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
  info.rtpFrameLengthMs = 10;
  info.Type = Network::StretchBufferType::Channels;
  return info;
}

void PrintHistogram(const std::vector<double>& deviations) {
  // Upper bounds in microseconds, exclusive: a deviation of exactly 10 lands in the 10 - 25
  // bucket. The huge last edge catches whatever is 1000 or more.
  const double edges[] = {10, 25, 50, 100, 200, 500, 1000, 1e18};
  std::size_t counts[std::size(edges)] = {};
  for (double d : deviations)
    for (std::size_t b = 0; b < std::size(edges); ++b)
      if (d < edges[b]) {
        ++counts[b];
        break;
      }
  std::printf("|period - 10 ms| histogram (%zu periods):\n", deviations.size());
  double low = 0;
  for (std::size_t b = 0; b < std::size(edges); ++b) {
    if (edges[b] > 1e17)
      std::printf("  >= %6.0f us: %zu\n", low, counts[b]);
    else
      std::printf("  %4.0f - %4.0f us: %zu\n", low, edges[b], counts[b]);
    low = edges[b];
  }
}

void BM_RendererClockPeriod(benchmark::State& state) {
  bench::QuietLog();
  const double seconds = BenchSeconds();
  // A 10 ms tick means 100 per second, so 10 seconds are 1000 ticks.
  const auto ticks = std::size_t(seconds * 100);
  for (auto _ : state) {
    metrics::Registry registry;
    // Declared before the renderer, which holds a pointer to it, so it is destroyed after it. The
    // 100 spare slots take the ticks that arrive before the 50 ms poll below notices the target.
    StampSender sender(ticks + 100);
    Network::RtpAudioChannelsRenderer renderer(registry, {}, ComponentInfo{L"Bench.Sender"},
                                               &sender, nullptr);
    // launch::async starts cyclictest on its own thread at once, so both see the same system load.
    auto peer = std::async(std::launch::async,
                           [ticks] { return bench::CyclictestLatencies(10000, unsigned(ticks)); });
    if (!renderer.Init(Stream()).IsOk()) {
      // Leaving here still waits for cyclictest, because the future of std::async blocks in its
      // destructor.
      state.SkipWithError("renderer refused the stream");
      break;
    }
    while (sender.Count() < ticks + 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    renderer.Deinit();
    const std::vector<double> theirs = peer.get();
    const std::vector<std::int64_t> stamps = sender.Stamps();
    std::vector<double> deviations;
    // Starts at 1 because n stamps give n - 1 periods, which is why the wait asks for ticks + 1.
    // One tick 80 us late between two punctual ones counts twice: periods of 10080 and 9920 us,
    // each deviating by 80.
    for (std::size_t i = 1; i < stamps.size(); ++i)
      deviations.push_back(std::abs(double(stamps[i] - stamps[i - 1]) / 1000.0 - 10000.0));
    const auto within =
        std::count_if(deviations.begin(), deviations.end(), [](double d) { return d <= 100.0; });
    state.counters["periods"] = double(deviations.size());
    state.counters["dev_p50_us"] = Percentile(deviations, 0.50);
    state.counters["dev_p99_us"] = Percentile(deviations, 0.99);
    state.counters["dev_max_us"] = *std::max_element(deviations.begin(), deviations.end());
    state.counters["within_100us"] = double(within) / double(deviations.size());
    // Without cyclictest results its counters are left out rather than reported as 0.
    if (!theirs.empty()) {
      state.counters["cyclictest_p50_us"] = Percentile(theirs, 0.50);
      state.counters["cyclictest_p99_us"] = Percentile(theirs, 0.99);
      state.counters["cyclictest_max_us"] = *std::max_element(theirs.begin(), theirs.end());
    }
    PrintHistogram(deviations);
  }
}
// One iteration is already the whole run, and its counters are assigned, not summed.
BENCHMARK(BM_RendererClockPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererStop(benchmark::State& state) {
  bench::QuietLog();
  for (auto _ : state) {
    std::vector<double> stops;
    for (int round = 0; round < 200; ++round) {
      metrics::Registry registry;
      // Sixteen slots are plenty, as this benchmark reads only the count.
      StampSender sender(16);
      Network::RtpAudioChannelsRenderer renderer(registry, {}, ComponentInfo{L"Bench.Sender"},
                                                 &sender, nullptr);
      if (!renderer.Init(Stream()).IsOk()) {
        state.SkipWithError("renderer refused the stream");
        return;
      }
      while (sender.Count() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Two ticks have arrived by now, so the renderer is really running; set-up and that wait
      // stay outside the timed span.
      const auto t0 = hrt::GetClock();
      renderer.Deinit();
      stops.push_back(double(hrt::GetClock() - t0) / 1e6);
    }
    state.counters["stop_p50_ms"] = Percentile(stops, 0.50);
    // With 200 rounds this is index 198, the second-longest stop.
    state.counters["stop_p99_ms"] = Percentile(stops, 0.99);
    state.counters["stop_max_ms"] = *std::max_element(stops.begin(), stops.end());
  }
}
BENCHMARK(BM_RendererStop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
