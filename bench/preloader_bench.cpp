// The buffer preloader's consumer: the time one GetMediaData takes while
// the queue holds buffers (the refill runs on the preloader's own thread,
// topping the queue up after every dequeue), beside a plain pull from the
// same source with no preloader between. Reported: the median of the
// run's per-call times and its 99th percentile ("p99_us").
//
//   scripts/bench.sh preloader

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "mediafiles/processors/buffer_preloader.h"

namespace {

// Hands out the same 10 ms buffer again and again.
class RepeatingSource final : public media::IMediaSource {
 public:
  RepeatingSource() {
    auto format =
        std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, 2, nullptr);
    buffer_ = media::AudioBuffer::Allocate(format, media::SampleCounter{480});
  }
  media::MediaBuffer GetMediaData() override {
    return media::MediaBuffer(buffer_, nullptr, media::MediaStreamID(L"a"));
  }
  media::AudioCodecType SuggestAudioFormat(media::AudioCodecType c,
                                           const media::MediaStreamID&) override {
    return c;
  }
  media::VideoCodecType SuggestVideoFormat(media::VideoCodecType c,
                                           const media::MediaStreamID&) override {
    return c;
  }
  media::SampleCounter SuggestAudioBufferSampleSize(media::SampleCounter f,
                                                    const media::MediaStreamID&) override {
    return f;
  }

 private:
  media::AudioBufferPtr buffer_;
};

void Pull(benchmark::State& state, media::IMediaSource& source) {
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    media::MediaBuffer b = source.GetMediaData();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(b);
    if (b.IsEmpty()) return state.SkipWithError("an empty answer");
    if (micros.size() < micros.capacity())
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void PreloaderConsumer(benchmark::State& state) {
  bench::QuietLog();
  const media::impl::LibraryInitTerm library;
  media::BufferPreloaderInfo info;
  info.AudioQueueDuration = 0.5;
  info.UseOwnThread = 1;
  auto preloader = media::CreateBufferPreloader(info);
  preloader->ConnectMediaSource(std::make_shared<RepeatingSource>());
  // Filled before the first measured call.
  for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(preloader->GetMediaData());
  Pull(state, *preloader);
}

void PlainPull(benchmark::State& state) {
  const media::impl::LibraryInitTerm library;
  RepeatingSource source;
  Pull(state, source);
}

BENCHMARK(PreloaderConsumer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPull)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
