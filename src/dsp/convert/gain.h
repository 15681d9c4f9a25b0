#pragma once
// Gains applied in place: constant, a linear ramp, or a logarithmic ramp (a
// straight line in decibels), over all channels or the channels a mask
// selects in interleaved frames. Integer results saturate (NaN products give
// 0). A gain whose magnitude is below the type's threshold sets the samples
// to the type's zero level (128 for unsigned 8-bit) instead of multiplying:
//   double 1.387e-17, float 5.96e-8, int 4.656e-10, Sample24 1.192e-7,
//   short 3.051e-5, unsigned char 0.007812.
// Float, 16-bit and unsigned 8-bit samples multiply in single precision for
// constant gains and logarithmic ramps, the others in double; linear ramps
// multiply in double except for float samples.
//
// Masks: a mask equal to the word of the low `channels` bits (all ones for
// 32 or more channels) is full and takes the whole-buffer path, every channel
// included; any other mask walks the selected channels below both `channels`
// and 32. Silencing follows the same rule, so both paths treat the same
// channels.
//
// Each family has one overload per sample type and an untyped form that
// returns false, touching nothing, when (bits, isFloat) names no sample type.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

#define DSP_DECLARE_GAIN_FAMILY(Name, ...)    \
  void Name(double* buf, __VA_ARGS__);        \
  void Name(float* buf, __VA_ARGS__);         \
  void Name(int* buf, __VA_ARGS__);           \
  void Name(Sample24* buf, __VA_ARGS__);      \
  void Name(short* buf, __VA_ARGS__);         \
  void Name(unsigned char* buf, __VA_ARGS__); \
  bool Name(void* buf, unsigned int bits, bool isFloat, __VA_ARGS__);

// Every sample times `gain`.
DSP_DECLARE_GAIN_FAMILY(ApplyGain, unsigned int frames, unsigned int channels, double gain)
DSP_DECLARE_GAIN_FAMILY(ApplyGainInterleavedByMask, unsigned int frames, unsigned int channels,
                        unsigned int mask, double gain)
// Frame k times startGain + k x (endGain - startGain) / frames (accumulated);
// endGain itself falls on the frame after the buffer.
DSP_DECLARE_GAIN_FAMILY(ApplyLinGainFade, unsigned int frames, unsigned int channels,
                        double startGain, double endGain)
DSP_DECLARE_GAIN_FAMILY(ApplyLinGainFadeInterleavedByMask, unsigned int frames,
                        unsigned int channels, unsigned int mask, double startGain, double endGain)
// Frame k times startGain x factor^k (accumulated), factor =
// exp(ln(endGain / startGain) / frames); a ramp from or to a gain at or below
// the threshold (zero and negative gains included) changes nothing.
DSP_DECLARE_GAIN_FAMILY(ApplyLogGainFade, unsigned int frames, unsigned int channels,
                        double startGain, double endGain)
DSP_DECLARE_GAIN_FAMILY(ApplyLogGainFadeInterleavedByMask, unsigned int frames,
                        unsigned int channels, unsigned int mask, double startGain, double endGain)

#undef DSP_DECLARE_GAIN_FAMILY

}  // namespace dsp
