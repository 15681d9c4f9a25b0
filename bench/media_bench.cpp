// An audio format with Opus parameters read from its JSON text and written
// back, side by side with the same text parsed and written by the JSON
// layer alone: what the format model adds to a server message's codec
// settings on their way in and out.
//
// An audio buffer of a given size taken from the pool and released, side by
// side with std::make_shared of the same bytes and with an audio buffer of
// the same size made by std::make_shared: each counts, outside its timed
// loop, the heap allocations (operator new) and aligned memory blocks one
// cycle takes in steady state ("allocs", "blocks").
//
// The gain ramp of audio buffers side by side with memcpy of the same bytes
// (one ramp up and one down per iteration, so the samples stay normal
// numbers; two copies per iteration for memcpy).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/thread/my_thread.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/format/opus_parameters.h"
#include "support/allocation_counter.h"

namespace {

// A six-channel multistream Opus format as the server sends it.
std::wstring FormatText() {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->DefaultSetup(6);
  pars->Bitrate = 192000;
  pars->FrameSize = opus::FrameSize::Ms20;
  pars->FEC = true;
  const media::AudioFormat format(media::AudioCodecType::OPUS, 48000, 6, pars);
  JSON::Value v;
  format.GetToJson(v);
  return v.GetString();
}

void BM_AudioFormatReadWrite(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const std::wstring text = FormatText();
  std::wstring out;
  for (auto _ : state) {
    JSON::Value in;
    JSON::Value::Parse(text, in);
    media::AudioFormat format;
    format.SetFromJson(in);
    JSON::Value written;
    format.GetToJson(written);
    written.GetString(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_AudioFormatReadWrite);

void BM_JsonOnlyReadWrite(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const std::wstring text = FormatText();
  std::wstring out;
  for (auto _ : state) {
    JSON::Value in;
    JSON::Value::Parse(text, in);
    in.GetString(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonOnlyReadWrite);

// Counts the aligned blocks the memory buffers take.
std::atomic<long> alignedBlocks{0};
void* CountedAlignedMalloc(std::uint32_t size, std::uint32_t alignment) {
  ++alignedBlocks;
  return os::aligned_malloc(size, alignment);
}

// Runs `cycle` a few times to warm up, then counts what eight more take:
// heap allocations and aligned blocks per cycle.
template <class Cycle>
void CountAllocations(benchmark::State& state, Cycle cycle) {
  const auto previous = media::impl::SetAlignedMalloc(&CountedAlignedMalloc);
  for (int i = 0; i < 8; ++i) cycle();
  const long blocks = alignedBlocks;
  const test_support::AllocationCounter allocations;
  for (int i = 0; i < 8; ++i) cycle();
  state.counters["allocs"] = double(allocations.Count()) / 8;
  state.counters["blocks"] = double(alignedBlocks - blocks) / 8;
  media::impl::SetAlignedMalloc(previous);
}

// Frames of stereo float: 480 (10 ms at 48 kHz), 48 and 4800.
void BufferSizes(benchmark::internal::Benchmark* b) {
  for (int frames : {48, 480, 4800}) b->Arg(frames);
}

void BM_PoolAllocateRelease(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const auto format = std::make_shared<const media::AudioFormat>(media::AudioCodecType::PCM32Float,
                                                                 48000, 2, nullptr);
  const media::SampleCounter frames = state.range(0);
  auto cycle = [&] {
    const media::AudioBufferPtr buffer = media::AudioBuffer::Allocate(format, frames);
    benchmark::DoNotOptimize(buffer->GetMemoryPtr());
  };
  CountAllocations(state, cycle);
  for (auto _ : state) cycle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocateRelease)->Apply(BufferSizes);

void BM_MakeSharedAllocateRelease(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * 2 * sizeof(float);
  auto cycle = [&] {
    const auto buffer = std::make_shared_for_overwrite<unsigned char[]>(bytes);
    benchmark::DoNotOptimize(buffer.get());
  };
  CountAllocations(state, cycle);
  for (auto _ : state) cycle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeSharedAllocateRelease)->Apply(BufferSizes);

// The same buffer made afresh each time, as without a pool: the buffer by
// std::make_shared, then set up to the same size.
void BM_MakeSharedAudioBuffer(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const auto format = std::make_shared<const media::AudioFormat>(media::AudioCodecType::PCM32Float,
                                                                 48000, 2, nullptr);
  const media::SampleCounter frames = state.range(0);
  auto cycle = [&] {
    const auto buffer = std::make_shared<media::AudioBuffer>();
    if (!buffer->SetupAudioBuffer(format, frames)) return;
    benchmark::DoNotOptimize(buffer->GetMemoryPtr());
  };
  CountAllocations(state, cycle);
  for (auto _ : state) cycle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeSharedAudioBuffer)->Apply(BufferSizes);

// Shapes of the ramp: frames, channels, planar (0/1).
void RampShapes(benchmark::internal::Benchmark* b) {
  b->Args({480, 1, 0})->Args({480, 2, 0})->Args({480, 8, 1})->Args({4800, 2, 0});
}

void BM_GainRamp(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const auto channels = static_cast<unsigned>(state.range(1));
  const auto type =
      state.range(2) ? media::AudioCodecType::PCM32FloatP : media::AudioCodecType::PCM32Float;
  const auto format = std::make_shared<const media::AudioFormat>(type, 48000, channels, nullptr);
  const media::AudioBufferPtr buffer = media::AudioBuffer::Allocate(format, state.range(0));
  std::vector<float> samples(buffer->GetDataSize() / sizeof(float), 0.25f);
  std::memcpy(buffer->GetMemoryPtr(), samples.data(), buffer->GetDataSize());
  for (auto _ : state) {
    buffer->ApplyGainFade(1.0, 1.0001, 0, 0);
    buffer->ApplyGainFade(1.0, 0.9999, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * buffer->GetDataSize());
}
BENCHMARK(BM_GainRamp)->Apply(RampShapes);

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * state.range(1) * sizeof(float);
  media::AlignedMemoryBuffer from, to;
  if (!from.SetDataSize(unsigned(bytes)) || !to.SetDataSize(unsigned(bytes))) return;
  std::memset(from.GetMemoryPtr(), 1, bytes);
  for (auto _ : state) {
    std::memcpy(to.GetMemoryPtr(), from.GetMemoryPtr(), bytes);
    benchmark::ClobberMemory();
    std::memcpy(from.GetMemoryPtr(), to.GetMemoryPtr(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Apply(RampShapes);

}  // namespace
