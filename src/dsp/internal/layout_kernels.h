#pragma once
// Internal to the dsp library: the strided walks shared by the layout,
// channel-count, gather and scatter families. Frames are processed in tiles
// so that every channel's pass over a tile stays in the first-level cache,
// whatever the size of the buffers; SSE2 targets hand tiles to the kernels
// of layout_lanes.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/internal/layout_lanes.h"
#include "dsp/internal/sample_lanes.h"
#include "dsp/internal/sample_rules.h"

namespace dsp::detail {

constexpr std::size_t kTileFrames = 256;

// Frames of packed 24-bit samples -> channel runs from channel c on, whole
// words at a time: pairs of stereo frames, or four channels of a frame.
// Returns the channels handled; the caller walks the others sample by sample.
template <class D, class Out>
std::size_t DeinterleaveWords24(Out out, Sample24 const* in, std::size_t width, std::size_t n,
                                std::size_t c, std::size_t channels) {
  if (c == 0 && channels == 2 && width == 2 && out(0) && out(1)) {
    D* const p0 = out(0);
    D* const p1 = out(1);
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
      std::int32_t t[4];
      Load24x4(in + 2 * k, t);
      p0[k] = ConvertSample<D>(t[0]);
      p1[k] = ConvertSample<D>(t[1]);
      p0[k + 1] = ConvertSample<D>(t[2]);
      p1[k + 1] = ConvertSample<D>(t[3]);
    }
    if (k < n) {
      p0[k] = ConvertSample<D>(in[2 * k]);
      p1[k] = ConvertSample<D>(in[2 * k + 1]);
    }
    return 2;
  }
  for (; c + 4 <= channels; c += 4) {
    D* const p[4] = {out(c), out(c + 1), out(c + 2), out(c + 3)};
    if (!p[0] || !p[1] || !p[2] || !p[3]) break;
    for (std::size_t k = 0; k < n; ++k) {
      std::int32_t t[4];
      Load24x4(in + k * width + c, t);
      for (int j = 0; j < 4; ++j) p[j][k] = ConvertSample<D>(t[j]);
    }
  }
  return c;
}

// Channel runs -> frames of packed 24-bit samples, the mirror of the above.
template <class S, class In>
std::size_t InterleaveWords24(Sample24* out, std::size_t width, In in, std::size_t n, std::size_t c,
                              std::size_t channels) {
  if (c == 0 && channels == 2 && width == 2 && in(0) && in(1)) {
    S const* const p0 = in(0);
    S const* const p1 = in(1);
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
      const std::int32_t v[4] = {Value24(p0[k]), Value24(p1[k]), Value24(p0[k + 1]),
                                 Value24(p1[k + 1])};
      Store24x4(out + 2 * k, v);
    }
    if (k < n) {
      out[2 * k] = ConvertSample<Sample24>(p0[k]);
      out[2 * k + 1] = ConvertSample<Sample24>(p1[k]);
    }
    return 2;
  }
  for (; c + 4 <= channels; c += 4) {
    S const* const p[4] = {in(c), in(c + 1), in(c + 2), in(c + 3)};
    if (!p[0] || !p[1] || !p[2] || !p[3]) break;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t v[4] = {Value24(p[0][k]), Value24(p[1][k]), Value24(p[2][k]),
                                 Value24(p[3][k])};
      Store24x4(out + k * width + c, v);
    }
  }
  return c;
}

// Channel runs -> interleaved frames of `width` samples: frames0[k * width + c]
// = in(c)[k] for the first `channels` channels; a null run is skipped.
template <class D, class S, class In>
void ChannelsToFrames(D* frames0, std::size_t width, In in, std::size_t frames,
                      std::size_t channels) {
  if (channels == 1 && width == 1) {
    if (S const* p = in(0)) ConvertRunFast(frames0, p, frames);
    return;
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    D* const out = frames0 + k0 * width;
    auto tile = [&](std::size_t c) -> S const* {
      S const* p = in(c);
      return p ? p + k0 : nullptr;
    };
    std::size_t c = 0;
#if defined(DSP_SSE2_LANES)
    if constexpr (kHasLanes<D, S>) c = InterleaveLanes<D, S>(out, width, tile, n, channels);
#endif
    if constexpr (std::is_same_v<D, Sample24> && !std::is_same_v<S, Sample24>)
      c = InterleaveWords24<S>(out, width, tile, n, c, channels);
    for (; c < channels; ++c)
      if (S const* p = tile(c)) ConvertStrided(out + c, width, p, 1, n);
  }
}

// Interleaved frames of `width` samples -> channel runs: out(c)[k] =
// frames0[k * width + c] for the first `channels` channels; a null run is
// skipped.
template <class D, class S, class Out>
void FramesToChannels(Out out, S const* frames0, std::size_t width, std::size_t frames,
                      std::size_t channels) {
  if (channels == 1 && width == 1) {
    if (D* p = out(0)) ConvertRunFast(p, frames0, frames);
    return;
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    S const* const in = frames0 + k0 * width;
    auto tile = [&](std::size_t c) -> D* {
      D* p = out(c);
      return p ? p + k0 : nullptr;
    };
    std::size_t c = 0;
#if defined(DSP_SSE2_LANES)
    if constexpr (kHasLanes<D, S>) c = DeinterleaveLanes<D, S>(tile, in, width, n, channels);
#endif
    if constexpr (std::is_same_v<S, Sample24> && !std::is_same_v<D, Sample24>)
      c = DeinterleaveWords24<D>(tile, in, width, n, c, channels);
    for (; c < channels; ++c)
      if (D* p = tile(c)) ConvertStrided(p, 1, in + c, width, n);
  }
}

// Interleaved frames of srcChannels samples -> `channels` planes of stride
// dstStride: dst[c * dstStride + k] = src[k * srcChannels + c].
template <class D, class S>
void Deinterleave(D* dst, std::size_t dstStride, S const* src, std::size_t srcChannels,
                  std::size_t frames, std::size_t channels) {
  FramesToChannels<D, S>([&](std::size_t c) { return dst + c * dstStride; }, src, srcChannels,
                         frames, channels);
}

// Planes of stride srcStride -> interleaved frames of dstChannels samples,
// `channels` of them written: dst[k * dstChannels + c] = src[c * srcStride + k].
template <class D, class S>
void Interleave(D* dst, std::size_t dstChannels, S const* src, std::size_t srcStride,
                std::size_t frames, std::size_t channels) {
  ChannelsToFrames<D, S>(
      dst, dstChannels, [&](std::size_t c) { return src + c * srcStride; }, frames, channels);
}

// Interleaved -> interleaved with different frame widths, the first `channels`
// channels of every frame: dst[k * dstChannels + c] = src[k * srcChannels + c].
template <class D, class S>
void CopyFrames(D* dst, std::size_t dstChannels, S const* src, std::size_t srcChannels,
                std::size_t frames, std::size_t channels) {
  if (dstChannels == channels && srcChannels == channels)
    return ConvertRunFast(dst, src, frames * channels);
  for (std::size_t k = 0; k < frames; ++k)
    ConvertRun(dst + k * dstChannels, src + k * srcChannels, channels);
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
void SilencePlanarWindow(T* block, std::size_t offset, std::size_t n, std::size_t capacity,
                         std::size_t planes) {
  if (n == 0 || planes == 0) return;
  if (offset == 0 && n == capacity) return FillSilence(block, planes * capacity);
  for (std::size_t c = 0; c < planes; ++c) FillSilence(block + c * capacity + offset, n);
}

}  // namespace dsp::detail
