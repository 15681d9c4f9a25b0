#pragma once
// Internal to the dsp library: four samples at a time in SSE2 registers for
// the pairs with a float side (float <-> float, 16-bit and 32-bit integers),
// the conversions of the mixer's float buffers. Each lane computes exactly
// what ConvertSample computes: integer to float is an exact product (32-bit
// values rounded once when converted), float to integer truncates after
// clamping, NaN gives 0. Other targets and pairs use the scalar rules.

#include <cstddef>
#include <type_traits>

#include "dsp/sample_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace dsp::detail {

#if defined(__SSE2__)
template <class D, class S>
constexpr bool kHasLanes =
    (std::is_same_v<D, float> && (std::is_same_v<S, float> || std::is_same_v<S, short> || std::is_same_v<S, int>)) ||
    (std::is_same_v<S, float> && (std::is_same_v<D, short> || std::is_same_v<D, int>));

// Four samples as float values (integers scaled to +-1).
template <class S>
inline __m128 LoadLanes(S const* p) {
  if constexpr (std::is_same_v<S, float>) {
    return _mm_loadu_ps(p);
  } else if constexpr (std::is_same_v<S, short>) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 32768));
  } else {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 2147483648.0f));
  }
}

// Float values x 32768 as 32-bit integers for a saturating pack to 16 bits:
// truncated, NaN to 0, at most 32767; values below the 16-bit range stay
// below it (or become 0x80000000), which the pack saturates to -32768.
inline __m128i LanesToPackable16(__m128 v) {
  __m128 y = _mm_mul_ps(v, _mm_set1_ps(32768.0f));
  y = _mm_and_ps(y, _mm_cmpeq_ps(y, y));
  return _mm_cvttps_epi32(_mm_min_ps(y, _mm_set1_ps(32767.0f)));
}

// Float values x 2^31 as 32-bit integers: truncated, saturated, NaN to 0.
inline __m128i LanesToInt32(__m128 v) {
  __m128 y = _mm_mul_ps(v, _mm_set1_ps(2147483648.0f));
  y = _mm_and_ps(y, _mm_cmpeq_ps(y, y));
  y = _mm_max_ps(y, _mm_set1_ps(-2147483648.0f));
  // 2^31 - 1 is no float: values at or above 2^31 convert to 0x80000000,
  // which the mask turns into 0x7FFFFFFF.
  const __m128i over = _mm_castps_si128(_mm_cmpge_ps(y, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvttps_epi32(y), over);
}

template <class D>
inline void StoreLanes(D* p, __m128 v) {
  if constexpr (std::is_same_v<D, float>) {
    _mm_storeu_ps(p, v);
  } else if constexpr (std::is_same_v<D, short>) {
    const __m128i t = LanesToPackable16(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(t, t));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), LanesToInt32(v));
  }
}

// n consecutive samples, four at a time (eight for 16-bit destinations).
template <class D, class S>
inline void ConvertRunLanes(D* dst, S const* src, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::is_same_v<D, short>) {
    for (; i + 8 <= n; i += 8) {
      const __m128i lo = LanesToPackable16(LoadLanes(src + i));
      const __m128i hi = LanesToPackable16(LoadLanes(src + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
  }
  for (; i + 4 <= n; i += 4) StoreLanes(dst + i, LoadLanes(src + i));
  for (; i < n; ++i) dst[i] = ConvertSample<D>(src[i]);
}
#else
template <class D, class S>
constexpr bool kHasLanes = false;
#endif

// A run of n samples: a block copy for equal types, the lanes where the pair
// has them, the scalar rule otherwise.
template <class D, class S>
inline void ConvertRunFast(D* dst, S const* src, std::size_t n) {
#if defined(__SSE2__)
  if constexpr (kHasLanes<D, S> && !std::is_same_v<D, S>) return ConvertRunLanes(dst, src, n);
#endif
  ConvertRun(dst, src, n);
}

}  // namespace dsp::detail
