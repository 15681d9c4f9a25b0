#pragma once
// Internal to the dsp library: four samples at a time in SSE2 registers for
// the pairs with a float side (float <-> float, 16, 24 and 32-bit integers),
// the conversions of the mixer's float buffers. Each lane computes exactly
// what ConvertSample computes: integer to float is an exact product (32-bit
// values rounded once when converted), float to integer truncates after
// clamping, NaN gives 0. Other targets and pairs use the scalar rules.
//
// Float to integer runs take a short way for blocks whose samples all lie
// below 2.0 in magnitude (no NaN, no infinity), which is every block of
// ordinary audio: there the product x 2^(N-1) needs no NaN test, and the
// 16-bit pack (or one comparison for 32 bits) does the saturation. Whether a
// block qualifies is seen from the OR of its sample bits, gathered on the
// way; a block that does not is converted again by the exact lanes. Source
// and destination never overlap, so the second pass reads what the first did.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "dsp/internal/sample_rules.h"

#if defined(DSP_SSE2_LANES)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace dsp::detail {

#if defined(DSP_SSE2_LANES)
template <class D, class S>
constexpr bool kHasLanes =
    (std::is_same_v<D, float> && (std::is_same_v<S, float> || std::is_same_v<S, short> ||
                                  std::is_same_v<S, int> || std::is_same_v<S, Sample24>)) ||
    (std::is_same_v<S, float> &&
     (std::is_same_v<D, short> || std::is_same_v<D, int> || std::is_same_v<D, Sample24>));

// Float lanes to integer lanes, the pairs that take the short way.
template <class D, class S>
constexpr bool kNarrows = std::is_same_v<S, float> &&
                          (std::is_same_v<D, short> || std::is_same_v<D, int>);

// 32-bit lanes holding s << 16 (a 16-bit sample in the high half) as float
// values s x 2^-15: the conversion of s << 16 and the scaling are exact.
inline __m128 HighHalvesToLanes(__m128i v) {
  return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 2147483648.0f));
}

// Eight 16-bit samples as two vectors of float values.
inline __m128 Low16ToLanes(__m128i v) {
  return HighHalvesToLanes(_mm_unpacklo_epi16(_mm_setzero_si128(), v));
}
inline __m128 High16ToLanes(__m128i v) {
  return HighHalvesToLanes(_mm_unpackhi_epi16(_mm_setzero_si128(), v));
}

// Four packed 24-bit samples as 32-bit lanes holding each in their top 24
// bits. Exactly their twelve bytes are read (bytes 0-7 and 4-11), so the last
// samples of a buffer are safe to load.
inline __m128i Load24Lanes(Sample24 const* p) {
  auto const* b = reinterpret_cast<const unsigned char*>(p);
  const __m128i g = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4)));
  // 16-bit words: samples 0 and 2 start a word, 1 and 3 end one. Each lane
  // gets the two words holding its sample: bytes 0-3, 2-5 | 6-9, 8-11.
  const __m128i w =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 1, 1, 0)), _MM_SHUFFLE(3, 2, 2, 1));
  // Samples 0 and 2 move up a byte; 1 and 3 are on top already.
  const __m128i even = _mm_and_si128(_mm_slli_epi32(w, 8), _mm_set_epi32(0, -1, 0, -1));
  return _mm_or_si128(even, _mm_and_si128(w, _mm_set_epi32(-256, 0, -256, 0)));
}

// The low 24 bits of four 32-bit lanes as packed samples: twelve bytes.
inline void Store24Lanes(Sample24* p, __m128i v) {
  // Each 64-bit half: its second sample moves down next to the first.
  const __m128i first = _mm_and_si128(v, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
  const __m128i secondMask = _mm_set_epi32(0xFFFF, int(0xFF000000u), 0xFFFF, int(0xFF000000u));
  const __m128i second = _mm_and_si128(_mm_srli_epi64(v, 8), secondMask);
  const __m128i pairs = _mm_or_si128(first, second);
  // The upper pair moves down to byte 6.
  const __m128i packed =
      _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
  auto* b = reinterpret_cast<unsigned char*>(p);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(b), packed);
  _mm_storeu_si32(b + 8, _mm_srli_si128(packed, 8));
}

// Four samples as float values (integers scaled to +-1).
template <class S>
inline __m128 LoadLanes(S const* p) {
  if constexpr (std::is_same_v<S, float>) {
    return _mm_loadu_ps(p);
  } else if constexpr (std::is_same_v<S, Sample24>) {
    // The top-aligned value converts exactly, like a 32-bit sample.
    return _mm_mul_ps(_mm_cvtepi32_ps(Load24Lanes(p)), _mm_set1_ps(1.0f / 2147483648.0f));
  } else if constexpr (std::is_same_v<S, short>) {
    return Low16ToLanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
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

// y = x x 2^31 as 32-bit integers, truncated and saturated, for y that is
// not NaN: 2^31 - 1 is no float, values at or above 2^31 convert to
// 0x80000000, which the mask turns into 0x7FFFFFFF.
inline __m128i ScaledToInt32(__m128 y) {
  const __m128i over = _mm_castps_si128(_mm_cmpge_ps(y, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvttps_epi32(y), over);
}

// Float values x 2^31 as 32-bit integers: truncated, saturated, NaN to 0.
inline __m128i LanesToInt32(__m128 v) {
  __m128 y = _mm_mul_ps(v, _mm_set1_ps(2147483648.0f));
  y = _mm_and_ps(y, _mm_cmpeq_ps(y, y));
  return ScaledToInt32(_mm_max_ps(y, _mm_set1_ps(-2147483648.0f)));
}

// The exact narrowing of float lanes, for every input.
struct ExactNarrowing {
  static __m128i To16(__m128 v) { return LanesToPackable16(v); }
  static __m128i To32(__m128 v) { return LanesToInt32(v); }
  static void See(__m128) {}
  static bool Held() { return true; }
};

// The short way: exact only while every lane passed to See() is below 2.0 in
// magnitude, which Held() tells afterwards (bit 30 is the top exponent bit:
// set for magnitudes of 2 and more, infinities and NaN). Below 2.0 the
// products stay inside +-2^16 and +-2^32, so the truncation is exact, the
// pack saturates to 16 bits and the comparison of ScaledToInt32 to 32 bits.
// Kernels pass the OR of a whole step's inputs to See(): one operation per
// step on the running OR keeps it off the critical path.
class FastNarrowing {
 public:
  static __m128i To16(__m128 v) { return _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(32768.0f))); }
  static __m128i To32(__m128 v) { return ScaledToInt32(_mm_mul_ps(v, _mm_set1_ps(2147483648.0f))); }
  void See(__m128 bits) { seen_ = _mm_or_ps(seen_, bits); }
  bool Held() const {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(seen_), 1))) == 0;
  }

 private:
  __m128 seen_ = _mm_setzero_ps();
};

// Runs `pass` with the short way, and again exactly if a sample needs it.
template <class Pass>
inline void Narrow(Pass&& pass) {
  FastNarrowing fast;
  pass(fast);
  if (!fast.Held()) {
    ExactNarrowing exact;
    pass(exact);
  }
}

// Eight float samples as 16-bit samples, with the OR of their bits for See().
struct Narrowed8 {
  __m128i samples;
  __m128 bits;
};
template <class Cvt>
inline Narrowed8 Narrow8(const Cvt& cvt, float const* p) {
  __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
  // Both values feed the OR and the product; without this the compiler
  // loads each twice rather than copy a register.
  __asm__("" : "+x"(a), "+x"(b));
  return {_mm_packs_epi32(cvt.To16(a), cvt.To16(b)), _mm_or_ps(a, b)};
}

// Float values x 2^23 as 24-bit values in the low 24 bits of 32-bit lanes:
// truncated, saturated, NaN to 0. MINPS and MAXPS pass a NaN in their second
// operand through, and its conversion, 0x80000000, has zero low bits.
inline __m128i LanesToInt24(__m128 v) {
  const __m128 y = _mm_mul_ps(v, _mm_set1_ps(8388608.0f));
  return _mm_cvttps_epi32(
      _mm_max_ps(_mm_set1_ps(-8388608.0f), _mm_min_ps(_mm_set1_ps(8388607.0f), y)));
}

template <class D>
inline void StoreLanes(D* p, __m128 v) {
  if constexpr (std::is_same_v<D, float>) {
    _mm_storeu_ps(p, v);
  } else if constexpr (std::is_same_v<D, Sample24>) {
    Store24Lanes(p, LanesToInt24(v));
  } else if constexpr (std::is_same_v<D, short>) {
    const __m128i t = LanesToPackable16(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(t, t));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), LanesToInt32(v));
  }
}

// Steps k = 0, step, 2 x step, ... below n - step, then one more at n - step
// when n is no multiple of step (n >= step): the last vector overlaps the
// one before instead of leaving a scalar tail.
template <class F>
inline void ForEachStep(std::size_t n, std::size_t step, F&& f) {
  std::size_t k = 0;
  for (; k + step <= n; k += step) f(k);
  if (k < n) f(n - step);
}

inline void Store16(short* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Blocks of a run that share one check of the short way.
constexpr std::size_t kNarrowBlock = 256;

// n >= 8 float samples to 16-bit samples, sixteen at a step.
template <class Cvt>
inline void NarrowRun16(short* dst, float const* src, std::size_t n, Cvt& cvt) {
  if (n < 16) {
    ForEachStep(n, 8, [&](std::size_t i) {
      const Narrowed8 a = Narrow8(cvt, src + i);
      cvt.See(a.bits);
      Store16(dst + i, a.samples);
    });
    return;
  }
  ForEachStep(n, 16, [&](std::size_t i) {
    const Narrowed8 a = Narrow8(cvt, src + i), b = Narrow8(cvt, src + i + 8);
    cvt.See(_mm_or_ps(a.bits, b.bits));
    Store16(dst + i, a.samples);
    Store16(dst + i + 8, b.samples);
  });
}

// n >= 8 float samples to 32-bit samples, eight at a step.
template <class Cvt>
inline void NarrowRun32(int* dst, float const* src, std::size_t n, Cvt& cvt) {
  ForEachStep(n, 8, [&](std::size_t i) {
    const __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
    cvt.See(_mm_or_ps(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), cvt.To32(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), cvt.To32(b));
  });
}

// n consecutive samples, four at a time (eight for 16-bit samples).
template <class D, class S>
[[gnu::flatten]] inline void ConvertRunLanes(D* dst, S const* src, std::size_t n) {
  constexpr std::size_t kVector =
      std::is_same_v<D, short> || kNarrows<D, S> || std::is_same_v<S, short> ? 8 : 4;
  if (n < kVector) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = ConvertSample<D>(src[i]);
  } else if constexpr (kNarrows<D, S>) {
    for (std::size_t i = 0; i < n; i += kNarrowBlock) {
      const std::size_t end = std::min(i + kNarrowBlock, n);
      // A short last block reaches back into the one before.
      const std::size_t start = std::min(i, end - kVector);
      Narrow([&](auto& cvt) {
        if constexpr (std::is_same_v<D, short>)
          NarrowRun16(dst + start, src + start, end - start, cvt);
        else
          NarrowRun32(dst + start, src + start, end - start, cvt);
      });
    }
  } else if constexpr (std::is_same_v<S, short>) {
    ForEachStep(n, 8, [&](std::size_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_ps(dst + i, Low16ToLanes(v));
      _mm_storeu_ps(dst + i + 4, High16ToLanes(v));
    });
  } else {
    // Two vectors a step: one alone leaves the loop bound by its overhead.
    auto four = [&](std::size_t i) { StoreLanes(dst + i, LoadLanes(src + i)); };
    if (n < 8) return ForEachStep(n, 4, four);
    ForEachStep(n, 8, [&](std::size_t i) {
      four(i);
      four(i + 4);
    });
  }
}

// 16-bit samples multiplied in place by a single-precision gain, four at a
// time, as Scale does it: the lanes hold s x 2^-15, and scaling by a power of
// two does not change the rounded product s x g. Returns how many leading
// samples it did; the caller scales the rest.
inline std::size_t ScaleRunLanes(short* buf, std::size_t n, float gain) {
  const __m128 lanesGain = _mm_set1_ps(gain);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) StoreLanes(buf + i, _mm_mul_ps(LoadLanes(buf + i), lanesGain));
  return i;
}
#else
template <class D, class S>
constexpr bool kHasLanes = false;
#endif

// A run of n samples: a block copy for equal types, the lanes where the pair
// has them, the scalar rule otherwise.
template <class D, class S>
inline void ConvertRunFast(D* dst, S const* src, std::size_t n) {
#if defined(DSP_SSE2_LANES)
  if constexpr (kHasLanes<D, S> && !std::is_same_v<D, S>) return ConvertRunLanes(dst, src, n);
#endif
  ConvertRun(dst, src, n);
}

}  // namespace dsp::detail
