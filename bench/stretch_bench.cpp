// One push and one pull of a 1 ms block of 17 channels (16 frames at
// 16 kHz, 48 at 48 kHz) through each stretch buffer, beside what the same
// bytes cost through a plain ring: memcpy in and out, memcpy under an
// uncontended mutex, and boost::lockfree::spsc_queue. The buffers are fed
// as by a sender 100 ppm fast (one more block every 10000), so that the
// resampling kinds resample at the drift ratio rather than pass blocks
// through at exactly 1. "uncontended" runs
// the pair on one thread; "threads" pushes on the benchmark thread while a
// second thread pulls, free-running, 4096 pairs per iteration (real time per
// pair). The resampling buffer is set beside its resampler's own pass over
// the same block at the drift ratio, and its once-a-second control step is
// timed alone. Every benchmark counts the heap allocations of its timed
// loop on the benchmark thread ("allocs", per pair).
//
// BM_Build: what a receive path of the largest delay a server may set
// (9999 ms of 17 channels at 48 kHz) costs to build and tear down, each kind
// the receiver can be given, beside a plain allocation of the ring's bytes
// in the same loop: "alloc" untouched (malloc and free), "zeroed" written
// with zeros (what writing the ring's zeros costs). The counters give each
// time per build and the build's time over each of them.
//
// BM_GrowInFlow: the orders of pushes and pulls that make a ring of that
// delay grow while what it holds wraps, each beside an order that does
// not; the longest push or pull of each and the resident memory it added.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "dsp/resample/audio_resampler_direct.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "stretch/soxr_stretch_buffer_on_pull.h"
#include "stretch/stretch_buffer_factory.h"
#include "support/allocation_counter.h"

namespace {

constexpr unsigned kChannels = 17;
constexpr int kThreadPairs = 4096;

unsigned RateOf(unsigned frames) { return frames * 1000; }

std::vector<float> Block(unsigned frames) {
  std::vector<float> v(std::size_t(frames) * kChannels);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(0.5 * std::sin(0.01 * double(i)));
  return v;
}

// A ring of interleaved floats that refuses what does not fit or is not
// there, with the work of the buffers' own rings: two memcpy at most.
class MemcpyRing {
 public:
  explicit MemcpyRing(std::size_t floats) : ring_(floats) {}
  bool Push(const float* src, std::size_t n) {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    if (ring_.size() - (w - r) < n) return false;
    Copy(ring_.data(), w % ring_.size(), src, n);
    write_.store(w + n, std::memory_order_release);
    return true;
  }
  bool Pull(float* dst, std::size_t n) {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    const std::size_t w = write_.load(std::memory_order_acquire);
    if (w - r < n) return false;
    const std::size_t at = r % ring_.size(), first = std::min(n, ring_.size() - at);
    std::memcpy(dst, ring_.data() + at, first * sizeof(float));
    std::memcpy(dst + first, ring_.data(), (n - first) * sizeof(float));
    read_.store(r + n, std::memory_order_release);
    return true;
  }

 private:
  void Copy(float* ring, std::size_t at, const float* src, std::size_t n) {
    const std::size_t first = std::min(n, ring_.size() - at);
    std::memcpy(ring + at, src, first * sizeof(float));
    std::memcpy(ring, src + first, (n - first) * sizeof(float));
  }
  std::vector<float> ring_;
  std::atomic<std::size_t> write_{0}, read_{0};
};

// The pair on one thread, or a free-running puller on a second thread.
void RunPairs(benchmark::State& state, const std::function<void()>& push,
              const std::function<void()>& pull, int warmUp = 64) {
  const bool threads = state.range(1) != 0;
  for (int i = 0; i < warmUp; ++i) {
    push();
    pull();
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    if (!threads) {
      const test_support::AllocationCounter counter;
      push();
      pull();
      allocations += counter.Count();
      continue;
    }
    std::atomic<bool> go{false};
    std::thread puller([&] {
      while (!go.load()) {
      }
      for (int k = 0; k < kThreadPairs; ++k) pull();
    });
    const test_support::AllocationCounter counter;
    go.store(true);
    for (int k = 0; k < kThreadPairs; ++k) push();
    allocations += counter.Count();
    puller.join();
  }
  const double pairs = double(state.iterations()) * (threads ? kThreadPairs : 1);
  state.counters["allocs"] = double(allocations) / pairs;
  state.counters["s_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: frames per block, second thread.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int threads : {0, 1})
    for (int frames : {16, 48}) b->Args({frames, threads});
  b->UseRealTime();
}

void BM_MemcpyRing(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  MemcpyRing ring(std::size_t(frames) * kChannels * 20);
  const std::vector<float> in = Block(frames);
  std::vector<float> out(in.size());
  RunPairs(
      state, [&] { benchmark::DoNotOptimize(ring.Push(in.data(), in.size())); },
      [&] { benchmark::DoNotOptimize(ring.Pull(out.data(), out.size())); });
}

// The Bypass buffer's floor: its copies under one uncontended lock.
void BM_MemcpyRingMutex(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  MemcpyRing ring(std::size_t(frames) * kChannels * 20);
  std::mutex mutex;
  const std::vector<float> in = Block(frames);
  std::vector<float> out(in.size());
  RunPairs(
      state,
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::DoNotOptimize(ring.Push(in.data(), in.size()));
      },
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::DoNotOptimize(ring.Pull(out.data(), out.size()));
      });
}

void BM_SpscQueue(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  boost::lockfree::spsc_queue<float> queue(std::size_t(frames) * kChannels * 20);
  const std::vector<float> in = Block(frames);
  std::vector<float> out(in.size());
  RunPairs(
      state, [&] { benchmark::DoNotOptimize(queue.push(in.data(), in.size())); },
      [&] { benchmark::DoNotOptimize(queue.pop(out.data(), out.size())); });
}

Network::StretchBufferContext BenchContext(Network::StretchBufferType type, unsigned frames,
                                           bool onPull) {
  Network::StretchBufferContext c;
  c.Type = type;
  c.Format().Setup(media::AudioCodecType::PCM32Float, RateOf(frames), kChannels, nullptr);
  c.TargetDelayMs() = 5;
  c.BufferSizeMs() = 20;
  c.ResampleOnPull = onPull;
  c.resamplerType = dsp::AudioResamplerType::Bez6;
  c.MeasureIoRate = true;
  c.InitialIoRatio = 1.0001;
  c.Name = L"Bench";
  return c;
}

// Pushes one block per call and one more every 10000 calls: the sender's
// clock 100 ppm fast.
std::function<void()> DriftingPush(const std::function<void()>& push) {
  return [push, calls = 0u]() mutable {
    push();
    if (++calls % 10000 == 0) push();
  };
}

// Past the warm-up and the rate meter's first measurements (30 s of 1 ms
// blocks): the ratio follows the drift.
constexpr int kBufferWarmUp = 30000;

// The receiver's forms: the producer copies interleaved frames in, the
// mixer's interleaved float block takes the frames out. Or, `planar`, float
// arrays on both sides (PushData and PullData of planar floats): each side
// adds a layout conversion.
void BM_Buffer(benchmark::State& state, Network::StretchBufferType type, bool onPull, bool planar) {
  bench::QuietLog();
  const auto frames = unsigned(state.range(0));
  metrics::Registry registry;
  auto buffer = Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(
      registry, BenchContext(type, frames, onPull));
  if (!buffer) return state.SkipWithError("no buffer");
  const std::vector<float> in = Block(frames);
  std::vector<float> planarOut(in.size());
  media::AudioFormat format;
  format.Setup(media::AudioCodecType::PCM32Float, RateOf(frames), kChannels, nullptr);
  auto out = media::AudioBuffer::Allocate(format, media::SampleCounter(frames));
  const Media::StretchBufferProducer producer = [&in](float* dst, const media::SampleCounter& n,
                                                      const media::SampleCounter& offset,
                                                      dsp::AudioChannelPlacement,
                                                      std::optional<unsigned>) {
    std::memcpy(dst, in.data() + offset * kChannels, std::size_t(n) * kChannels * sizeof(float));
  };
  RunPairs(
      state, DriftingPush([&] {
        benchmark::DoNotOptimize(planar ? buffer->PushData(in.data(), frames)
                                        : buffer->PushData(producer, frames));
      }),
      [&] {
        benchmark::DoNotOptimize(planar ? buffer->PullData(planarOut.data(), frames)
                                        : buffer->PullData(*out));
      },
      kBufferWarmUp);
  state.counters["ratio"] = buffer->GetIoRatio();
}

// What the resampling buffer cannot do for less: its resampler's pass over
// the block at the drift ratio.
void BM_ResamplerAlone(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  auto resampler = dsp::CreateAudioResamplerDirect(dsp::AudioResamplerType::Bez6);
  resampler->Start(1.1, 1.0, kChannels, true, 0);
  resampler->SetIoRatio(1.0001, 0);
  const std::vector<float> in = Block(frames);
  std::vector<float> out(in.size() * 2);
  RunPairs(
      state,
      [&] {
        unsigned used = 0, made = 0;
        resampler->Process(in.data(), frames, used, out.data(), frames * 2, made);
        benchmark::DoNotOptimize(made);
      },
      [] {});
}

// The once-a-second part of the control step: every call measures a new
// second.
class ControlStepProbe : public Media::SoxrStretchBufferOnPull {
 public:
  using SoxrStretchBufferOnPull::SoxrStretchBufferOnPull;
  void Step(unsigned frames) {
    os::MutexLock lock(mutex_);
    HandleIoRatio(frames);
  }
};

void BM_ControlStep(benchmark::State& state) {
  bench::QuietLog();
  const auto frames = unsigned(state.range(0));
  const bool ratioLog = state.range(1) != 0;
  metrics::Registry registry;
  ControlStepProbe buffer(registry, {}, L"Bench");
  auto context = BenchContext(Network::StretchBufferType::Soxr, frames, true);
  context.LogIoRatioEnabled = ratioLog;
  context.LogExtraEnabled = ratioLog;
  (void)buffer.Init(context);
  const std::vector<float> in = Block(frames);
  std::vector<float> out(in.size());
  for (int i = 0; i < 3000; ++i) {  // Ready, the rate meter measuring
    (void)buffer.PushData(in.data(), frames);
    (void)buffer.PullData(out.data(), frames);
  }
  if (buffer.GetWorkingState() != Media::SoxrStretchBuffer::Ready)
    return state.SkipWithError("not ready");
  const unsigned second = RateOf(frames);
  const test_support::AllocationCounter allocations;
  for (auto _ : state) buffer.Step(second);
  state.counters["allocs"] = double(allocations.Count()) / double(state.iterations());
}

constexpr std::uint32_t kLargestDelayMs = 9999;
constexpr unsigned kLargestRate = 48000;

Network::StretchBufferContext LargestContext(Network::StretchBufferType type, bool onPull) {
  Network::StretchBufferContext c = BenchContext(type, kLargestRate / 1000, onPull);
  c.TargetDelayMs() = kLargestDelayMs;
  c.BufferSizeMs() = kLargestDelayMs;
  c.rtpFrameLengthMs = 1;
  return c;
}

void BM_Build(benchmark::State& state, Network::StretchBufferType type, bool onPull) {
  bench::QuietLog();
  metrics::Registry registry;
  const Network::StretchBufferContext context = LargestContext(type, onPull);
  const std::size_t floats = std::size_t(kLargestRate) * kLargestDelayMs / 1000 * kChannels;
  const auto build = [&] {
    const bool async = type == Network::StretchBufferType::Channels;
    std::shared_ptr<Media::ISyncStretchBuffer> buffer =
        async ? std::shared_ptr<Media::ISyncStretchBuffer>(
                    Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context))
              : Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
    if (!buffer) state.SkipWithError("no buffer");
    benchmark::DoNotOptimize(buffer.get());
  };
  const std::size_t bytes = floats * sizeof(float);
  const auto alloc = [&] {
    void* memory = std::malloc(bytes);
    benchmark::DoNotOptimize(memory);
    std::free(memory);
  };
  const auto zeroed = [&] {
    void* memory = std::malloc(bytes);
    benchmark::DoNotOptimize(memory);
    std::memset(memory, 0, bytes);
    benchmark::ClobberMemory();
    std::free(memory);
  };
  const bench::PairedTimes plain = bench::RunPaired(state, build, alloc, 1);
  // The zeroed peer after the loop, as many times: its page faults would
  // otherwise fall into the build's blocks as freed pages come back.
  const auto start = std::chrono::steady_clock::now();
  const int zeroedRuns = int(std::min<benchmark::IterationCount>(state.iterations(), 20));
  for (int i = 0; i < zeroedRuns; ++i) zeroed();
  const double zeroedNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      zeroedRuns;
  state.counters["build_ms"] = plain.subjectNs / 1e6;
  state.counters["alloc_ms"] = plain.peerNs / 1e6;
  state.counters["zeroed_ms"] = zeroedNs / 1e6;
  state.counters["over_alloc"] = plain.peerNs > 0 ? plain.subjectNs / plain.peerNs : 0.0;
  state.counters["over_zeroed"] = zeroedNs > 0 ? plain.subjectNs / zeroedNs : 0.0;
  state.counters["ring_MB"] = double(floats * sizeof(float)) / 1e6;
}

// Bytes of this process's pages in memory.
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Pushes and pulls of 1 ms blocks through a buffer of the largest delay
// whose target is its capacity, each call timed: on one thread a call's
// time is the time it holds the buffer's lock, give or take its work
// outside it (a layout conversion of 1 ms).
class TimedFlow {
 public:
  TimedFlow(metrics::Registry& registry, Network::StretchBufferType type, bool onPull)
      : in_(Block(kLargestRate / 1000)), out_(in_.size()) {
    const Network::StretchBufferContext context = LargestContext(type, onPull);
    buffer_ = type == Network::StretchBufferType::Channels
                  ? std::shared_ptr<Media::ISyncStretchBuffer>(
                        Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry,
                                                                                     context))
                  : Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
  }
  bool Made() const { return buffer_ != nullptr; }
  void Pull(int blocks) {
    for (int i = 0; i < blocks; ++i) Time([&] { (void)buffer_->PullData(out_.data(), kFrames); });
  }
  void Push(int blocks) {
    for (int i = 0; i < blocks; ++i) Time([&] { (void)buffer_->PushData(in_.data(), kFrames); });
  }
  void Pass(int pairs) {
    for (int i = 0; i < pairs; ++i) {
      Push(1);
      Pull(1);
    }
  }
  // From here on: the longest call and the resident bytes added.
  void Start() {
    longestNs_ = 0;
    resident_ = ResidentBytes();
  }
  double LongestMs() const { return longestNs_ / 1e6; }
  double ResidentMB() const { return double(ResidentBytes() - resident_) / 1e6; }

 private:
  static constexpr unsigned kFrames = kLargestRate / 1000;
  template <class Call>
  void Time(const Call& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    longestNs_ = std::max(longestNs_, ns);
  }

  std::shared_ptr<Media::ISyncStretchBuffer> buffer_;
  std::vector<float> in_, out_;
  double longestNs_ = 0;
  long long resident_ = 0;
};

// A ring that must grow while what it holds wraps, on a buffer of the
// largest delay (9999 ms of 17 channels at 48 kHz) with its target at its
// capacity. arg 0, the rebuild: ten 1 ms pulls before the first push, then
// twenty pushes (the Bypass buffer's pre-fill wraps), beside the baseline
// order, the twenty pushes before the ten pulls. arg 1, a burst once audio
// has passed all round the ring: thirty pushes, then two pulls, beside
// the baseline of thirty pairs of a push and a pull. Counters: the longest
// call of each (≈ the longest hold of the buffer's lock) and the resident
// megabytes each added.
void BM_GrowInFlow(benchmark::State& state, Network::StretchBufferType type, bool onPull) {
  bench::QuietLog();
  const bool burst = state.range(0) != 0;
  double longest = 0, baseLongest = 0, resident = 0, baseResident = 0;
  for (auto _ : state) {
    metrics::Registry registry;
    for (const bool baseline : {false, true}) {
      TimedFlow flow(registry, type, onPull);
      if (!flow.Made()) return state.SkipWithError("no buffer");
      if (burst) {
        flow.Pull(10);
        flow.Pass(int(kLargestDelayMs) + 100);
      }
      flow.Start();
      if (burst && baseline) {
        flow.Pass(30);
      } else if (burst) {
        flow.Push(30);
        flow.Pull(2);
      } else if (baseline) {
        flow.Push(20);
        flow.Pull(10);
      } else {
        flow.Pull(10);
        flow.Push(20);
      }
      (baseline ? baseLongest : longest) =
          std::max(baseline ? baseLongest : longest, flow.LongestMs());
      (baseline ? baseResident : resident) =
          std::max(baseline ? baseResident : resident, flow.ResidentMB());
    }
  }
  state.counters["longest_ms"] = longest;
  state.counters["base_longest_ms"] = baseLongest;
  state.counters["resident_MB"] = resident;
  state.counters["base_resident_MB"] = baseResident;
}

using T = Network::StretchBufferType;
BENCHMARK(BM_MemcpyRing)->Apply(Shapes);
BENCHMARK(BM_MemcpyRingMutex)->Apply(Shapes);
BENCHMARK(BM_SpscQueue)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Buffer, Bypass, T::Bypass, true, false)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Buffer, SoxrOnPull, T::Soxr, true, false)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Buffer, SoxrOnPush, T::Soxr, false, false)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Buffer, BypassPlanar, T::Bypass, true, true)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Buffer, SoxrOnPullPlanar, T::Soxr, true, true)->Apply(Shapes);
BENCHMARK(BM_ResamplerAlone)->Args({16, 0})->Args({48, 0})->UseRealTime();
BENCHMARK(BM_ControlStep)->Args({16, 0})->Args({16, 1})->Args({48, 0});
BENCHMARK_CAPTURE(BM_Build, SoxrOnPush, T::Soxr, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_Build, SoxrOnPull, T::Soxr, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Build, Bypass, T::Bypass, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Build, Channels, T::Channels, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_GrowInFlow, Bypass, T::Bypass, true)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK_CAPTURE(BM_GrowInFlow, SoxrOnPush, T::Soxr, false)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK_CAPTURE(BM_GrowInFlow, SoxrOnPull, T::Soxr, true)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK_CAPTURE(BM_GrowInFlow, ChannelsOnPush, T::Channels, false)->Arg(0)->Arg(1)->Iterations(3);
BENCHMARK_CAPTURE(BM_GrowInFlow, ChannelsOnPull, T::Channels, true)->Arg(0)->Arg(1)->Iterations(3);

}  // namespace
