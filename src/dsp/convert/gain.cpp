/*
 * Scales sample buffers in place by a gain that stays constant, moves by a fixed step per frame or
 * moves by a fixed factor per frame. The macro-made entry points call one template per family,
 * which first drops empty requests and then hands the simpler cases on: a negligible gain to
 * silence filling, a negligible change to the constant gain, a full mask to the unmasked template.
 * What remains runs through MultiplyRun, RampAll or RampSelected. No state is kept between calls,
 * so a fade across several buffers needs its start and end gain worked out by the caller for each
 * one.
 */
#include "dsp/convert/gain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dsp/internal/sample_lanes.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using std::size_t;

namespace {

// The largest gain magnitude that is still treated as silence, per type:
// just under one step of the type relative to full scale.
template <class T>
constexpr double kThreshold = std::is_same_v<T, double>     ? 1.387e-17
                              : std::is_same_v<T, float>    ? 5.96e-8
                              : std::is_same_v<T, int>      ? 4.656e-10
                              : std::is_same_v<T, Sample24> ? 1.192e-7
                              : std::is_same_v<T, short>    ? 3.051e-5
                                                            : 0.007812;

// Chooses only the precision of the products. The shape of a fade comes from the `next` callable,
// so the two must be passed in agreement; Constant and Log give the same precision for each type.
enum class Ramp { Constant, Linear, Log };

// The precision of the products: single for float samples, and for 16-bit
// and unsigned 8-bit samples except in linear ramps; double otherwise.
template <class T, Ramp R>
using Precision = std::conditional_t<std::is_same_v<T, float> ||
                                         ((std::is_same_v<T, short> ||
                                           std::is_same_v<T, unsigned char>)&&R != Ramp::Linear),
                                     float, double>;

using detail::Scale;

template <class T, Ramp R>
void MultiplyRun(T* buf, size_t n, double gain) {
  // The const matters: the test below compares decltype(g) with `const float`, and without it
  // 16-bit runs would drop out of the lane path.
  const auto g = static_cast<Precision<T, R>>(gain);
  size_t i = 0;
#if defined(DSP_SSE2_LANES)
  // The lane routine returns how many samples it has done and the scalar loop finishes from there:
  // 8 of 11 done leaves samples 8, 9 and 10. In other cases i stays 0 and the loop does the whole
  // run.
  if constexpr (std::is_same_v<T, short> && std::is_same_v<decltype(g), const float>)
    i = detail::ScaleRunLanes(buf, n, g);
#endif
  for (; i < n; ++i) buf[i] = Scale(buf[i], g);
}

// Only a mask of exactly the low `channels` bits (every bit for 32 or more
// channels) takes the whole buffer; other masks are walked below 32.
bool GainMaskFull(unsigned int channels, unsigned int mask) {
  // Shifting a 32-bit word by 32 is undefined, hence the separate case. With 2 channels the full
  // word is 3; a mask of 7 is not full, though walking it reaches the same channels 0 and 1.
  return mask == (channels >= 32 ? ~0u : (1u << channels) - 1u);
}

template <class F>
void ForSelected(unsigned int channels, unsigned int mask, F&& f) {
  // Keeps the shift below within the 32 bits of the mask; channels from 32 up are reached only
  // through the full-mask path.
  const size_t last = std::min(channels, 32u);
  for (size_t c = 0; c < last; ++c)
    if (mask & (1u << c)) f(c);
}

template <class T>
void SilenceSelected(T* buf, unsigned int frames, unsigned int channels, unsigned int mask) {
  // Widened before the multiplication: in 32 bits, 1073741824 frames of 4 channels would wrap to
  // 0.
  if (GainMaskFull(channels, mask)) return detail::FillSilence(buf, size_t(frames) * channels);
  // One strided pass per selected channel: with 2 channels, channel 1 covers samples 1, 3, 5 and
  // so on.
  ForSelected(channels, mask,
              [&](size_t c) { detail::FillSilenceStrided(buf + c, channels, frames); });
}

// A gain moving per frame: frame f is multiplied by the gain `next` has
// produced for it, in the precision of the ramp.
template <class T, Ramp R, class Next>
void RampAll(T* buf, unsigned int frames, unsigned int channels, double gain, Next next) {
  for (size_t f = 0; f < frames; ++f) {
    // Only the copy used for the products is narrowed. The running gain stays double, so
    // single-precision rounding does not build up from frame to frame.
    const auto g = static_cast<Precision<T, R>>(gain);
    T* frame = buf + f * channels;
    for (size_t c = 0; c < channels; ++c) frame[c] = Scale(frame[c], g);
    // Advanced after the frame is done, so frame 0 gets the start gain itself.
    gain = next(gain);
  }
}

// Masked counterpart of RampAll, used for constant gains too. The gain moves once per frame
// however many channels are selected, which keeps them in step.
template <class T, Ramp R, class Next>
void RampSelected(T* buf, unsigned int frames, unsigned int channels, unsigned int mask,
                  double gain, Next next) {
  for (size_t f = 0; f < frames; ++f) {
    const auto g = static_cast<Precision<T, R>>(gain);
    T* frame = buf + f * channels;
    ForSelected(channels, mask, [&](size_t c) { frame[c] = Scale(frame[c], g); });
    gain = next(gain);
  }
}

template <class T>
void Gain(T* buf, unsigned int frames, unsigned int channels, double gain) {
  if (frames == 0 || channels == 0) return;
  const size_t n = size_t(frames) * channels;
  // The magnitude is tested, so a gain of -0.5 is multiplied in, not taken as silence. A NaN gain
  // fails the comparison and goes on to the multiplication.
  if (std::fabs(gain) < kThreshold<T>) return detail::FillSilence(buf, n);
  MultiplyRun<T, Ramp::Constant>(buf, n, gain);
}

template <class T>
void GainByMask(T* buf, unsigned int frames, unsigned int channels, unsigned int mask,
                double gain) {
  if (frames == 0 || channels == 0 || mask == 0) return;
  if (std::fabs(gain) < kThreshold<T>) return SilenceSelected(buf, frames, channels, mask);
  if (GainMaskFull(channels, mask)) return Gain(buf, frames, channels, gain);
  // An unchanging `next` makes the ramp loop serve a constant gain, and Ramp::Constant keeps the
  // product precision the same as on the full-mask path.
  RampSelected<T, Ramp::Constant>(buf, frames, channels, mask, gain, [](double g) { return g; });
}

template <class T>
void LinFade(T* buf, unsigned int frames, unsigned int channels, double startGain, double endGain) {
  if (frames == 0 || channels == 0) return;
  // A change too small to matter is applied as a constant, so a fade from 0 to 0 fills silence.
  // For 16-bit and unsigned 8-bit samples this also moves the products from double to single
  // precision.
  if (std::fabs(startGain - endGain) < kThreshold<T>) return Gain(buf, frames, channels, startGain);
  // `frames` is nonzero here. From 1 to 0 over 4 frames the step is -0.25 and the gains are 1,
  // 0.75, 0.5, 0.25; a next buffer starting at 0 carries on without repeating a value.
  const double step = (endGain - startGain) / frames;
  RampAll<T, Ramp::Linear>(buf, frames, channels, startGain, [step](double g) { return g + step; });
}

template <class T>
void LinFadeByMask(T* buf, unsigned int frames, unsigned int channels, unsigned int mask,
                   double startGain, double endGain) {
  if (frames == 0 || channels == 0 || mask == 0) return;
  if (std::fabs(startGain - endGain) < kThreshold<T>)
    return GainByMask(buf, frames, channels, mask, startGain);
  if (GainMaskFull(channels, mask)) return LinFade(buf, frames, channels, startGain, endGain);
  // Has to stay the same formula as in LinFade, or a channel would fade differently depending on
  // whether all the others are selected.
  const double step = (endGain - startGain) / frames;
  RampSelected<T, Ramp::Linear>(buf, frames, channels, mask, startGain,
                                [step](double g) { return g + step; });
}

template <class T>
void LogFade(T* buf, unsigned int frames, unsigned int channels, double startGain, double endGain) {
  // The ratio and its logarithm below need nonzero gains of the same sign. Two negative gains
  // would give a positive ratio but are turned away as well.
  if (frames == 0 || channels == 0 || startGain <= kThreshold<T> || endGain <= kThreshold<T>)
    return;
  // startGain is above the threshold by now, so this call multiplies and does not fill silence.
  if (std::fabs(startGain - endGain) < kThreshold<T>) return Gain(buf, frames, channels, startGain);
  // The frames-th root of the ratio: from 1 to 0.0625 over 4 frames it is exp(ln(0.0625) / 4) =
  // 0.5, giving the gains 1, 0.5, 0.25, 0.125.
  const double factor = std::exp(std::log(endGain / startGain) / frames);
  RampAll<T, Ramp::Log>(buf, frames, channels, startGain,
                        [factor](double g) { return g * factor; });
}

template <class T>
void LogFadeByMask(T* buf, unsigned int frames, unsigned int channels, unsigned int mask,
                   double startGain, double endGain) {
  if (frames == 0 || channels == 0 || mask == 0 || startGain <= kThreshold<T> ||
      endGain <= kThreshold<T>)
    return;
  if (std::fabs(startGain - endGain) < kThreshold<T>)
    return GainByMask(buf, frames, channels, mask, startGain);
  if (GainMaskFull(channels, mask)) return LogFade(buf, frames, channels, startGain, endGain);
  // Must match the factor in LogFade, which serves the full masks.
  const double factor = std::exp(std::log(endGain / startGain) / frames);
  RampSelected<T, Ramp::Log>(buf, frames, channels, mask, startGain,
                             [factor](double g) { return g * factor; });
}

}  // namespace

// Defines the six typed overloads and the untyped form of one family on top
// of its template `Impl`. The argument list after the buffer is given twice:
// with types, and as the names to pass on.
#define DSP_DEFINE_GAIN_FAMILY(Name, Impl, Params, Args)                             \
  void Name(double* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); }        \
  void Name(float* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); }         \
  void Name(int* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); }           \
  void Name(Sample24* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); }      \
  void Name(short* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); }         \
  void Name(unsigned char* buf, DSP_UNPAREN Params) { Impl(buf, DSP_UNPAREN Args); } \
  bool Name(void* buf, unsigned int bits, bool isFloat, DSP_UNPAREN Params) {        \
    return detail::WithSampleType(bits, isFloat, false, [&](auto tag) {              \
      Impl(static_cast<detail::TagType<decltype(tag)>*>(buf), DSP_UNPAREN Args);     \
      return true;                                                                   \
    });                                                                              \
  }
// Drops the parentheses around Params and Args, which keep the commas inside from splitting them
// into separate macro arguments. It may follow the macro that uses it because expansion happens at
// the invocations below.
#define DSP_UNPAREN(...) __VA_ARGS__

// In the typed overloads the template deduces its sample type from the buffer pointer; the untyped
// form casts to the type the tag names. Its true result reports only a known sample type: a call
// with 0 frames or an empty mask returns true as well.
DSP_DEFINE_GAIN_FAMILY(ApplyGain, Gain, (unsigned int frames, unsigned int channels, double gain),
                       (frames, channels, gain))
DSP_DEFINE_GAIN_FAMILY(ApplyGainInterleavedByMask, GainByMask,
                       (unsigned int frames, unsigned int channels, unsigned int mask, double gain),
                       (frames, channels, mask, gain))
DSP_DEFINE_GAIN_FAMILY(ApplyLinGainFade, LinFade,
                       (unsigned int frames, unsigned int channels, double startGain,
                        double endGain),
                       (frames, channels, startGain, endGain))
DSP_DEFINE_GAIN_FAMILY(ApplyLinGainFadeInterleavedByMask, LinFadeByMask,
                       (unsigned int frames, unsigned int channels, unsigned int mask,
                        double startGain, double endGain),
                       (frames, channels, mask, startGain, endGain))
DSP_DEFINE_GAIN_FAMILY(ApplyLogGainFade, LogFade,
                       (unsigned int frames, unsigned int channels, double startGain,
                        double endGain),
                       (frames, channels, startGain, endGain))
DSP_DEFINE_GAIN_FAMILY(ApplyLogGainFadeInterleavedByMask, LogFadeByMask,
                       (unsigned int frames, unsigned int channels, unsigned int mask,
                        double startGain, double endGain),
                       (frames, channels, mask, startGain, endGain))

#undef DSP_UNPAREN
#undef DSP_DEFINE_GAIN_FAMILY

}  // namespace dsp
