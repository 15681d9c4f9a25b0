#pragma once
// Internal to the dsp library: SSE2 kernels that interleave and split one
// tile of frames for the pairs with lanes. Each returns how many leading
// channels it handled; the caller converts the others one sample at a time.
// Channel pointers come from a callable giving the tile's start of channel
// c, or null for a channel to skip.
//
// Samples are converted while they are contiguous and transposed at their
// narrowest: 16-bit samples travel through the transposes as 16-bit values
// (two channels in each 32-bit lane), floats and 32-bit integers as 32-bit
// lanes. Tiles of fewer than one vector of frames are left to the caller;
// longer ones end with a vector that overlaps the one before. The kernels are
// flattened: vector stores may alias anything, so a lambda left out of line
// would reload its captures (and store the narrowing check) at every step.

#include <algorithm>
#include <cstddef>

#include "dsp/internal/sample_lanes.h"

#if defined(DSP_SSE2_LANES)

namespace dsp::detail {

inline void StoreLow64(short* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void StoreHigh64(short* p, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// The low and the high 16-bit halves of 32-bit lanes as float values.
inline __m128 LowHalvesToLanes(__m128i v) { return HighHalvesToLanes(_mm_slli_epi32(v, 16)); }
inline __m128 HighHalvesOfLanes(__m128i v) {
  return HighHalvesToLanes(_mm_and_si128(v, _mm_set1_epi32(int(0xFFFF0000u))));
}

// Channel runs of float samples -> frames of 16-bit samples. Eight frames of
// a channel are converted into one vector; groups of four channels are then
// woven together (pairs of samples, then pairs of pairs).
template <class In>
[[gnu::flatten]] std::size_t InterleaveTo16(short* out, std::size_t width, In in, std::size_t n,
                                            std::size_t channels) {
  if (n < 8) return 0;
  Narrow([&](auto& cvt) {
    std::size_t c = 0;
    for (; c + 4 <= channels; c += 4) {
      float const* p[4] = {in(c), in(c + 1), in(c + 2), in(c + 3)};
      if (!p[0] || !p[1] || !p[2] || !p[3]) break;
      ForEachStep(n, 8, [&](std::size_t k) {
        const Narrowed8 n0 = Narrow8(cvt, p[0] + k), n1 = Narrow8(cvt, p[1] + k);
        const Narrowed8 n2 = Narrow8(cvt, p[2] + k), n3 = Narrow8(cvt, p[3] + k);
        cvt.See(_mm_or_ps(_mm_or_ps(n0.bits, n1.bits), _mm_or_ps(n2.bits, n3.bits)));
        const __m128i a0 = n0.samples, a1 = n1.samples, a2 = n2.samples, a3 = n3.samples;
        const __m128i lo01 = _mm_unpacklo_epi16(a0, a1), hi01 = _mm_unpackhi_epi16(a0, a1);
        const __m128i lo23 = _mm_unpacklo_epi16(a2, a3), hi23 = _mm_unpackhi_epi16(a2, a3);
        const __m128i f[4] = {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23),
                              _mm_unpacklo_epi32(hi01, hi23), _mm_unpackhi_epi32(hi01, hi23)};
        short* o = out + k * width + c;
        for (const __m128i& two : f) {
          StoreLow64(o, two);
          StoreHigh64(o + width, two);
          o += 2 * width;
        }
      });
    }
    for (; c < channels; ++c) {
      float const* p = in(c);
      if (!p) continue;
      if (c + 1 < channels && in(c + 1)) {
        float const* q = in(c + 1);
        // Eight frames of the two channels as pairs of samples.
        auto pairs = [&](std::size_t k, __m128i& lo, __m128i& hi) {
          const Narrowed8 a = Narrow8(cvt, p + k), b = Narrow8(cvt, q + k);
          cvt.See(_mm_or_ps(a.bits, b.bits));
          lo = _mm_unpacklo_epi16(a.samples, b.samples);
          hi = _mm_unpackhi_epi16(a.samples, b.samples);
        };
        if (width == 2) {
          ForEachStep(n, 8, [&](std::size_t k) {
            __m128i lo, hi;
            pairs(k, lo, hi);
            Store16(out + 2 * k, lo);
            Store16(out + 2 * k + 8, hi);
          });
        } else {
          ForEachStep(n, 8, [&](std::size_t k) {
            __m128i four[2];
            pairs(k, four[0], four[1]);
            short* o = out + k * width + c;
            for (__m128i v : four)
              for (int j = 0; j < 4; ++j, o += width) {
                _mm_storeu_si32(o, v);
                v = _mm_srli_si128(v, 4);
              }
          });
        }
        ++c;
        continue;
      }
      ForEachStep(n, 8, [&](std::size_t k) {
        const Narrowed8 na = Narrow8(cvt, p + k);
        cvt.See(na.bits);
        const __m128i a = na.samples;
        short* o = out + k * width + c;
        o[0] = short(_mm_extract_epi16(a, 0));
        o[width] = short(_mm_extract_epi16(a, 1));
        o[2 * width] = short(_mm_extract_epi16(a, 2));
        o[3 * width] = short(_mm_extract_epi16(a, 3));
        o[4 * width] = short(_mm_extract_epi16(a, 4));
        o[5 * width] = short(_mm_extract_epi16(a, 5));
        o[6 * width] = short(_mm_extract_epi16(a, 6));
        o[7 * width] = short(_mm_extract_epi16(a, 7));
      });
    }
  });
  return channels;
}

// Frames of 16-bit samples -> channel runs of floats. Four frames of eight
// (or four, or two) channels are loaded, their 32-bit lanes transposed so
// that each holds a pair of channels over four frames, and the two halves of
// each lane converted.
template <class Out>
[[gnu::flatten]] std::size_t DeinterleaveFrom16(Out out, short const* in, std::size_t width,
                                                std::size_t n, std::size_t channels) {
  if (n < 4) return 0;
  auto storePair = [](float* lo, float* hi, __m128i pairs) {
    _mm_storeu_ps(lo, LowHalvesToLanes(pairs));
    _mm_storeu_ps(hi, HighHalvesOfLanes(pairs));
  };
  auto load64 = [](short const* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  std::size_t c = 0;
  for (; c + 8 <= channels; c += 8) {
    float* p[8];
    for (std::size_t j = 0; j < 8; ++j) p[j] = out(c + j);
    if (std::find(p, p + 8, nullptr) != p + 8) break;
    ForEachStep(n, 4, [&](std::size_t k) {
      short const* s = in + k * width + c;
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + width));
      const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * width));
      const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * width));
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
      const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
      storePair(p[0] + k, p[1] + k, _mm_unpacklo_epi64(t0, t1));
      storePair(p[2] + k, p[3] + k, _mm_unpackhi_epi64(t0, t1));
      storePair(p[4] + k, p[5] + k, _mm_unpacklo_epi64(t2, t3));
      storePair(p[6] + k, p[7] + k, _mm_unpackhi_epi64(t2, t3));
    });
  }
  for (; c + 2 <= channels; c += 2) {
    float* p0 = out(c);
    float* p1 = out(c + 1);
    if (!p0 || !p1) break;
    if (c + 4 <= channels && out(c + 2) && out(c + 3)) {
      float* p2 = out(c + 2);
      float* p3 = out(c + 3);
      ForEachStep(n, 4, [&](std::size_t k) {
        short const* s = in + k * width + c;
        const __m128i t0 = _mm_unpacklo_epi32(load64(s), load64(s + width));
        const __m128i t1 = _mm_unpacklo_epi32(load64(s + 2 * width), load64(s + 3 * width));
        storePair(p0 + k, p1 + k, _mm_unpacklo_epi64(t0, t1));
        storePair(p2 + k, p3 + k, _mm_unpackhi_epi64(t0, t1));
      });
      c += 2;
      continue;
    }
    if (width == 2) {
      ForEachStep(n, 4, [&](std::size_t k) {
        storePair(p0 + k, p1 + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k)));
      });
      continue;
    }
    ForEachStep(n, 4, [&](std::size_t k) {
      short const* s = in + k * width + c;
      const __m128i t0 = _mm_unpacklo_epi32(_mm_loadu_si32(s), _mm_loadu_si32(s + width));
      const __m128i t1 =
          _mm_unpacklo_epi32(_mm_loadu_si32(s + 2 * width), _mm_loadu_si32(s + 3 * width));
      storePair(p0 + k, p1 + k, _mm_unpacklo_epi64(t0, t1));
    });
  }
  return c;
}

// The other pairs: channel runs -> frames with 32-bit lanes, blocks of 4
// channels x 4 frames transposed in registers, stereo frames interleaved
// from two vectors.
template <class D, class S, class In>
[[gnu::flatten]] std::size_t InterleaveLanes32(D* out, std::size_t width, In in, std::size_t n,
                                               std::size_t channels) {
  if (n < 4) return 0;
  std::size_t c = 0;
  for (; c + 4 <= channels; c += 4) {
    S const* p[4] = {in(c), in(c + 1), in(c + 2), in(c + 3)};
    if (!p[0] || !p[1] || !p[2] || !p[3]) return c;
    ForEachStep(n, 4, [&](std::size_t k) {
      __m128 r0 = LoadLanes(p[0] + k), r1 = LoadLanes(p[1] + k);
      __m128 r2 = LoadLanes(p[2] + k), r3 = LoadLanes(p[3] + k);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      D* o = out + k * width + c;
      StoreLanes(o, r0);
      StoreLanes(o + width, r1);
      StoreLanes(o + 2 * width, r2);
      StoreLanes(o + 3 * width, r3);
    });
  }
  if (c + 2 <= channels && width == 2 && in(c) && in(c + 1)) {
    S const* p0 = in(c);
    S const* p1 = in(c + 1);
    ForEachStep(n, 4, [&](std::size_t k) {
      const __m128 a = LoadLanes(p0 + k), b = LoadLanes(p1 + k);
      StoreLanes(out + 2 * k, _mm_unpacklo_ps(a, b));
      StoreLanes(out + 2 * k + 4, _mm_unpackhi_ps(a, b));
    });
    c += 2;
  }
  return c;
}

template <class D, class S, class Out>
[[gnu::flatten]] std::size_t DeinterleaveLanes32(Out out, S const* in, std::size_t width,
                                                 std::size_t n, std::size_t channels) {
  if (n < 4) return 0;
  std::size_t c = 0;
  // Frames of more packed 24-bit samples go faster word by word, in the
  // caller, than through the transposes.
  if constexpr (!std::is_same_v<S, Sample24>)
    for (; c + 4 <= channels; c += 4) {
      D* p[4] = {out(c), out(c + 1), out(c + 2), out(c + 3)};
      if (!p[0] || !p[1] || !p[2] || !p[3]) return c;
      ForEachStep(n, 4, [&](std::size_t k) {
        S const* s = in + k * width + c;
        __m128 r0 = LoadLanes(s), r1 = LoadLanes(s + width);
        __m128 r2 = LoadLanes(s + 2 * width), r3 = LoadLanes(s + 3 * width);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        StoreLanes(p[0] + k, r0);
        StoreLanes(p[1] + k, r1);
        StoreLanes(p[2] + k, r2);
        StoreLanes(p[3] + k, r3);
      });
    }
  if (c + 2 <= channels && width == 2 && out(c) && out(c + 1)) {
    D* p0 = out(c);
    D* p1 = out(c + 1);
    ForEachStep(n, 4, [&](std::size_t k) {
      const __m128 a = LoadLanes(in + 2 * k), b = LoadLanes(in + 2 * k + 4);
      StoreLanes(p0 + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      StoreLanes(p1 + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    });
    c += 2;
  }
  return c;
}

// One tile of channel runs -> frames; returns the channels handled.
template <class D, class S, class In>
std::size_t InterleaveLanes(D* out, std::size_t width, In in, std::size_t n, std::size_t channels) {
  if constexpr (std::is_same_v<D, short>)
    return InterleaveTo16(out, width, in, n, channels);
  else
    return InterleaveLanes32<D, S>(out, width, in, n, channels);
}

// One tile of frames -> channel runs; returns the channels handled.
template <class D, class S, class Out>
std::size_t DeinterleaveLanes(Out out, S const* in, std::size_t width, std::size_t n,
                              std::size_t channels) {
  if constexpr (std::is_same_v<S, short>)
    return DeinterleaveFrom16(out, in, width, n, channels);
  else
    return DeinterleaveLanes32<D, S>(out, in, width, n, channels);
}

}  // namespace dsp::detail

#endif
