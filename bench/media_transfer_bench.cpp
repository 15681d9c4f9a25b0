// The audio buffer's sample transfers side by side with the bare dsp call
// each one hands its work to, on the same buffers and memory: what the
// members add (checks, windows, the dispatch of the caller's type, sizing)
// at 48 and 480 frames of 2 and 17 channels. Buffers hold 16-bit samples
// and the caller float, except for the mixes and the cross-fade (float
// buffers, 16-bit callers). Each benchmark runs the member and its dsp call
// in alternating blocks of calls (the order swapped every block, so that a
// busy machine weighs on both alike) and reports per call "member_ns",
// "dsp_ns" and the member's "overhead_%".
//
// The sine test tone filling a block the same way beside a loop that calls
// std::sin per sample with the same phase arithmetic ("speedup").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "dsp/convert/channel_copy.h"
#include "dsp/convert/channel_mask.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/mix.h"
#include "dsp/convert/sample_convert.h"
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

// CopyConvertAudio is told the layout of its destination and of its source as arguments, where the
// other dsp calls carry it in their names. The constant passed must match the format the buffer
// was allocated with, for instance kPlanar for s16Planar and f32Planar.
constexpr auto kInterleaved = AudioChannelPlacement::Interleaved;
constexpr auto kPlanar = AudioChannelPlacement::Planar;

// Allocates a 48 kHz PCM buffer of the given sample type and shape and fills it with a fixed byte
// pattern, so that the conversions read defined samples from the first call on.
AudioBufferPtr Buffer(AudioCodecType type, unsigned channels, unsigned frames) {
  auto format = std::make_shared<const media::AudioFormat>(type, 48000, channels, nullptr);
  AudioBufferPtr buffer = AudioBuffer::Allocate(format, SampleCounter{frames});
  // The fill works on bytes, whatever the sample type. A 16-bit sample becomes 0x1111 = 4369, and
  // a 32-bit float becomes 0x11111111, about 1.1e-28. That is tiny but still a normal number, so
  // float arithmetic on untouched buffers does not run into slow denormals.
  std::fill_n(buffer->GetMemoryPtr(), buffer->GetDataSize(), 0x11);
  return buffer;
}

// The buffers and caller memory of one shape.
struct Shape {
  // Members are initialised in the order of their declaration, not of this list, and several build
  // on earlier ones: samples needs frames and channels, selected needs half, and the two buffers
  // of selected channels need selected. Keep the declarations in that order when adding or moving
  // a field.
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
        half(channels == 1 ? 1u : (1u << (channels / 2)) - 1),
        selected(dsp::MaskToNumChannels(channels, half)),
        s16Selected(Buffer(AudioCodecType::PCM16Fixed, selected, frames)),
        f32Selected(Buffer(AudioCodecType::PCM32Float, selected, frames)),
        floats(samples, 0.25f),
        shorts(samples, 1000),
        planes(channels, std::vector<float>(frames, 0.5f)) {
    // Records the address of each channel's samples. The loop variable has to be a reference,
    // because a copy would die at the end of its pass and leave a dangling pointer in both arrays.
    // From here on neither planes nor its inner vectors may be resized, or these addresses go
    // stale.
    for (auto& plane : planes) {
      arrays.push_back(plane.data());
      constArrays.push_back(plane.data());
    }
  }
  // The dsp calls take a raw address plus a bit depth and a float flag where the members know
  // their own format. Code that passes this pointer on must therefore state the type itself: 16,
  // false for the s16 buffers and 32, true for the f32 ones and mono.
  unsigned char* Data(const AudioBufferPtr& b) const { return b->GetMemoryPtr(); }
  // The members take channel arrays as untyped pointers with the sample type in separate arguments
  // (32, true), while the dsp templates take float pointers. This view and the one below present
  // the same stored addresses in the untyped form, so both sides of a pair work on the same
  // planes.
  void* const* Voids() { return reinterpret_cast<void* const*>(arrays.data()); }
  const void* const* ConstVoids() {
    return reinterpret_cast<const void* const*>(constArrays.data());
  }

  // Declared first so that it is constructed before any buffer is allocated and would be destroyed
  // after the last one is released.
  const media::impl::LibraryInitTerm user;
  unsigned frames;
  unsigned channels;
  // Samples over all channels, the length of the interleaved caller blocks: 48 frames of 2
  // channels make 96, 480 frames of 17 make 8160.
  std::size_t samples;
  // The first four hold the same shape in both sample types and both layouts. f32Other gives the
  // float mix and the cross-fade a source distinct from their destination f32. The mono buffer is
  // the target of the downmixes and the one-channel side of the select and insert calls that use
  // mask 1u.
  AudioBufferPtr s16, s16Planar, f32, f32Planar, f32Other, mono;
  // For 2 channels this is (1 << 1) - 1 = 1, channel 0 alone; for 17 it is (1 << 8) - 1 = 255, the
  // lowest eight. One channel is a case of its own because (1 << 0) - 1 would be an empty mask.
  unsigned half;                            // mask of the lower half of the channels
  unsigned selected;                        // the channels it selects
  // Their channel count equals the number of channels picked by half, so they fit as the narrow
  // side of a masked select, insert or mix whose wide side has all the channels.
  AudioBufferPtr s16Selected, f32Selected;  // buffers of the selected channels
  // Interleaved caller memory, large enough for all the channels. It is the destination of the
  // reads and the source of the writes, so the initial 0.25 lasts only until a read benchmark of
  // the same shape has run.
  std::vector<float> floats;
  // The source for the mixes into float buffers, where the caller's samples are 16-bit. No
  // transfer here writes to it, so it keeps its value of 1000.
  std::vector<short> shorts;
  // Separate memory for each channel, for the calls that scatter to or gather from an array of
  // channel pointers.
  std::vector<std::vector<float>> planes;
  // Addresses into planes, one per channel and in channel order. They own nothing, and a copy of a
  // Shape would still point into the planes of the one it was copied from.
  std::vector<float*> arrays;
  std::vector<const float*> constArrays;
};

// One Shape per (frames, channels), shared by a member's benchmark and its
// dsp call's, so that both work on the same addresses. Never freed: the
// buffers stay valid until the process ends.
Shape& ShapeOf(const benchmark::State& state) {
  static std::map<std::pair<long, long>, Shape*> shapes;
  // Looking up a new key inserts a null pointer, and binding it by reference lets the next line
  // fill the map entry in place. If the constructor throws, the entry stays null and a later call
  // tries again.
  Shape*& shape = shapes[{state.range(0), state.range(1)}];
  if (!shape) shape = new Shape(state);
  // Callers get the shared object itself, not a copy. What one benchmark writes into it is what
  // the next one of the same shape starts from, so no benchmark may rely on the initial sample
  // values.
  return *shape;
}

// Registers four shapes: 48 and 480 frames, each with 2 and 17 channels. The position of the
// arguments matters, since ShapeOf and the Shape constructor read range(0) as frames and range(1)
// as channels. The short block brings out a member's fixed cost per call, and the long one shows
// how far the sample work hides it.
void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frames", "channels"});
  for (int frames : {48, 480})
    for (int channels : {2, 17}) b->Args({frames, channels});
}

// Runs `subject` and `peer` in alternating blocks and reports each one's
// time per call.
template <class Subject, class Peer>
void Paired(benchmark::State& state, Subject subject, Peer peer, const char* subjectName,
            const char* peerName) {
  // Both callables are handed over together because their blocks must interleave within one run.
  // The times come back per call, so they can be compared directly with no further scaling.
  const bench::PairedTimes t = bench::RunPaired(state, subject, peer);
  state.counters[subjectName] = t.subjectNs;
  state.counters[peerName] = t.peerNs;
  // The peer's label selects the derived figure. Wrapping it in a string_view compares the text,
  // where comparing the bare pointers would test addresses. With "dsp_ns", a member at 120 ns
  // beside a call at 100 ns gives 100 * (1.2 - 1) = 20 %, and a negative figure means that the
  // member measured faster. With another label, 25 ns beside 100 ns gives a speedup of 4. A
  // renamed label in TRANSFER_BENCH would thus silently change the counter.
  if (std::string_view(peerName) == "dsp_ns")
    state.counters["overhead_%"] = 100 * (t.subjectNs / t.peerNs - 1);
  else
    state.counters["speedup"] = t.peerNs / t.subjectNs;
}

// A member beside its dsp call, both on the Shape `s`.
#define TRANSFER_BENCH(Name, member, bare)                                                         \
  void BM_##Name(benchmark::State& state) {                                                        \
    Shape& s = ShapeOf(state);                                                                     \
    Paired(                                                                                        \
        state, [&] { benchmark::DoNotOptimize(member); }, [&] { benchmark::DoNotOptimize(bare); }, \
        "member_ns", "dsp_ns");                                                                    \
  }                                                                                                \
  BENCHMARK(BM_##Name)->Apply(Shapes);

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

TRANSFER_BENCH(CopyAudioFromBufferToMemoryArrays,
               s.s16->CopyAudioFromBufferToMemory(s.Voids(), 32, true, s.channels),
               dsp::ConvertScatterInterleavedChannels<float>(s.arrays.data(), 0, s.Data(s.s16), 16,
                                                             false, 0, s.frames, s.channels))
TRANSFER_BENCH(SelectAudioChannelsFromBufferArrays,
               s.s16->SelectAudioChannelsFromBuffer(s.Voids(), 32, true, s.selected, s.half),
               dsp::ConvertScatterInterleavedChannelsSel<float>(s.arrays.data(), s.Data(s.s16),
                                                                s.frames, s.channels, 16, false,
                                                                s.half))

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

TRANSFER_BENCH(MixChannelsAndPutToMonoBufferArrays,
               s.mono->MixChannelsAndPutToMonoBuffer(s.ConstVoids(), s.channels, 32, true, 0,
                                                     s.frames),
               dsp::ConvertMixScatteredChannels<float>(s.Data(s.mono), 32, true,
                                                       s.constArrays.data(), s.frames, s.channels))
TRANSFER_BENCH(CopyAudioFromMemoryToBufferArrays,
               s.s16Planar->CopyAudioFromMemoryToBuffer(s.ConstVoids(), 32, true, s.frames,
                                                        s.channels),
               dsp::ConvertGatherChannelsToPlanar<float>(s.Data(s.s16Planar), 16, false, 0,
                                                         s.constArrays.data(), 0, s.frames,
                                                         s.channels))
TRANSFER_BENCH(InsertAudioChannelsToBufferBlock,
               s.s16->InsertAudioChannelsToBuffer(s.floats.data(), 32, true, s.frames, s.selected,
                                                  s.half, false),
               dsp::CopyConvertInterleavedChannelsInsByMask<float>(s.Data(s.s16), 16, false,
                                                                   s.floats.data(), s.frames,
                                                                   s.channels, s.half))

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

TRANSFER_BENCH(MixAudioSamplesByMaskFromBufferPartInterleaved,
               s.f32->MixAudioSamplesByMaskFromBufferPartInterleaved(*s.f32Selected, s.half, 0, 0,
                                                                     0, 0.5, 0.5),
               dsp::ConvertAddInterleavedChannelsByMask<float>(
                   s.Data(s.f32), 32, true, reinterpret_cast<const float*>(s.Data(s.f32Selected)),
                   s.frames, s.channels, s.half, 0.5, 0.5))
TRANSFER_BENCH(MixChannelsFromBufferPartAndPutToMonoBuffer,
               s.mono->MixChannelsFromBufferPartAndPutToMonoBuffer(*s.f32, 0, 0, 0),
               dsp::MixConvertSamples<float>(s.Data(s.mono), 32, true,
                                             reinterpret_cast<const float*>(s.Data(s.f32)),
                                             s.frames, s.channels))
TRANSFER_BENCH(SelectAudioChannelsFrom, s.s16Selected->SelectAudioChannelsFrom(*s.f32, s.half),
               dsp::CopyConvertInterleavedChannelsSelByMask<float>(
                   s.Data(s.s16Selected), 16, false, reinterpret_cast<const float*>(s.Data(s.f32)),
                   s.frames, s.channels, s.half))
TRANSFER_BENCH(InsertAudioChannelsFrom, s.s16->InsertAudioChannelsFrom(*s.f32Selected, s.half),
               dsp::CopyConvertInterleavedChannelsInsByMask<float>(
                   s.Data(s.s16), 16, false, reinterpret_cast<const float*>(s.Data(s.f32Selected)),
                   s.frames, s.channels, s.half))

// The cross-fade keeps its weight above 0 (step 1e-9), so that every call
// blends.
void BM_XFadeAudioSamplesBufferPartInterleaved(benchmark::State& state) {
  Shape& s = ShapeOf(state);
  Paired(
      state,
      [&] {
        // The weight is set anew inside the lambda, so that each call starts from 0.75 like the
        // literal in the dsp call, even if the member updates the variable it is given. Even 480
        // steps of 1e-9 add up to less than 5e-7, which leaves the weight practically at 0.75 for
        // the whole block.
        double factor = 0.75;
        benchmark::DoNotOptimize(
            s.f32->XFadeAudioSamplesBufferPartInterleaved(*s.f32Other, factor, 1e-9, 0, 0, 0));
      },
      [&] {
        // The arguments 32, true describe the destination, which is passed untyped; the source's
        // type comes from the template argument. Both sides blend f32Other into f32, so they read
        // and write the same memory.
        benchmark::DoNotOptimize(dsp::XFadeInterleavedChannels<float>(
            static_cast<void*>(s.Data(s.f32)), 32, true,
            reinterpret_cast<const float*>(s.Data(s.f32Other)), s.frames, s.channels, 0.75, 1e-9));
      },
      "member_ns", "dsp_ns");
}
BENCHMARK(BM_XFadeAudioSamplesBufferPartInterleaved)->Apply(Shapes);

// ---- The partitioner: a push of one frame's worth into a 16-bit frame,
// beside the conversion alone.
void BM_PartitionerPush(benchmark::State& state) {
  // Fetching the Shape first also means that its LibraryInitTerm exists before the partitioner and
  // its format are made, and it lasts until the process ends.
  Shape& s = ShapeOf(state);
  // The second argument matches the length of the f32Planar buffer pushed below, so one push
  // brings exactly one frame's worth and the pushes do not drift against the frame boundary. The
  // partitioner belongs to this run, so no samples carry over from another shape.
  media::AudioPartitionerPcm partitioner(
      media::AudioFormat(AudioCodecType::PCM16Fixed, 48000, s.channels, nullptr), s.frames);
  long frames = 0;
  // The handler does as little as it can, since its cost is part of the member's time. It holds a
  // reference to the local counter, which therefore has to outlive the pushes.
  partitioner.OnFrameReady = [&](const AudioBuffer&, const SampleCounter&) { ++frames; };
  Paired(
      state, [&] { partitioner.Push(*s.f32Planar); },
      [&] {
        // The same conversion as the push, planar float to interleaved 16-bit, but written to the
        // Shape's s16 buffer. The difference between the two times is thus the cost of the
        // partitioner's own bookkeeping and of the handler.
        benchmark::DoNotOptimize(dsp::CopyConvertAudio(
            s.Data(s.s16), 16, false, 0, s.frames, s.channels, kInterleaved, s.Data(s.f32Planar),
            32, true, 0, s.frames, s.channels, kPlanar, s.frames));
      },
      "member_ns", "dsp_ns");
  // Uses the count after the measurement, so that the compiler cannot treat the handler's
  // increment as dead work.
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_PartitionerPush)->Apply(Shapes);

// ---- The sine tone: frames of mono float (the test channels), and of
// stereo 16-bit.
void SineShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frames", "channels"});
  // The channel count also selects the sample type in BM_SineFill: 1 means float and anything else
  // 16-bit. The stereo shape therefore differs from the mono one of 480 frames in type as well as
  // in width.
  b->Args({48, 1})->Args({480, 1})->Args({480, 2});
}

// Times the generator against a plain loop, both set to a 1000 Hz tone at 48000 Hz and writing to
// the same vectors. The peer is not labelled "dsp_ns", so Paired reports a speedup, which is above
// 1 when the generator is faster.
void BM_SineFill(benchmark::State& state) {
  const auto frames = unsigned(state.range(0));
  const auto channels = unsigned(state.range(1));
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  // Both vectors are sized for all the channels, though a given shape uses just one of them, as
  // chosen by the channel count.
  std::vector<float> floats(std::size_t{frames} * channels);
  std::vector<short> shorts(floats.size());
  // The same tone with std::sin per sample.
  unsigned phase = 0;
  // The phase lives outside the lambda, so the tone runs on from one call to the next as a real
  // stream would. It counts in 48000ths of a turn and gains 1000 per frame, which makes a period
  // of 48 frames. Blocks of 48 and 480 frames are whole periods, one and ten, so each call here
  // starts again at phase 0.
  auto perSample = [&] {
    for (unsigned f = 0; f < frames; ++f) {
      const double v = std::sin(2 * std::numbers::pi * phase / 48000);
      phase += 1000;
      // One subtraction is enough because the step is smaller than a full turn: 47000 + 1000 =
      // 48000 becomes 0. Keeping the phase in integers means that no rounding error builds up and
      // the counter never overflows.
      if (phase >= 48000) phase -= 48000;
      if (channels == 1) {
        floats[f] = static_cast<float>(v);
      } else {
        // The positive peak needs the clamp: at phase 12000 the sine is 1, and 32768 does not fit
        // in a short, so it becomes 32767. The negative peak of -32768 does fit. The cast then
        // drops the fraction instead of rounding.
        const auto sample = static_cast<short>(std::clamp(v * 32768.0, -32768.0, 32767.0));
        // The sine is computed once per frame and copied to all of its channels. In stereo, frame
        // 3 fills the elements 6 and 7.
        for (unsigned c = 0; c < channels; ++c) shorts[std::size_t{f} * channels + c] = sample;
      }
    }
  };
  // Makes the same choice of type as the loop above, so that both sides of the pair produce the
  // same number of samples in the same format. The two branches must be changed together with
  // those in perSample.
  auto fill = [&] {
    if (channels == 1)
      gen.GetSinusData(floats.data(), frames, 1, 32, true, ~0u);
    else
      gen.GetSinusData(shorts.data(), frames, channels, 16, false, ~0u);
  };
  Paired(state, fill, perSample, "fill_ns", "std_sin_ns");
}
BENCHMARK(BM_SineFill)->Apply(SineShapes);

}  // namespace
