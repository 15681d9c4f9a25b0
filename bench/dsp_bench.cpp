// The sample-conversion routines side by side with memcpy of the same bytes
// and with libswresample's sample-format conversion, on cache-resident blocks
// (48 and 480 frames of 2 and 32 channels) and on 16 MB buffers. Every
// benchmark counts the heap allocations made inside its timed loop.
//
// bytes_per_second counts a conversion's source bytes, like the memcpy row
// of the source type. A widening conversion writes more than it reads, so
// each conversion also gives "larger_bytes_per_second", counted in the
// larger of its source and destination bytes: against the memcpy row of the
// larger type it compares the same amount of memory traffic.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "dsp/convert/channel_copy.h"
#include "dsp/convert/gain.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/mix.h"
#include "dsp/convert/sample_convert.h"
#include "support/allocation_counter.h"

namespace {

// Runs `op` a few times outside the timing to count the heap allocations it
// makes (reported as "allocs" per call; test_dsp holds them at 0), then
// times it.
template <class Op>
void Run(benchmark::State& state, std::size_t bytesPerCall, Op op) {
  const test_support::AllocationCounter allocations;
  for (int i = 0; i < 8; ++i) op();
  state.counters["allocs"] = double(allocations.Count()) / 8;
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerCall));
}

// Run for a conversion from S to D: also counts the larger side's bytes.
template <class D, class S, class Op>
void RunConversion(benchmark::State& state, std::size_t samples, Op op) {
  Run(state, samples * sizeof(S), op);
  state.counters["larger_bytes_per_second"] = benchmark::Counter(
      double(state.iterations()) * double(samples * std::max(sizeof(S), sizeof(D))),
      benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

// Shapes: frames x channels. The last one is 16 MB of float samples.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int frames : {48, 480})
    for (int channels : {2, 32}) b->Args({frames, channels});
  b->Args({2 * 1024 * 1024, 2});
}

template <class T>
std::vector<T> Signal(std::size_t n) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = std::uint32_t(i * 2654435761u);
    if constexpr (std::is_floating_point_v<T>)
      v[i] = T((x % 20001) / 10000.0 - 1.0) * T(1.1);
    else if constexpr (std::is_same_v<T, dsp::Sample24>)
      v[i] = {{std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16)}};
    else
      v[i] = T(x);
  }
  return v;
}

std::size_t Samples(const benchmark::State& state) {
  return std::size_t(state.range(0) * state.range(1));
}

// memcpy of the source bytes of a conversion from S.
template <class S>
void BM_Memcpy(benchmark::State& state) {
  const auto src = Signal<S>(Samples(state));
  std::vector<S> dst(src.size());
  Run(state, Samples(state) * sizeof(S),
      [&] { std::memcpy(dst.data(), src.data(), src.size() * sizeof(S)); });
}

// A flat run through the typed kernel.
template <class D, class S>
void BM_CopyConvertSamples(benchmark::State& state) {
  const auto src = Signal<S>(Samples(state));
  std::vector<D> dst(src.size());
  RunConversion<D, S>(state, Samples(state), [&] {
    dsp::CopyConvertSamples(dst.data(), src.data(), unsigned(src.size()));
  });
}

// The same through the untyped dispatcher, as the audio buffer calls it.
template <class D, class S>
void BM_CopyConvertAudioUntyped(benchmark::State& state) {
  const auto frames = unsigned(state.range(0)), channels = unsigned(state.range(1));
  const auto src = Signal<S>(Samples(state));
  std::vector<D> dst(src.size());
  constexpr auto I = dsp::AudioChannelPlacement::Interleaved;
  const unsigned dBits = sizeof(D) * 8, sBits = sizeof(S) * 8;
  RunConversion<D, S>(state, Samples(state), [&] {
    benchmark::DoNotOptimize(dsp::CopyConvertAudio(
        dst.data(), dBits, std::is_floating_point_v<D>, 0, frames, channels, I, src.data(), sBits,
        std::is_floating_point_v<S>, 0, frames, channels, I, frames));
  });
}

template <class D, class S>
void BM_Deinterleave(benchmark::State& state) {
  const auto frames = unsigned(state.range(0)), channels = unsigned(state.range(1));
  const auto src = Signal<S>(Samples(state));
  std::vector<D> dst(src.size());
  RunConversion<D, S>(state, Samples(state), [&] {
    dsp::CopyConvertInterleavedToPlanar(dst.data(), src.data(), frames, channels);
  });
}

template <class D, class S>
void BM_Interleave(benchmark::State& state) {
  const auto frames = unsigned(state.range(0)), channels = unsigned(state.range(1));
  const auto src = Signal<S>(Samples(state));
  std::vector<D> dst(src.size());
  RunConversion<D, S>(state, Samples(state), [&] {
    dsp::CopyConvertPlanarToInterleaved(dst.data(), src.data(), frames, channels);
  });
}

// libswresample converting only the sample format (same rate and layout).
template <class D, class S>
void BM_Swresample(benchmark::State& state, AVSampleFormat out, AVSampleFormat in) {
  const auto frames = int(state.range(0)), channels = int(state.range(1));
  const auto src = Signal<S>(Samples(state));
  std::vector<D> dst(src.size());
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &layout, out, 48000, &layout, in, 48000, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    state.SkipWithError("swr_init failed");
    return;
  }
  // The input is interleaved; a planar output takes one pointer per channel.
  std::vector<uint8_t*> outs(channels);
  const auto* inPtr = reinterpret_cast<const uint8_t*>(src.data());
  for (int c = 0; c < channels; ++c)
    outs[c] = reinterpret_cast<uint8_t*>(
        dst.data() + (av_sample_fmt_is_planar(out) ? std::size_t(c) * frames : 0));
  RunConversion<D, S>(state, Samples(state), [&] {
    benchmark::DoNotOptimize(swr_convert(swr, outs.data(), frames, &inPtr, frames));
  });
  swr_free(&swr);
  av_channel_layout_uninit(&layout);
}

using Sample24 = dsp::Sample24;

// Same-type copies against memcpy.
BENCHMARK(BM_Memcpy<float>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<float, float>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertAudioUntyped<float, float>)->Apply(Shapes);
BENCHMARK(BM_Memcpy<short>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertAudioUntyped<short, short>)->Apply(Shapes);

// float <-> int16 and int32 with saturation.
BENCHMARK(BM_CopyConvertSamples<short, float>)->Apply(Shapes);
void BM_Swresample_flt_to_s16(benchmark::State& state) {
  BM_Swresample<short, float>(state, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLT);
}
BENCHMARK(BM_Swresample_flt_to_s16)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<int, float>)->Apply(Shapes);
void BM_Swresample_flt_to_s32(benchmark::State& state) {
  BM_Swresample<int, float>(state, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_FLT);
}
BENCHMARK(BM_Swresample_flt_to_s32)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<float, short>)->Apply(Shapes);
void BM_Swresample_s16_to_flt(benchmark::State& state) {
  BM_Swresample<float, short>(state, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16);
}
BENCHMARK(BM_Swresample_s16_to_flt)->Apply(Shapes);
BENCHMARK(BM_Memcpy<int>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<float, int>)->Apply(Shapes);
void BM_Swresample_s32_to_flt(benchmark::State& state) {
  BM_Swresample<float, int>(state, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32);
}
BENCHMARK(BM_Swresample_s32_to_flt)->Apply(Shapes);

// Interleave and deinterleave with conversion.
BENCHMARK(BM_Deinterleave<float, short>)->Apply(Shapes);
void BM_Swresample_s16_to_fltp(benchmark::State& state) {
  BM_Swresample<float, short>(state, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16);
}
BENCHMARK(BM_Swresample_s16_to_fltp)->Apply(Shapes);
BENCHMARK(BM_Interleave<short, float>)->Apply(Shapes);
BENCHMARK(BM_Deinterleave<float, float>)->Apply(Shapes);
BENCHMARK(BM_Interleave<float, float>)->Apply(Shapes);

// Packed 24-bit samples: flat and with the layout change, against memcpy of
// the 24-bit bytes (and of the float bytes for the way back).
BENCHMARK(BM_Memcpy<Sample24>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<float, Sample24>)->Apply(Shapes);
BENCHMARK(BM_CopyConvertSamples<Sample24, float>)->Apply(Shapes);
BENCHMARK(BM_Deinterleave<float, Sample24>)->Apply(Shapes);
BENCHMARK(BM_Interleave<Sample24, float>)->Apply(Shapes);
BENCHMARK(BM_Deinterleave<int, Sample24>)->Apply(Shapes);
BENCHMARK(BM_Interleave<Sample24, short>)->Apply(Shapes);

// ---- One 1 ms block of 17 channels at 48 kHz: per-channel float buffers of
// the mixer against the interleaved PCM of a packet.

constexpr unsigned kBlockFrames = 48, kBlockChannels = 17;

struct ChannelBuffers {
  explicit ChannelBuffers(std::size_t frames) : storage(kBlockChannels, Signal<float>(frames)) {
    for (auto& b : storage) {
      in.push_back(b.data());
      out.push_back(b.data());
    }
  }
  std::vector<std::vector<float>> storage;
  std::vector<const float*> in;
  std::vector<float*> out;
};

template <class S>
void BM_BlockMemcpy(benchmark::State& state) {
  const auto src = Signal<S>(kBlockFrames * kBlockChannels);
  std::vector<S> dst(src.size());
  Run(state, src.size() * sizeof(S),
      [&] { std::memcpy(dst.data(), src.data(), src.size() * sizeof(S)); });
}

template <class D>
void BM_BlockGather(benchmark::State& state) {
  ChannelBuffers channels(kBlockFrames);
  std::vector<D> packet(kBlockFrames * kBlockChannels);
  Run(state, packet.size() * sizeof(float), [&] {
    dsp::ConvertGatherChannelsToInterleave(packet.data(), 0, channels.in.data(), 0, kBlockFrames,
                                           kBlockChannels);
  });
}

template <class S>
void BM_BlockScatter(benchmark::State& state) {
  ChannelBuffers channels(kBlockFrames);
  const auto packet = Signal<S>(kBlockFrames * kBlockChannels);
  Run(state, packet.size() * sizeof(float), [&] {
    dsp::ConvertScatterInterleavedChannels(channels.out.data(), 0, packet.data(), 0, kBlockFrames,
                                           kBlockChannels);
  });
}

template <class S>
void BM_BlockMix(benchmark::State& state) {
  std::vector<float> mix = Signal<float>(kBlockFrames * kBlockChannels);
  const auto packet = Signal<S>(mix.size());
  Run(state, mix.size() * sizeof(float), [&] {
    dsp::ConvertAddInterleavedChannels(mix.data(), packet.data(), kBlockFrames, kBlockChannels, 1.0,
                                       0.5);
  });
}

template <class T>
void BM_BlockGain(benchmark::State& state) {
  auto block = Signal<T>(kBlockFrames * kBlockChannels);
  Run(state, block.size() * sizeof(T),
      [&] { dsp::ApplyGain(block.data(), kBlockFrames, kBlockChannels, 0.999); });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

template <class T>
void BM_BlockGainRamp(benchmark::State& state) {
  auto block = Signal<T>(kBlockFrames * kBlockChannels);
  Run(state, block.size() * sizeof(T),
      [&] { dsp::ApplyLinGainFade(block.data(), kBlockFrames, kBlockChannels, 0.999, 1.0); });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

BENCHMARK(BM_BlockMemcpy<float>);
BENCHMARK(BM_BlockGather<float>);
BENCHMARK(BM_BlockGather<short>);
BENCHMARK(BM_BlockScatter<float>);
BENCHMARK(BM_BlockScatter<short>);
BENCHMARK(BM_BlockMix<float>);
BENCHMARK(BM_BlockMix<short>);
BENCHMARK(BM_BlockGain<float>);
BENCHMARK(BM_BlockGain<short>);
BENCHMARK(BM_BlockGainRamp<float>);

}  // namespace
