// Gains and clearing of audio buffers.

#include <cstring>

#include "dsp/convert/zero_fill.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"

namespace media {
namespace {

// Run k of `frames` runs of `width` samples (an interleaved frame, or one
// sample of a planar channel) is multiplied by start + k × step, computed
// afresh for each run (no sum of steps accumulates rounding). For widths of
// 1, 2, 4 and 8 the run of each sample is its index shifted right, which
// the compiler turns into vector code; the same gains either way.
template <class S>
void Ramp(S* samples, std::size_t frames, std::size_t width, S start, S step) {
  const std::size_t total = frames * width;
  if ((width & (width - 1)) == 0 && width <= 8 && total <= 0x7FFFFFFF) {
    const int shift = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    const int n = static_cast<int>(total);
    for (int i = 0; i < n; ++i) samples[i] *= start + static_cast<S>(i >> shift) * step;
    return;
  }
  for (std::size_t k = 0; k < frames; ++k) {
    const S gain = start + static_cast<S>(k) * step;
    S* const run = samples + k * width;
    for (std::size_t i = 0; i < width; ++i) run[i] *= gain;
  }
}

template <class S>
void Scale(S* samples, std::size_t count, S gain) {
  for (std::size_t i = 0; i < count; ++i) samples[i] *= gain;
}

// Frames [offset, offset + count) of data holding `held` frames.
template <class S>
void ApplyRamp(unsigned char* memory, SampleCounter held, unsigned int channels, bool planar,
               SampleCounter offset, SampleCounter count, double startGain, double endGain) {
  const S start = static_cast<S>(startGain);
  const S end = static_cast<S>(endGain);
  // A constant gain is the same over either layout: one pass over the range.
  const std::size_t runs = planar ? channels : 1;
  const std::size_t width = planar ? 1 : channels;
  const std::size_t stride = planar ? static_cast<std::size_t>(held) : 0;
  S* const first = reinterpret_cast<S*>(memory) + static_cast<std::size_t>(offset) * width;
  if (start == end && !planar)
    return Scale(first, static_cast<std::size_t>(count) * channels, start);
  const S step = start == end ? S(0) : (end - start) / static_cast<S>(count);
  for (std::size_t c = 0; c < runs; ++c) {
    S* const block = first + c * stride;
    if (start == end)
      Scale(block, static_cast<std::size_t>(count), start);
    else
      Ramp(block, static_cast<std::size_t>(count), width, start, step);
  }
}

// Silence over `bytes` bytes of samples of one type: the dsp zero level of
// the type (128 for unsigned 8-bit), zero bytes for a partial last sample.
// The dsp fills refuse only sample types that no PCM format names, so their
// results are not looked at here and below.
void Silence(unsigned char* memory, std::size_t bytes, unsigned int bits, bool isFloat,
             unsigned int bytesPerSample) {
  const std::size_t samples = bytes / bytesPerSample;
  dsp::ZeroInterleavedSamples(memory, bits, isFloat, static_cast<unsigned int>(samples), 1, 1);
  std::memset(memory + samples * bytesPerSample, 0, bytes - samples * bytesPerSample);
}

}  // namespace

void AudioBuffer::ApplyGain(double gain, SampleCounter offset, SampleCounter count) {
  ApplyGainFade(gain, gain, offset, count);
}

void AudioBuffer::ApplyGainFade(double startGain, double endGain, SampleCounter offset,
                                SampleCounter count) {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, true) || !layout.isFloat ||
      (layout.bits != 32 && layout.bits != 64))
    return;
  const SampleCounter held = layout.frames;
  if (count == 0) count = held;
  if (held < 1 || offset >= held || count < 0) return;
  if (offset < 0) {
    // Cut at the buffer start at the gain the ramp has there.
    if (offset + count <= 0) return;
    startGain += (endGain - startGain) * static_cast<double>(-offset) / static_cast<double>(count);
    count += offset;
    offset = 0;
  }
  if (count > held - offset) {
    endGain = startGain + (endGain - startGain) * static_cast<double>(held - offset) /
                              static_cast<double>(count);
    count = held - offset;
  }
  unsigned char* const memory = memory_->GetMemoryPtr();
  if (layout.bits == 32)
    ApplyRamp<float>(memory, held, layout.channels, layout.planar, offset, count, startGain,
                     endGain);
  else
    ApplyRamp<double>(memory, held, layout.channels, layout.planar, offset, count, startGain,
                      endGain);
}

void AudioBuffer::ClearAudioChannels(unsigned int mask) {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, false) || memory_->GetDataSize() == 0) return;
  const unsigned int all = layout.channels >= 32 ? ~0u : (1u << layout.channels) - 1;
  unsigned char* const memory = memory_->GetMemoryPtr();
  if ((mask & all) == all)
    return Silence(memory, memory_->GetDataSize(), layout.bits, layout.isFloat,
                   layout.bytesPerSample);
  const auto frames = static_cast<unsigned int>(layout.frames);
  if (layout.planar)
    dsp::ZeroPlanarSamples(memory, layout.bits, layout.isFloat, frames, layout.channels, mask);
  else
    dsp::ZeroInterleavedSamples(memory, layout.bits, layout.isFloat, frames, layout.channels, mask);
}

void AudioBuffer::ClearAudioSamples(SampleCounter offset, SampleCounter count) {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, false) || memory_->GetDataSize() == 0) return;
  const SampleCounter held = layout.frames;
  if (offset < 0 || offset >= held || count < 0) return;
  if (count > held - offset) count = held - offset;
  unsigned char* const memory = memory_->GetMemoryPtr();
  if (offset == 0 && count == held)
    return Silence(memory, memory_->GetMemorySize(), layout.bits, layout.isFloat,
                   layout.bytesPerSample);
  const auto first = static_cast<unsigned int>(offset);
  const auto frames = static_cast<unsigned int>(count);
  const auto capacity = static_cast<unsigned int>(held);
  if (layout.planar)
    dsp::ZeroPlanarSamplesWithOffset(memory, layout.bits, layout.isFloat, first, frames, capacity,
                                     layout.channels);
  else
    dsp::ZeroInterleavedSamplesWithOffset(memory, layout.bits, layout.isFloat, first, frames,
                                          capacity, layout.channels);
}

}  // namespace media
