#pragma once
// Internal to the dsp library: the definitions of the gather and scatter
// kernels declared in gather_scatter_kernels.h. Only the instance files
// (src/dsp/instances/gather_scatter_*.cpp, one per destination type)
// include this header, so that no one file compiles them all.

#include <algorithm>
#include <cstddef>

#include "dsp/convert/channel_mask.h"
#include "dsp/internal/gather_scatter_kernels.h"
#include "dsp/internal/layout_kernels.h"

namespace dsp::detail {

using std::size_t;

// Calls f(c, j) for every channel c below `channels` (at most 32) whose mask
// bit is set, j counting the selected channels from 0.
template <class F>
void ForEachSelected(size_t channels, unsigned int mask, F&& f) {
  const size_t last = std::min<size_t>(channels, 32);
  for (size_t c = 0, j = 0; c < last; ++c)
    if (mask & (1u << c)) f(c, j++);
}

// Masked forms handle 1 to 32 channels and need at least one selected.
inline bool MaskSelectsAny(unsigned int frames, unsigned int channels, unsigned int mask) {
  return frames != 0 && channels != 0 && channels <= 32 && MaskToNumChannels(channels, mask) != 0;
}

// Element pointers of a channel array are read with their own type and
// converted one by one, so a `void const* const*` array from an untyped
// caller is never read as an array of typed pointers.
template <class T, class Array>
T const* InChannel(Array array, size_t c) {
  return static_cast<T const*>(array[c]);
}
template <class T, class Array>
T* OutChannel(Array array, size_t c) {
  return static_cast<T*>(array[c]);
}

// ---- Gather.

template <class Dst, class Src, class Array>
void GatherToInterleave(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels) {
  if (!dst || !src || frames == 0 || channels == 0) return;
  ChannelsToFrames<Dst, Src>(
      dst + size_t(dstOffset) * channels, channels,
      [&](size_t c) -> Src const* {
        auto in = InChannel<Src>(src, c);
        return in ? in + srcOffset : nullptr;
      },
      frames, channels);
}

template <class Dst, class Src, class Array>
void GatherToPlanar(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                    unsigned int frames, unsigned int channels) {
  if (!dst || !src || frames == 0 || channels == 0) return;
  for (size_t c = 0; c < channels; ++c)
    if (auto in = InChannel<Src>(src, c))
      ConvertRunFast(dst + dstOffset + c * frames, in + srcOffset, frames);
}

template <class Dst, class Src, class Array>
void GatherToInterleaveIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                           unsigned int mask) {
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  if (isChannelMaskFull(channels, mask))
    return GatherToInterleave<Dst, Src>(dst, 0, src, 0, frames, channels);
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    if (auto in = InChannel<Src>(src, j)) ConvertStrided(dst + c, channels, in, 1, frames);
  });
}

template <class Dst, class Src, class Array>
void GatherToPlanarIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                       unsigned int mask) {
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    if (auto in = InChannel<Src>(src, j)) ConvertRunFast(dst + c * frames, in, frames);
  });
}

// ---- Scatter.

template <class Dst, class Src, class Array>
void ScatterInterleaved(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels) {
  if (!dst || !src || frames == 0 || channels == 0) return;
  FramesToChannels<Dst, Src>(
      [&](size_t c) -> Dst* {
        auto out = OutChannel<Dst>(dst, c);
        return out ? out + dstOffset : nullptr;
      },
      src + size_t(srcOffset) * channels, channels, frames, channels);
}

template <class Dst, class Src, class Array>
void ScatterPlanar(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                   unsigned int frames, unsigned int channels) {
  if (!dst || !src || frames == 0 || channels == 0) return;
  for (size_t c = 0; c < channels; ++c)
    if (auto out = OutChannel<Dst>(dst, c))
      ConvertRunFast(out + dstOffset, src + srcOffset + c * frames, frames);
}

template <class Dst, class Src, class Array>
void ScatterInterleavedSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                           unsigned int mask) {
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    if (auto out = OutChannel<Dst>(dst, j)) ConvertStrided(out, 1, src + c, channels, frames);
  });
}

template <class Dst, class Src, class Array>
void ScatterPlanarSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                      unsigned int mask) {
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    if (auto out = OutChannel<Dst>(dst, j)) ConvertRunFast(out, src + c * frames, frames);
  });
}

}  // namespace dsp::detail
