/*
 * Sets chosen channels, or a window of frames, of a sample buffer to silence, for interleaved and
 * planar layouts. The mask functions fill the buffer in one run if the mask covers it and
 * otherwise go channel by channel; the offset functions cut the window to the buffer's capacity
 * first. The untyped overloads look up the sample type and call the typed ones.
 */
#include "dsp/convert/zero_fill.h"

#include <algorithm>
#include <cstddef>

#include "dsp/convert/channel_mask.h"
#include "dsp/internal/layout_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

namespace {

// A mono buffer counts as covered as soon as bit 0 is set, whatever the higher bits hold: channels
// = 1 with mask = 3 is cleared whole.
bool ClearsWholeBuffer(unsigned int channels, unsigned int mask) {
  return (channels == 1 && (mask & 1u)) || isChannelMaskFull(channels, mask);
}

// Calls clear(c) for every channel c below `channels` and 32 whose bit is set.
template <class F>
void ForSelectedChannels(unsigned int channels, unsigned int mask, F&& clear) {
  // The limit of 32 keeps the shift below the width of the mask, where it would be undefined;
  // channels from 32 on are not visited.
  const size_t last = std::min(channels, 32u);
  for (size_t c = 0; c < last; ++c)
    if (mask & (1u << c)) clear(c);
}

}  // namespace

template <class T>
void ZeroInterleavedSamples(T* buf, unsigned int frames, unsigned int channels, unsigned int mask) {
  if (frames == 0 || channels == 0 || mask == 0) return;
  if (ClearsWholeBuffer(channels, mask)) return detail::FillSilence(buf, size_t(frames) * channels);
  // Channel c starts at sample c and recurs every channels samples: with 2 channels and mask = 2,
  // samples 1, 3, 5 and so on are cleared.
  ForSelectedChannels(channels, mask,
                      [&](size_t c) { detail::FillSilenceStrided(buf + c, channels, frames); });
}

template <class T>
void ZeroPlanarSamples(T* buf, unsigned int frames, unsigned int channels, unsigned int mask) {
  if (frames == 0 || channels == 0 || mask == 0) return;
  if (ClearsWholeBuffer(channels, mask)) return detail::FillSilence(buf, size_t(frames) * channels);
  // Channels lie one after another, frames samples each, so with 3 frames channel 2 starts at
  // sample 6.
  ForSelectedChannels(channels, mask,
                      [&](size_t c) { detail::FillSilence(buf + c * frames, frames); });
}

bool ZeroInterleavedSamples(void* buf, unsigned int bits, bool isFloat, unsigned int frames,
                            unsigned int channels, unsigned int mask) {
  // True reports a known sample type, even if the mask or a count of 0 left nothing to clear.
  return detail::WithSampleType(bits, isFloat, false, [&](auto tag) {
    ZeroInterleavedSamples(static_cast<TagType<decltype(tag)>*>(buf), frames, channels, mask);
    return true;
  });
}

bool ZeroPlanarSamples(void* buf, unsigned int bits, bool isFloat, unsigned int frames,
                       unsigned int channels, unsigned int mask) {
  return detail::WithSampleType(bits, isFloat, false, [&](auto tag) {
    ZeroPlanarSamples(static_cast<TagType<decltype(tag)>*>(buf), frames, channels, mask);
    return true;
  });
}

template <class T>
void ZeroInterleavedSamplesWithOffset(T* buf, unsigned int offset, unsigned int frames,
                                      unsigned int capacity, unsigned int channels) {
  // Must precede the subtraction below, which would wrap to a huge count for an offset beyond
  // capacity.
  if (offset >= capacity) return;
  // With capacity = 512, offset = 500 and frames = 64, just 12 frames are cleared. Comparing with
  // the remaining room also avoids forming offset + frames, which could overflow.
  const size_t n = std::min(frames, capacity - offset);
  detail::FillSilence(buf + size_t(offset) * channels, n * channels);
}

template <class T>
void ZeroPlanarSamplesWithOffset(T* buf, unsigned int offset, unsigned int frames,
                                 unsigned int capacity, unsigned int channels) {
  if (offset >= capacity || channels == 0) return;
  detail::SilencePlanarWindow(buf, offset, std::min(frames, capacity - offset), capacity, channels);
}

void ZeroInterleavedSamplesWithOffset(void* buf, unsigned int bits, bool isFloat,
                                      unsigned int offset, unsigned int frames,
                                      unsigned int capacity, unsigned int channels) {
  // The result is dropped because the function returns nothing, so an unknown sample type leaves
  // the buffer untouched without notice.
  detail::WithSampleType(bits, isFloat, false, [&](auto tag) {
    ZeroInterleavedSamplesWithOffset(static_cast<TagType<decltype(tag)>*>(buf), offset, frames,
                                     capacity, channels);
    return true;
  });
}

void ZeroPlanarSamplesWithOffset(void* buf, unsigned int bits, bool isFloat, unsigned int offset,
                                 unsigned int frames, unsigned int capacity,
                                 unsigned int channels) {
  detail::WithSampleType(bits, isFloat, false, [&](auto tag) {
    ZeroPlanarSamplesWithOffset(static_cast<TagType<decltype(tag)>*>(buf), offset, frames, capacity,
                                channels);
    return true;
  });
}

using U = unsigned int;
// The template bodies are not visible to callers elsewhere, so a new typed function needs its own
// line here to be linkable.
#define DSP_INSTANTIATE_TYPE(T)                                      \
  template void ZeroInterleavedSamples<T>(T*, U, U, U);              \
  template void ZeroPlanarSamples<T>(T*, U, U, U);                   \
  template void ZeroInterleavedSamplesWithOffset<T>(T*, U, U, U, U); \
  template void ZeroPlanarSamplesWithOffset<T>(T*, U, U, U, U);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE

}  // namespace dsp
