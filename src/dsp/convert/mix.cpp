/*
 * Blends converted samples into float or double buffers by weighted adding, cross-fading or
 * reducing channels to one. The arithmetic sits in kernels typed on both sides; the overloads that
 * take a bit count and a float flag look up the type, cast the pointer and call down to them. With
 * both sides untyped, the destination is resolved first and the source second. No state is kept
 * between calls: a cross-fade hands its progress back as the weight to pass to the next call.
 */
#include "dsp/convert/mix.h"

#include <cstddef>
#include <exception>

#include "dsp/convert/channel_mask.h"
#include "dsp/internal/sample_lanes.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

namespace {

// The value of a source sample for the weighted sums, in double precision; a
// double source is first rounded to the float it would become.
template <class D, class S>
double AddValue(S x) {
  if constexpr (std::is_same_v<S, double> && std::is_same_v<D, float>)
    return double(float(x));
  else
    return detail::SampleValue(x);
}

template <class D, class S>
D WeightedSum(D d, double dstGain, S s, double srcGain) {
  return static_cast<D>(double(d) * dstGain + AddValue<D>(s) * srcGain);
}

// The raw value of a sample (integers unscaled) in the precision D, and the
// scale that turns it into the sample's value.
template <class D, class S>
D RawValue(S x) {
  // With D as float, an integer needing more than 24 significant bits is rounded here, before any
  // summing: 16777217 becomes 16777216.
  if constexpr (detail::kIsFloating<S>)
    return static_cast<D>(x);
  else
    return static_cast<D>(detail::SignedValue(x));
}

template <class D, class S>
constexpr D RawScale() {
  // A power of two is exact in either precision: a short gives 1 / 32768. For int the shift by 31
  // needs the unsigned operand, since 2147483648 exceeds a 32-bit int.
  if constexpr (detail::kIsFloating<S>)
    return D(1);
  else
    return D(1) / D(std::uint32_t(1) << (detail::kBits<S> - 1));
}

// Array points to either Src pointers or void pointers; casting element by element serves both, as
// static_cast cannot convert the whole array. The destination must not overlap the second or a
// later source, because the first pass overwrites it before those are read.
template <class Dst, class Src, class Array>
void MixScattered(Dst* dst, Array srcs, unsigned int frames, unsigned int channels) {
  // Has to come first: with channels at 0, srcs[0] might not exist and channels - 1 would wrap to
  // 4294967295.
  if (frames == 0 || channels == 0) return;
  detail::ConvertRunFast(dst, static_cast<Src const*>(srcs[0]), frames);
  // Floating-point addition depends on order, so another direction could change the last bits.
  // Three channels are added as (s0 + s2) + s1; one channel skips the loop.
  for (size_t c = channels - 1; c >= 1; --c) {
    auto* in = static_cast<Src const*>(srcs[c]);
    for (size_t f = 0; f < frames; ++f) dst[f] = dst[f] + detail::ConvertSample<Dst>(in[f]);
  }
}

[[noreturn]] void ThrowUnsupported() { throw std::exception(); }

}  // namespace

template <MixDestination Dst, class Src>
void ConvertAddInterleavedChannels(Dst* dst, Src const* src, unsigned int frames,
                                   unsigned int channels, double dstGain, double srcGain) {
  // Widened before multiplying, so that 65536 frames of 65536 channels do not wrap to 0 where
  // size_t has 64 bits.
  const size_t n = size_t(frames) * channels;
  for (size_t i = 0; i < n; ++i) dst[i] = WeightedSum(dst[i], dstGain, src[i], srcGain);
}

template <MixDestination Dst, class Src>
void ConvertAddInterleavedChannelsByMask(Dst* dst, Src const* src, unsigned int frames,
                                         unsigned int channels, unsigned int mask, double dstGain,
                                         double srcGain) {
  const unsigned int n = MaskToNumChannels(channels, mask);
  if (n == 0) return;
  if (n == channels)
    return ConvertAddInterleavedChannels(dst, src, frames, channels, dstGain, srcGain);
  // The two sides advance by different strides. With channels = 4 and mask = 0b1010, n is 2: frame
  // f reads from 2f and writes from 4f, in[0] going to channel 1 and in[1] to channel 3.
  for (size_t f = 0; f < frames; ++f) {
    Dst* frame = dst + f * channels;
    Src const* in = src + f * n;
    // The loop stops once n samples are used and has no bound on c, so n must count just the mask
    // bits below channels; a larger n would run past the frame.
    for (size_t c = 0, j = 0; j < n; ++c)
      if (mask & (1u << c)) {
        // Unselected channels are not scaled by dstGain either.
        frame[c] = WeightedSum(frame[c], dstGain, in[j], srcGain);
        ++j;
      }
  }
}

// Blends frame by frame while the weight is above 0, then converts the rest plainly. With weight =
// 1, step = 0.25 and 8 frames, frames 0 to 3 use w = 1, 0.75, 0.5 and 0.25, frames 4 to 7 are
// converted, and 0 is returned. With 3 frames the call returns 0.25, from which the next call
// continues.
template <MixDestination Dst, class Src>
double XFadeInterleavedChannels(Dst* dst, Src const* src, unsigned int frames,
                                unsigned int channels, double weight, double step) {
  // No frame was faded, so the weight goes back unchanged.
  if (frames == 0 || channels == 0) return weight;
  double w = weight;
  double k = 0;
  size_t f = 0;
  for (; f < frames && !(w <= 0); ++f) {  // NaN blends like a positive weight
    const double u = 1 - w;
    for (size_t i = f * channels, end = i + channels; i < end; ++i)
      dst[i] = static_cast<Dst>(double(dst[i]) * w + AddValue<Dst>(src[i]) * u);
    k += 1;
    // Computed afresh from the starting weight rather than by repeated subtraction, so rounding
    // errors do not build up over a long buffer.
    w = weight - step * k;
  }
  // The whole buffer was blended, and w is already the next frame's weight. It can be negative:
  // weight = 0.5, step = 1 and one frame return -0.5, which makes the next call convert from its
  // first frame.
  if (f == frames) return w;
  // The old samples are overwritten instead of multiplied by 0, so a NaN or infinity in them
  // cannot survive.
  detail::ConvertRunFast(dst + f * channels, src + f * channels, (frames - f) * size_t(channels));
  return 0.0;
}

template <MixDestination Dst, class Src>
void MixConvertSamples(Dst* dst, Src const* src, unsigned int frames, unsigned int channels) {
  if (channels == 0 || frames == 0) return;
  if (channels == 1) return detail::ConvertRunFast(dst, src, frames);
  // Scaling and averaging are folded into one factor. For stereo short q is 1 / 65536; a frame of
  // 16384 and 8192 sums to 24576 and gives 0.375, the mean of 0.5 and 0.25.
  const Dst q = RawScale<Dst, Src>() / static_cast<Dst>(channels);
  for (size_t f = 0; f < frames; ++f) {
    Src const* frame = src + f * channels;
    // The sum is kept in Dst, not in an integer type, so two int samples of 2147483647 cannot
    // overflow it.
    Dst sum = RawValue<Dst>(frame[0]);
    for (size_t c = 1; c < channels; ++c) sum += RawValue<Dst>(frame[c]);
    dst[f] = q * sum;
  }
}

template <MixDestination Dst, class Src>
void ConvertMixScatteredChannels(Dst* dst, Src const* const* srcs, unsigned int frames,
                                 unsigned int channels) {
  MixScattered<Dst, Src>(dst, srcs, frames, channels);
}

// ---- Dispatchers.

template <MixDestination Dst>
bool ConvertAddInterleavedChannels(Dst* dst, void const* src, unsigned int srcBits, bool srcIsFloat,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain) {
  // True means that the type was recognised, even if a count of 0 left nothing to write. The typed
  // source pointer makes the inner call resolve to the kernel, not back to a dispatcher.
  return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {
    ConvertAddInterleavedChannels(dst, static_cast<TagType<decltype(tag)> const*>(src), frames,
                                  channels, dstGain, srcGain);
    return true;
  });
}

template <class Src>
bool ConvertAddInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain) {
  // Looks up float and double only, as MixDestination admits no other destination.
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    ConvertAddInterleavedChannels(static_cast<TagType<decltype(tag)>*>(dst), src, frames, channels,
                                  dstGain, srcGain);
    return true;
  });
}

bool ConvertAddInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                   void const* src, unsigned int srcBits, bool srcIsFloat,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    // Naming Dst selects the destination-typed overload, which resolves the source; its false for
    // an unknown source pair is passed on.
    return ConvertAddInterleavedChannels<Dst>(static_cast<Dst*>(dst), src, srcBits, srcIsFloat,
                                              frames, channels, dstGain, srcGain);
  });
}

template <MixDestination Dst>
bool ConvertAddInterleavedChannelsByMask(Dst* dst, void const* src, unsigned int srcBits,
                                         bool srcIsFloat, unsigned int frames,
                                         unsigned int channels, unsigned int mask, double dstGain,
                                         double srcGain) {
  return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {
    ConvertAddInterleavedChannelsByMask(dst, static_cast<TagType<decltype(tag)> const*>(src),
                                        frames, channels, mask, dstGain, srcGain);
    return true;
  });
}

template <class Src>
bool ConvertAddInterleavedChannelsByMask(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         Src const* src, unsigned int frames, unsigned int channels,
                                         unsigned int mask, double dstGain, double srcGain) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    ConvertAddInterleavedChannelsByMask(static_cast<TagType<decltype(tag)>*>(dst), src, frames,
                                        channels, mask, dstGain, srcGain);
    return true;
  });
}

bool ConvertAddInterleavedChannelsByMask(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int frames, unsigned int channels,
                                         unsigned int mask, double dstGain, double srcGain) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return ConvertAddInterleavedChannelsByMask<Dst>(
        static_cast<Dst*>(dst), src, srcBits, srcIsFloat, frames, channels, mask, dstGain, srcGain);
  });
}

template <MixDestination Dst>
double XFadeInterleavedChannels(Dst* dst, void const* src, unsigned int srcBits, bool srcIsFloat,
                                unsigned int frames, unsigned int channels, double weight,
                                double step) {
  // Checked up front because the fallback of the lookup below, 0.0, would read as a finished fade.
  if (!detail::IsSampleType(srcBits, srcIsFloat)) ThrowUnsupported();
  return detail::WithSampleType(srcBits, srcIsFloat, 0.0, [&](auto tag) {
    return XFadeInterleavedChannels(dst, static_cast<TagType<decltype(tag)> const*>(src), frames,
                                    channels, weight, step);
  });
}

template <class Src>
double XFadeInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                                unsigned int frames, unsigned int channels, double weight,
                                double step) {
  if (!detail::WithFloatType(dstBits, dstIsFloat, false, [](auto) { return true; }))
    ThrowUnsupported();
  return detail::WithFloatType(dstBits, dstIsFloat, 0.0, [&](auto tag) {
    return XFadeInterleavedChannels(static_cast<TagType<decltype(tag)>*>(dst), src, frames,
                                    channels, weight, step);
  });
}

double XFadeInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                                unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                                unsigned int channels, double weight, double step) {
  // The destination is tested here and the source in the overload called below, both before a
  // sample is written.
  if (!detail::WithFloatType(dstBits, dstIsFloat, false, [](auto) { return true; }))
    ThrowUnsupported();
  return detail::WithFloatType(dstBits, dstIsFloat, 0.0, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return XFadeInterleavedChannels<Dst>(static_cast<Dst*>(dst), src, srcBits, srcIsFloat, frames,
                                         channels, weight, step);
  });
}

template <MixDestination Dst>
bool MixConvertSamples(Dst* dst, void const* src, unsigned int frames, unsigned int channels,
                       unsigned int srcBits, bool srcIsFloat) {
  return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {
    MixConvertSamples(dst, static_cast<TagType<decltype(tag)> const*>(src), frames, channels);
    return true;
  });
}

template <class Src>
bool MixConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                       unsigned int frames, unsigned int channels) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    MixConvertSamples(static_cast<TagType<decltype(tag)>*>(dst), src, frames, channels);
    return true;
  });
}

bool MixConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                       unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                       unsigned int channels) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    // This overload takes the counts before the source pair, the reverse of the untyped one.
    // Swapped arguments would still compile, since integers and bool convert silently.
    return MixConvertSamples<Dst>(static_cast<Dst*>(dst), src, frames, channels, srcBits,
                                  srcIsFloat);
  });
}

template <MixDestination Dst>
bool ConvertMixScatteredChannels(Dst* dst, void const* const* srcs, unsigned int frames,
                                 unsigned int channels, unsigned int srcBits, bool srcIsFloat) {
  return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {
    MixScattered<Dst, TagType<decltype(tag)>>(dst, srcs, frames, channels);
    return true;
  });
}

template <class Src>
bool ConvertMixScatteredChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                 Src const* const* srcs, unsigned int frames,
                                 unsigned int channels) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    MixScattered<Dst, Src>(static_cast<Dst*>(dst), srcs, frames, channels);
    return true;
  });
}

bool ConvertMixScatteredChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                 void const* const* srcs, unsigned int srcBits, bool srcIsFloat,
                                 unsigned int frames, unsigned int channels) {
  return detail::WithFloatType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return ConvertMixScatteredChannels<Dst>(static_cast<Dst*>(dst), srcs, frames, channels, srcBits,
                                            srcIsFloat);
  });
}

using U = unsigned int;

// The template bodies are not in the header, so callers elsewhere link against the combinations
// instantiated from here on. A new kernel needs a line here, and its dispatchers one in the macros
// below.
#define DSP_INSTANTIATE_PAIR(D, S)                                                                \
  template void ConvertAddInterleavedChannels<D, S>(D*, S const*, U, U, double, double);          \
  template void ConvertAddInterleavedChannelsByMask<D, S>(D*, S const*, U, U, U, double, double); \
  template double XFadeInterleavedChannels<D, S>(D*, S const*, U, U, double, double);             \
  template void MixConvertSamples<D, S>(D*, S const*, U, U);                                      \
  template void ConvertMixScatteredChannels<D, S>(D*, S const* const*, U, U);
DSP_FOR_EACH_FLOAT_DST_PAIR(DSP_INSTANTIATE_PAIR)
#undef DSP_INSTANTIATE_PAIR

#define DSP_INSTANTIATE_DST(T)                                                                    \
  template bool ConvertAddInterleavedChannels<T>(T*, void const*, U, bool, U, U, double, double); \
  template bool ConvertAddInterleavedChannelsByMask<T>(T*, void const*, U, bool, U, U, U, double, \
                                                       double);                                   \
  template double XFadeInterleavedChannels<T>(T*, void const*, U, bool, U, U, double, double);    \
  template bool MixConvertSamples<T>(T*, void const*, U, U, U, bool);                             \
  template bool ConvertMixScatteredChannels<T>(T*, void const* const*, U, U, U, bool);
DSP_FOR_EACH_FLOAT_TYPE(DSP_INSTANTIATE_DST)
#undef DSP_INSTANTIATE_DST

#define DSP_INSTANTIATE_SRC(T)                                                                    \
  template bool ConvertAddInterleavedChannels<T>(void*, U, bool, T const*, U, U, double, double); \
  template bool ConvertAddInterleavedChannelsByMask<T>(void*, U, bool, T const*, U, U, U, double, \
                                                       double);                                   \
  template double XFadeInterleavedChannels<T>(void*, U, bool, T const*, U, U, double, double);    \
  template bool MixConvertSamples<T>(void*, U, bool, T const*, U, U);                             \
  template bool ConvertMixScatteredChannels<T>(void*, U, bool, T const* const*, U, U);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_SRC)
#undef DSP_INSTANTIATE_SRC

}  // namespace dsp
