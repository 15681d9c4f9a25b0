#pragma once
// Internal to the dsp library: the strided walks shared by the layout,
// channel-count, gather and scatter families. Frames are processed in tiles
// so that every channel's pass over a tile stays in the first-level cache,
// whatever the size of the buffers.

#include <algorithm>
#include <cstddef>

#include "dsp/sample_rules.h"

namespace dsp::detail {

constexpr std::size_t kTileFrames = 256;

// Interleaved frames of srcChannels samples -> `channels` planes of stride
// dstStride: dst[c * dstStride + k] = src[k * srcChannels + c].
template <class D, class S>
void Deinterleave(D* dst, std::size_t dstStride, S const* src, std::size_t srcChannels, std::size_t frames,
                  std::size_t channels) {
  if (channels == 1) {
    if (srcChannels == 1) return ConvertRun(dst, src, frames);
    return ConvertStrided(dst, 1, src, srcChannels, frames);
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    for (std::size_t c = 0; c < channels; ++c)
      ConvertStrided(dst + c * dstStride + k0, 1, src + k0 * srcChannels + c, srcChannels, n);
  }
}

// Planes of stride srcStride -> interleaved frames of dstChannels samples,
// `channels` of them written: dst[k * dstChannels + c] = src[c * srcStride + k].
template <class D, class S>
void Interleave(D* dst, std::size_t dstChannels, S const* src, std::size_t srcStride, std::size_t frames,
                std::size_t channels) {
  if (channels == 1) {
    if (dstChannels == 1) return ConvertRun(dst, src, frames);
    return ConvertStrided(dst, dstChannels, src, 1, frames);
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    for (std::size_t c = 0; c < channels; ++c)
      ConvertStrided(dst + k0 * dstChannels + c, dstChannels, src + c * srcStride + k0, 1, n);
  }
}

// Interleaved -> interleaved with different frame widths, the first `channels`
// channels of every frame: dst[k * dstChannels + c] = src[k * srcChannels + c].
template <class D, class S>
void CopyFrames(D* dst, std::size_t dstChannels, S const* src, std::size_t srcChannels, std::size_t frames,
                std::size_t channels) {
  if (dstChannels == channels && srcChannels == channels) return ConvertRun(dst, src, frames * channels);
  for (std::size_t k = 0; k < frames; ++k) ConvertRun(dst + k * dstChannels, src + k * srcChannels, channels);
}

// Silence in channels [first, first + count) of `frames` interleaved frames.
template <class T>
void SilenceFrameChannels(T* dst, std::size_t dstChannels, std::size_t first, std::size_t count,
                          std::size_t frames) {
  if (count == 0) return;
  for (std::size_t k = 0; k < frames; ++k) FillSilence(dst + k * dstChannels + first, count);
}

// Silence in the window [offset, offset + n) of `planes` planes of stride
// capacity; whole planes are one block fill.
template <class T>
void SilencePlanarWindow(T* block, std::size_t offset, std::size_t n, std::size_t capacity, std::size_t planes) {
  if (n == 0 || planes == 0) return;
  if (offset == 0 && n == capacity) return FillSilence(block, planes * capacity);
  for (std::size_t c = 0; c < planes; ++c) FillSilence(block + c * capacity + offset, n);
}

}  // namespace dsp::detail
