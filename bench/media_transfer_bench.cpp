// The audio buffer's sample transfers side by side with the bare dsp call
// each one hands its work to, on the same buffers and memory: what the
// members add (checks, windows, the dispatch of the caller's type, sizing)
// at 48 and 480 frames of 2 and 17 channels. BM_<member> runs the member,
// BM_<member>_dsp the dsp call alone. Buffers hold 16-bit samples and the
// caller float, except for the mixes and the cross-fade (float buffers,
// 16-bit callers).
//
// The sine test tone filling a block side by side with a loop that calls
// std::sin per sample with the same phase arithmetic.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/channel_copy.h"
#include "dsp/channel_mask.h"
#include "dsp/gather_scatter.h"
#include "dsp/layout_convert.h"
#include "dsp/mix.h"
#include "dsp/sample_convert.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/transfer/audio_partitioner_pcm.h"
#include "media/transfer/audio_sin_gen.h"

namespace {

using dsp::AudioChannelPlacement;
using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::SampleCounter;

constexpr auto kInterleaved = AudioChannelPlacement::Interleaved;
constexpr auto kPlanar = AudioChannelPlacement::Planar;

AudioBufferPtr Buffer(AudioCodecType type, unsigned channels, unsigned frames) {
  auto format = std::make_shared<const media::AudioFormat>(type, 48000, channels, nullptr);
  AudioBufferPtr buffer = AudioBuffer::Allocate(format, SampleCounter{frames});
  std::fill_n(buffer->GetMemoryPtr(), buffer->GetDataSize(), 0x11);
  return buffer;
}

// The buffers and caller memory of one shape.
struct Shape {
  explicit Shape(const benchmark::State& state)
      : frames(unsigned(state.range(0))),
        channels(unsigned(state.range(1))),
        samples(std::size_t{frames} * channels),
        s16(Buffer(AudioCodecType::PCM16Fixed, channels, frames)),
        s16Planar(Buffer(AudioCodecType::PCM16FixedP, channels, frames)),
        f32(Buffer(AudioCodecType::PCM32Float, channels, frames)),
        f32Planar(Buffer(AudioCodecType::PCM32FloatP, channels, frames)),
        f32Other(Buffer(AudioCodecType::PCM32Float, channels, frames)),
        mono(Buffer(AudioCodecType::PCM32Float, 1, frames)),
        floats(samples, 0.25f),
        shorts(samples, 1000),
        planes(channels, std::vector<float>(frames, 0.5f)) {
    for (auto& plane : planes) {
      arrays.push_back(plane.data());
      constArrays.push_back(plane.data());
    }
    half = channels == 1 ? 1u : (1u << (channels / 2)) - 1;
    selected = dsp::MaskToNumChannels(channels, half);
  }
  unsigned char* Data(const AudioBufferPtr& b) const { return b->GetMemoryPtr(); }
  void* const* Voids() { return reinterpret_cast<void* const*>(arrays.data()); }
  const void* const* ConstVoids() {
    return reinterpret_cast<const void* const*>(constArrays.data());
  }

  const media::impl::LibraryInitTerm user;
  unsigned frames;
  unsigned channels;
  std::size_t samples;
  AudioBufferPtr s16, s16Planar, f32, f32Planar, f32Other, mono;
  std::vector<float> floats;
  std::vector<short> shorts;
  std::vector<std::vector<float>> planes;
  std::vector<float*> arrays;
  std::vector<const float*> constArrays;
  unsigned half = 0;  // mask of the lower half of the channels
  unsigned selected = 0;
};

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frames", "channels"});
  for (int frames : {48, 480})
    for (int channels : {2, 17}) b->Args({frames, channels});
}

// One benchmark of a member and one of its dsp call, both on a Shape `s`.
#define TRANSFER_BENCH(Name, member, bare)                  \
  void BM_##Name(benchmark::State& state) {                 \
    Shape s(state);                                         \
    for (auto _ : state) {                                  \
      benchmark::DoNotOptimize(member);                     \
      benchmark::ClobberMemory();                           \
    }                                                       \
    state.SetItemsProcessed(state.iterations() * s.frames); \
  }                                                         \
  BENCHMARK(BM_##Name)->Apply(Shapes);                      \
  void BM_##Name##_dsp(benchmark::State& state) {           \
    Shape s(state);                                         \
    for (auto _ : state) {                                  \
      benchmark::DoNotOptimize(bare);                       \
      benchmark::ClobberMemory();                           \
    }                                                       \
    state.SetItemsProcessed(state.iterations() * s.frames); \
  }                                                         \
  BENCHMARK(BM_##Name##_dsp)->Apply(Shapes);

// ---- Reads.
TRANSFER_BENCH(GetAudioSamplesFromBufferInterleaved,
               s.s16->GetAudioSamplesFromBufferInterleaved(s.floats.data(), 32, true, 0, 0),
               dsp::CopyConvertSamples<float>(s.floats.data(), s.Data(s.s16), s.frames, s.channels,
                                              16, false))
TRANSFER_BENCH(GetAudioSamplesFromBufferInterleavedTyped,
               s.s16->GetAudioSamplesFromBufferInterleaved(s.floats.data(), 0, 0),
               dsp::CopyConvertSamples<float>(s.floats.data(), s.Data(s.s16), s.frames, s.channels,
                                              16, false))
TRANSFER_BENCH(CopyAudioFromBufferToMemory,
               s.s16Planar->CopyAudioFromBufferToMemory(s.floats.data(), 32, true, s.channels,
                                                        false),
               dsp::CopyConvertPlanarToInterleaved<float>(s.floats.data(), s.Data(s.s16Planar),
                                                          s.frames, s.channels, 16, false))
TRANSFER_BENCH(ScatterAudioFromBuffer,
               s.s16Planar->ScatterAudioFromBuffer(s.Voids(), 32, true, 0, s.frames, 0),
               dsp::ConvertScatterPlanarChannels<float>(s.arrays.data(), 0, s.Data(s.s16Planar), 16,
                                                        false, 0, s.frames, s.channels))
TRANSFER_BENCH(SelectAudioChannelsFromBuffer,
               s.s16->SelectAudioChannelsFromBuffer(s.floats.data(), 32, true, s.selected, s.half,
                                                    false),
               dsp::CopyConvertInterleavedChannelsSelByMask<float>(s.floats.data(), s.Data(s.s16),
                                                                   s.frames, s.channels, s.half, 16,
                                                                   false))
TRANSFER_BENCH(InsertAudioChannelsFromBuffer,
               s.mono->InsertAudioChannelsFromBuffer(s.floats.data(), 32, true, s.channels, 1u,
                                                     false),
               dsp::CopyConvertInterleavedChannelsInsByMask<float>(s.floats.data(), s.Data(s.mono),
                                                                   s.frames, s.channels, 1u, 32,
                                                                   true))
TRANSFER_BENCH(GetAudioFromBuffer,
               s.s16Planar->GetAudioFromBuffer(s.floats.data(), 32, true, s.frames, s.channels,
                                               false, 0, 0, 0),
               dsp::CopyConvertAudio<float>(s.floats.data(), 0, s.frames, s.channels, kInterleaved,
                                            s.Data(s.s16Planar), 16, false, 0, s.frames, s.channels,
                                            kPlanar, s.frames))

// ---- Writes.
TRANSFER_BENCH(PutAudioSamplesToBufferInterleaved,
               s.s16->PutAudioSamplesToBufferInterleaved(s.floats.data(), 32, true, 0, s.frames),
               dsp::CopyConvertSamples<float>(s.Data(s.s16), 16, false, s.floats.data(), s.frames,
                                              s.channels))
TRANSFER_BENCH(MixAudioSamplesToBufferInterleaved,
               s.f32->MixAudioSamplesToBufferInterleaved(s.shorts.data(), 16, false, 0, s.frames,
                                                         0.5, 0.5),
               dsp::ConvertAddInterleavedChannels<short>(s.Data(s.f32), 32, true, s.shorts.data(),
                                                         s.frames, s.channels, 0.5, 0.5))
TRANSFER_BENCH(MixAudioSamplesToBufferInterleavedByMask,
               s.f32->MixAudioSamplesToBufferInterleavedByMask(s.shorts.data(), 16, false, s.half,
                                                               0, s.frames, 0.5, 0.5),
               dsp::ConvertAddInterleavedChannelsByMask<short>(s.Data(s.f32), 32, true,
                                                               s.shorts.data(), s.frames,
                                                               s.channels, s.half, 0.5, 0.5))
TRANSFER_BENCH(MixChannelsAndPutToMonoBuffer,
               s.mono->MixChannelsAndPutToMonoBuffer(s.shorts.data(), s.channels, 16, false, 0,
                                                     s.frames),
               dsp::MixConvertSamples<short>(s.Data(s.mono), 32, true, s.shorts.data(), s.frames,
                                             s.channels))
TRANSFER_BENCH(CopyAudioFromMemoryToBuffer,
               s.s16Planar->CopyAudioFromMemoryToBuffer(s.floats.data(), 32, true, s.frames,
                                                        s.channels, false),
               dsp::CopyConvertInterleavedToPlanar<float>(s.Data(s.s16Planar), 16, false,
                                                          s.floats.data(), s.frames, s.channels))
TRANSFER_BENCH(SelectAudioChannelsToBuffer,
               s.mono->SelectAudioChannelsToBuffer(s.floats.data(), 32, true, s.frames, s.channels,
                                                   1u, false),
               dsp::CopyConvertInterleavedChannelsSelByMask<float>(s.Data(s.mono), 32, true,
                                                                   s.floats.data(), s.frames,
                                                                   s.channels, 1u))
TRANSFER_BENCH(InsertAudioChannelsToBuffer,
               s.s16->InsertAudioChannelsToBuffer(s.ConstVoids(), 32, true, s.frames, s.channels,
                                                  ~0u),
               dsp::ConvertGatherChannelsToInterleave<float>(s.Data(s.s16), 16, false, 0,
                                                             s.constArrays.data(), 0, s.frames,
                                                             s.channels))
TRANSFER_BENCH(PutAudioToBuffer,
               s.s16Planar->PutAudioToBuffer(s.floats.data(), 32, true, s.frames, s.channels, false,
                                             0, 0, 0),
               dsp::CopyConvertAudio<float>(s.Data(s.s16Planar), 16, false, 0, s.frames, s.channels,
                                            kPlanar, s.floats.data(), 0, s.frames, s.channels,
                                            kInterleaved, s.frames))
TRANSFER_BENCH(GatherAudioToBuffer,
               s.s16->GatherAudioToBuffer(0, s.ConstVoids(), 32, true, 0, s.frames),
               dsp::ConvertGatherChannelsToInterleave<float>(s.Data(s.s16), 16, false, 0,
                                                             s.constArrays.data(), 0, s.frames,
                                                             s.channels))

// ---- Between buffers.
TRANSFER_BENCH(CopyAudio, s.s16->CopyAudio(*s.f32Planar, 0, 0, 0),
               dsp::CopyConvertAudio(s.Data(s.s16), 16, false, 0, s.frames, s.channels,
                                     kInterleaved, s.Data(s.f32Planar), 32, true, 0, s.frames,
                                     s.channels, kPlanar, s.frames))
TRANSFER_BENCH(CopyAudioSamplesFromBufferPartInterleaved,
               s.s16->CopyAudioSamplesFromBufferPartInterleaved(*s.f32, 0, 0, s.frames),
               dsp::CopyConvertSamples<float>(s.Data(s.s16), 16, false,
                                              reinterpret_cast<const float*>(s.Data(s.f32)),
                                              s.frames, s.channels))
TRANSFER_BENCH(MixAudioSamplesFromBufferPartInterleaved,
               s.f32->MixAudioSamplesFromBufferPartInterleaved(*s.f32Other, 0, 0, 0, 0.5, 0.5),
               dsp::ConvertAddInterleavedChannels<float>(
                   s.Data(s.f32), 32, true, reinterpret_cast<const float*>(s.Data(s.f32Other)),
                   s.frames, s.channels, 0.5, 0.5))
TRANSFER_BENCH(CopyAudioSamplesFrom, s.s16Planar->CopyAudioSamplesFrom(*s.f32Planar),
               dsp::CopyConvertSamples<float>(s.Data(s.s16Planar), 16, false,
                                              reinterpret_cast<const float*>(s.Data(s.f32Planar)),
                                              s.frames, s.channels))

// The cross-fade keeps its weight above 0 (step 1e-9), so that every call
// blends.
void BM_XFadeAudioSamplesBufferPartInterleaved(benchmark::State& state) {
  Shape s(state);
  for (auto _ : state) {
    double factor = 0.75;
    benchmark::DoNotOptimize(
        s.f32->XFadeAudioSamplesBufferPartInterleaved(*s.f32Other, factor, 1e-9, 0, 0, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.frames);
}
BENCHMARK(BM_XFadeAudioSamplesBufferPartInterleaved)->Apply(Shapes);
void BM_XFadeAudioSamplesBufferPartInterleaved_dsp(benchmark::State& state) {
  Shape s(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dsp::XFadeInterleavedChannels<float>(
        static_cast<void*>(s.Data(s.f32)), 32, true,
        reinterpret_cast<const float*>(s.Data(s.f32Other)), s.frames, s.channels, 0.75, 1e-9));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.frames);
}
BENCHMARK(BM_XFadeAudioSamplesBufferPartInterleaved_dsp)->Apply(Shapes);

// ---- The partitioner: a push of one frame's worth into a 16-bit frame.
void BM_PartitionerPush(benchmark::State& state) {
  Shape s(state);
  media::AudioPartitionerPcm partitioner(
      media::AudioFormat(AudioCodecType::PCM16Fixed, 48000, s.channels, nullptr), s.frames);
  long frames = 0;
  partitioner.OnFrameReady = [&](const AudioBuffer&, const SampleCounter&) { ++frames; };
  for (auto _ : state) {
    partitioner.Push(*s.f32Planar);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(frames);
  state.SetItemsProcessed(state.iterations() * s.frames);
}
BENCHMARK(BM_PartitionerPush)->Apply(Shapes);
void BM_PartitionerPush_dsp(benchmark::State& state) {
  Shape s(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dsp::CopyConvertAudio(
        s.Data(s.s16), 16, false, 0, s.frames, s.channels, kInterleaved, s.Data(s.f32Planar), 32,
        true, 0, s.frames, s.channels, kPlanar, s.frames));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.frames);
}
BENCHMARK(BM_PartitionerPush_dsp)->Apply(Shapes);

// ---- The sine tone: frames of mono float (the test channels), and of
// stereo 16-bit.
void SineShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frames", "channels"});
  b->Args({48, 1})->Args({480, 1})->Args({480, 2});
}

void BM_SineFill(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  const auto channels = unsigned(state.range(1));
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  std::vector<float> floats(std::size_t{frames} * channels);
  std::vector<short> shorts(floats.size());
  for (auto _ : state) {
    if (channels == 1)
      gen.GetSinusData(floats.data(), frames, 1, 32, true, ~0u);
    else
      gen.GetSinusData(shorts.data(), frames, channels, 16, false, ~0u);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_SineFill)->Apply(SineShapes);

void BM_SineStdSin(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  const auto channels = unsigned(state.range(1));
  std::vector<float> floats(std::size_t{frames} * channels);
  std::vector<short> shorts(floats.size());
  unsigned phase = 0;
  const unsigned rate = 48000;
  const unsigned step = 1000;
  const double gain = 1.0;
  for (auto _ : state) {
    for (unsigned f = 0; f < frames; ++f) {
      const double v = gain * std::sin(2 * std::numbers::pi * phase / rate);
      phase += step;
      if (phase >= rate) phase -= rate;
      if (channels == 1) {
        floats[f] = static_cast<float>(v);
      } else {
        const auto s = static_cast<short>(std::clamp(v * 32768.0, -32768.0, 32767.0));
        for (unsigned c = 0; c < channels; ++c) shorts[std::size_t{f} * channels + c] = s;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_SineStdSin)->Apply(SineShapes);

}  // namespace

BENCHMARK_MAIN();
