#pragma once
// Internal to the dsp library: the strided walks shared by the layout,
// channel-count, gather and scatter families. Frames are processed in tiles
// so that every channel's pass over a tile stays in the first-level cache,
// whatever the size of the buffers.

#include <algorithm>
#include <cstddef>

#include "dsp/sample_lanes.h"
#include "dsp/sample_rules.h"

namespace dsp::detail {

constexpr std::size_t kTileFrames = 256;

// Channel runs -> interleaved frames of `width` samples: frames0[k * width + c]
// = in(c)[k] for the first `channels` channels; a null run is skipped. Blocks
// of 4 channels x 4 frames are transposed in registers where the pair allows.
template <class D, class S, class In>
void ChannelsToFrames(D* frames0, std::size_t width, In in, std::size_t frames, std::size_t channels) {
  if (channels == 1 && width == 1) {
    if (S const* p = in(0)) ConvertRunFast(frames0, p, frames);
    return;
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    std::size_t c = 0;
#if defined(__SSE2__)
    if constexpr (kHasLanes<D, S>) {
      for (; c + 4 <= channels; c += 4) {
        S const* p[4] = {in(c), in(c + 1), in(c + 2), in(c + 3)};
        if (!p[0] || !p[1] || !p[2] || !p[3]) {
          for (std::size_t j = 0; j < 4; ++j)
            if (p[j]) ConvertStrided(frames0 + k0 * width + c + j, width, p[j] + k0, 1, n);
          continue;
        }
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
          __m128 r0 = LoadLanes(p[0] + k0 + k), r1 = LoadLanes(p[1] + k0 + k);
          __m128 r2 = LoadLanes(p[2] + k0 + k), r3 = LoadLanes(p[3] + k0 + k);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          D* out = frames0 + (k0 + k) * width + c;
          StoreLanes(out, r0);
          StoreLanes(out + width, r1);
          StoreLanes(out + 2 * width, r2);
          StoreLanes(out + 3 * width, r3);
        }
        for (std::size_t j = 0; j < 4; ++j)
          ConvertStrided(frames0 + (k0 + k) * width + c + j, width, p[j] + k0 + k, 1, n - k);
      }
      // Stereo frames: interleave two vectors.
      if (c + 2 <= channels && width == 2) {
        S const* p0 = in(c);
        S const* p1 = in(c + 1);
        if (p0 && p1) {
          std::size_t k = 0;
          for (; k + 4 <= n; k += 4) {
            const __m128 a = LoadLanes(p0 + k0 + k), b = LoadLanes(p1 + k0 + k);
            D* out = frames0 + (k0 + k) * 2;
            StoreLanes(out, _mm_unpacklo_ps(a, b));
            StoreLanes(out + 4, _mm_unpackhi_ps(a, b));
          }
          ConvertStrided(frames0 + (k0 + k) * 2, 2, p0 + k0 + k, 1, n - k);
          ConvertStrided(frames0 + (k0 + k) * 2 + 1, 2, p1 + k0 + k, 1, n - k);
          c += 2;
        }
      }
    }
#endif
    for (; c < channels; ++c)
      if (S const* p = in(c)) ConvertStrided(frames0 + k0 * width + c, width, p + k0, 1, n);
  }
}

// Interleaved frames of `width` samples -> channel runs: out(c)[k] =
// frames0[k * width + c] for the first `channels` channels; a null run is
// skipped.
template <class D, class S, class Out>
void FramesToChannels(Out out, S const* frames0, std::size_t width, std::size_t frames, std::size_t channels) {
  if (channels == 1 && width == 1) {
    if (D* p = out(0)) ConvertRunFast(p, frames0, frames);
    return;
  }
  for (std::size_t k0 = 0; k0 < frames; k0 += kTileFrames) {
    const std::size_t n = std::min(kTileFrames, frames - k0);
    std::size_t c = 0;
#if defined(__SSE2__)
    if constexpr (kHasLanes<D, S>) {
      for (; c + 4 <= channels; c += 4) {
        D* p[4] = {out(c), out(c + 1), out(c + 2), out(c + 3)};
        if (!p[0] || !p[1] || !p[2] || !p[3]) {
          for (std::size_t j = 0; j < 4; ++j)
            if (p[j]) ConvertStrided(p[j] + k0, 1, frames0 + k0 * width + c + j, width, n);
          continue;
        }
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
          S const* in = frames0 + (k0 + k) * width + c;
          __m128 r0 = LoadLanes(in), r1 = LoadLanes(in + width);
          __m128 r2 = LoadLanes(in + 2 * width), r3 = LoadLanes(in + 3 * width);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          StoreLanes(p[0] + k0 + k, r0);
          StoreLanes(p[1] + k0 + k, r1);
          StoreLanes(p[2] + k0 + k, r2);
          StoreLanes(p[3] + k0 + k, r3);
        }
        for (std::size_t j = 0; j < 4; ++j)
          ConvertStrided(p[j] + k0 + k, 1, frames0 + (k0 + k) * width + c + j, width, n - k);
      }
      // Stereo frames: split two vectors.
      if (c + 2 <= channels && width == 2) {
        D* p0 = out(c);
        D* p1 = out(c + 1);
        if (p0 && p1) {
          std::size_t k = 0;
          for (; k + 4 <= n; k += 4) {
            S const* in = frames0 + (k0 + k) * 2;
            const __m128 a = LoadLanes(in), b = LoadLanes(in + 4);
            StoreLanes(p0 + k0 + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            StoreLanes(p1 + k0 + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
          }
          ConvertStrided(p0 + k0 + k, 1, frames0 + (k0 + k) * 2, 2, n - k);
          ConvertStrided(p1 + k0 + k, 1, frames0 + (k0 + k) * 2 + 1, 2, n - k);
          c += 2;
        }
      }
    }
#endif
    for (; c < channels; ++c)
      if (D* p = out(c)) ConvertStrided(p + k0, 1, frames0 + k0 * width + c, width, n);
  }
}

// Interleaved frames of srcChannels samples -> `channels` planes of stride
// dstStride: dst[c * dstStride + k] = src[k * srcChannels + c].
template <class D, class S>
void Deinterleave(D* dst, std::size_t dstStride, S const* src, std::size_t srcChannels, std::size_t frames,
                  std::size_t channels) {
  FramesToChannels<D, S>([&](std::size_t c) { return dst + c * dstStride; }, src, srcChannels, frames, channels);
}

// Planes of stride srcStride -> interleaved frames of dstChannels samples,
// `channels` of them written: dst[k * dstChannels + c] = src[c * srcStride + k].
template <class D, class S>
void Interleave(D* dst, std::size_t dstChannels, S const* src, std::size_t srcStride, std::size_t frames,
                std::size_t channels) {
  ChannelsToFrames<D, S>(dst, dstChannels, [&](std::size_t c) { return src + c * srcStride; }, frames, channels);
}

// Interleaved -> interleaved with different frame widths, the first `channels`
// channels of every frame: dst[k * dstChannels + c] = src[k * srcChannels + c].
template <class D, class S>
void CopyFrames(D* dst, std::size_t dstChannels, S const* src, std::size_t srcChannels, std::size_t frames,
                std::size_t channels) {
  if (dstChannels == channels && srcChannels == channels) return ConvertRunFast(dst, src, frames * channels);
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
