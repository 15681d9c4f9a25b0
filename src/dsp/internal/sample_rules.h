#pragma once
// Internal to the dsp library: the per-sample conversion between the six
// sample types, contiguous and strided runs of it, and the silence fill.
// Every family is built from these, so one rule holds everywhere.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/convert/sample_types.h"

// 32-bit ARM with a VFP unit of single and double precision.
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 0xC) == 0xC && defined(__ARM_FEATURE_SAT)
#define DSP_ARM_VFP 1
#include <arm_acle.h>
#endif

// SSE2 lanes of the x86 host. The device has no vector unit that the build
// uses, so there the scalar rules below do all the work; a build with
// NODE_SCALAR_ONLY leaves the lanes out on the host as well, so that CI runs
// the device's code. A new vector path goes behind such a switch too, keeps
// its scalar twin, joins the lane-against-scalar test (tests/dsp), and says
// in its comment what it brings on the device: nothing, for a lane the
// device lacks, which is then no reason to bend the scalar code around it.
#if defined(__SSE2__) && !defined(NODE_SCALAR_ONLY)
#define DSP_SSE2_LANES 1
#endif

namespace dsp::detail {

template <class T>
constexpr bool kIsFloating = std::is_same_v<T, float> || std::is_same_v<T, double>;

template <class T>
constexpr int kBits = std::is_same_v<T, unsigned char> ? 8
                      : std::is_same_v<T, short>       ? 16
                      : std::is_same_v<T, Sample24>    ? 24
                      : std::is_same_v<T, double>      ? 64
                                                       : 32;

inline std::int32_t Load24(Sample24 s) {
  std::uint32_t u =
      std::uint32_t(s.bytes[0]) | std::uint32_t(s.bytes[1]) << 8 | std::uint32_t(s.bytes[2]) << 16;
  return std::int32_t(u << 8) >> 8;
}

inline Sample24 Store24(std::int32_t v) {
  auto u = std::uint32_t(v);
  return Sample24{{static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                   static_cast<unsigned char>(u >> 16)}};
}

// Four packed samples (twelve bytes, read as three words) as 32-bit values
// holding each sample in their top 24 bits: the 32-bit sample of the same
// level, from which every other conversion of a 24-bit sample gives the same
// result (its low byte is zero, so even a float holds it exactly).
inline void Load24x4(Sample24 const* p, std::int32_t (&top)[4]) {
  if constexpr (std::endian::native == std::endian::little) {
    // One copy per word: a single twelve-byte copy is split into eight and
    // four bytes, and rejoining those costs more than the words.
    std::uint32_t w[3];
    for (int j = 0; j < 3; ++j)
      std::memcpy(&w[j], reinterpret_cast<const unsigned char*>(p) + 4 * j, 4);
    top[0] = std::int32_t(w[0] << 8);
    top[1] = std::int32_t((w[1] << 16) | (w[0] >> 16 & 0xFF00u));
    top[2] = std::int32_t((w[2] << 24) | (w[1] >> 8 & 0xFFFF00u));
    top[3] = std::int32_t(w[2] & 0xFFFFFF00u);
  } else {
    for (int j = 0; j < 4; ++j) top[j] = std::int32_t(std::uint32_t(Load24(p[j])) << 8);
  }
}

// Four 24-bit values (the low 24 bits of each) as packed samples, written as
// three words.
inline void Store24x4(Sample24* p, const std::int32_t (&v)[4]) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t u[4] = {std::uint32_t(v[0]), std::uint32_t(v[1]), std::uint32_t(v[2]),
                                std::uint32_t(v[3])};
    const std::uint32_t w[3] = {(u[0] & 0xFFFFFFu) | u[1] << 24, (u[1] >> 8 & 0xFFFFu) | u[2] << 16,
                                (u[2] >> 16 & 0xFFu) | u[3] << 8};
    for (int j = 0; j < 3; ++j) std::memcpy(reinterpret_cast<unsigned char*>(p) + 4 * j, &w[j], 4);
  } else {
    for (int j = 0; j < 4; ++j) p[j] = Store24(v[j]);
  }
}

// The signed value of an integer sample: the byte minus 128 for unsigned char.
inline std::int32_t SignedValue(unsigned char b) { return std::int32_t(b) - 128; }
inline std::int32_t SignedValue(short s) { return s; }
inline std::int32_t SignedValue(Sample24 s) { return Load24(s); }
inline std::int32_t SignedValue(int s) { return s; }

// The inverse for a value already inside the type's range.
template <class T>
inline T FromSignedValue(std::int32_t v) {
  if constexpr (std::is_same_v<T, unsigned char>)
    return static_cast<unsigned char>(v + 128);
  else if constexpr (std::is_same_v<T, Sample24>)
    return Store24(v);
  else
    return static_cast<T>(v);
}

// Integer to integer: align at the most significant bit. Widening shifts in
// zeros, narrowing drops the low bits (arithmetic shift).
template <class D, class S>
inline std::int32_t IntToIntValue(S s) {
  std::int32_t v = SignedValue(s);
  constexpr int shift = kBits<D> - kBits<S>;
  if constexpr (shift > 0)
    v = std::int32_t(std::uint32_t(v) << shift);
  else if constexpr (shift < 0)
    v >>= -shift;
  return v;
}

template <class D, class S>
inline D ConvertIntToInt(S s) {
  return FromSignedValue<D>(IntToIntValue<D>(s));
}

// Integer to floating point: s x 2^-(N-1). A float result from a 32-bit
// source is rounded once: converting s to float rounds it, and the scaling by
// a power of two is exact.
template <class D, class S>
inline D ConvertIntToFloat(S s) {
  constexpr D scale = D(1) / D(std::uint32_t(1) << (kBits<S> - 1));
  return D(SignedValue(s)) * scale;
}

#if defined(DSP_ARM_VFP)
// VCVT toward zero saturates to the 32-bit range and turns NaN into 0: the
// whole rule for 32-bit results in one instruction, with no comparison whose
// flags have to travel from the VFP unit to the core.
inline std::int32_t TruncateSaturate(float y) {
  float r;
  __asm__("vcvt.s32.f32 %0, %1" : "=t"(r) : "t"(y));
  return std::bit_cast<std::int32_t>(r);
}
inline std::int32_t TruncateSaturate(double y) {
  float r;
  __asm__("vcvt.s32.f64 %0, %P1" : "=t"(r) : "w"(y));
  return std::bit_cast<std::int32_t>(r);
}
#endif

// A scaled value y as the signed value of an N-bit sample: truncated toward
// zero, saturated to the N-bit range, NaN gives 0. Clamping before the
// truncation gives the same integers as saturating after it and keeps the
// conversion defined for every input.
template <int N, class W>
inline std::int32_t TruncateToSigned(W y) {
#if defined(DSP_ARM_VFP)
  const std::int32_t v = TruncateSaturate(y);
  if constexpr (N == 32)
    return v;
  else
    return __ssat(v, N);
#else
  constexpr W lo = -W(std::uint32_t(1) << (N - 1));
  constexpr W hi = W((std::uint32_t(1) << (N - 1)) - 1);
  y = (y == y) ? y : W(0);
  y = y < lo ? lo : y;
  y = y > hi ? hi : y;
  return static_cast<std::int32_t>(y);
#endif
}

// A scaled value y as an integer sample of type D.
template <class D, class W>
inline D TruncateToInt(W y) {
  return FromSignedValue<D>(TruncateToSigned<kBits<D>>(y));
}

// A sample multiplied by a gain in the precision W, as the gains do it.
template <class T, class W>
inline T Scale(T x, W gain) {
  if constexpr (kIsFloating<T>)
    return static_cast<T>(W(x) * gain);
  else
    return TruncateToInt<T>(W(SignedValue(x)) * gain);
}

// Floating point to integer: x x 2^(N-1), truncated toward zero and saturated;
// NaN gives 0. The scaling by a power of two is exact (an overflow to
// infinity saturates all the same); the limits need double precision above
// 24 bits, where the one VCVT of ARM needs no limits at all.
template <class D, class S>
inline std::int32_t FloatToIntValue(S x) {
  constexpr int N = kBits<D>;
#if defined(DSP_ARM_VFP)
  using W = S;
#else
  using W = std::conditional_t<(N <= 24 && std::is_same_v<S, float>), float, double>;
#endif
  return TruncateToSigned<N>(W(x) * W(std::uint32_t(1) << (N - 1)));
}

template <class D, class S>
inline D ConvertFloatToInt(S x) {
  return FromSignedValue<D>(FloatToIntValue<D>(x));
}

template <class D, class S>
inline D ConvertSample(S s) {
  if constexpr (std::is_same_v<D, S>)
    return s;
  else if constexpr (kIsFloating<D> && kIsFloating<S>)
    return static_cast<D>(s);
  else if constexpr (kIsFloating<D>)
    return ConvertIntToFloat<D>(s);
  else if constexpr (kIsFloating<S>)
    return ConvertFloatToInt<D>(s);
  else
    return ConvertIntToInt<D>(s);
}

// The signed value of the 24-bit sample that s converts to.
template <class S>
inline std::int32_t Value24(S s) {
  if constexpr (kIsFloating<S>)
    return FloatToIntValue<Sample24>(s);
  else
    return IntToIntValue<Sample24>(s);
}

// The value of a sample in double precision (integer samples scaled to +-1).
template <class S>
inline double SampleValue(S s) {
  return ConvertSample<double>(s);
}

// n consecutive samples; one block copy for equal types.
template <class D, class S>
inline void ConvertRun(D* __restrict dst, S const* __restrict src, std::size_t n) {
  if constexpr (std::is_same_v<D, S>) {
    if (n != 0) std::memcpy(dst, src, n * sizeof(D));
  } else if constexpr (std::is_same_v<S, Sample24>) {
    // Whole words rather than bytes: four samples a step.
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      std::int32_t top[4];
      Load24x4(src + i, top);
      for (int j = 0; j < 4; ++j) dst[i + j] = ConvertSample<D>(top[j]);
    }
    for (; i < n; ++i) dst[i] = ConvertSample<D>(src[i]);
  } else if constexpr (std::is_same_v<D, Sample24>) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const std::int32_t v[4] = {Value24(src[i]), Value24(src[i + 1]), Value24(src[i + 2]),
                                 Value24(src[i + 3])};
      Store24x4(dst + i, v);
    }
    for (; i < n; ++i) dst[i] = ConvertSample<D>(src[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = ConvertSample<D>(src[i]);
  }
}

// n samples read every srcStep and written every dstStep elements.
template <class D, class S>
inline void ConvertStrided(D* __restrict dst, std::size_t dstStep, S const* __restrict src,
                           std::size_t srcStep, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i * dstStep] = ConvertSample<D>(src[i * srcStep]);
}

// The zero level of a type: 128 for unsigned 8-bit samples, all bits zero
// for the others.
template <class T>
inline T SilenceValue() {
  if constexpr (std::is_same_v<T, unsigned char>)
    return 128;
  else if constexpr (std::is_same_v<T, Sample24>)
    return Sample24{{0, 0, 0}};
  else
    return T(0);
}

template <class T>
inline void FillSilence(T* dst, std::size_t n) {
  if (n != 0)
    std::memset(static_cast<void*>(dst), std::is_same_v<T, unsigned char> ? 0x80 : 0,
                n * sizeof(T));
}

template <class T>
inline void FillSilenceStrided(T* dst, std::size_t step, std::size_t n) {
  const T z = SilenceValue<T>();
  for (std::size_t i = 0; i < n; ++i) dst[i * step] = z;
}

}  // namespace dsp::detail
