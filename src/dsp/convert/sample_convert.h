#pragma once
// Conversion of one flat run of samples between the six sample types.
//
// The rule for one sample (no rounding to nearest, no dither anywhere):
//  - equal types: copied unchanged (one block copy for a run);
//  - integer to float/double: s x 2^-(N-1), unsigned 8-bit offset by 128 first
//    (byte 0 -> -1.0, 128 -> 0.0, 255 -> 0.9921875); a float result from a
//    32-bit integer is rounded once to nearest;
//  - float/double to integer: x x 2^(N-1), truncated toward zero, saturated to
//    the type's range, NaN -> 0 (+1.0 -> 32767, -1.0 -> -32768); unsigned
//    8-bit stores the result plus 128;
//  - integer to integer: aligned at the most significant bit (widening fills
//    zeros, narrowing shifts right arithmetically);
//  - float <-> double: exact widening, or rounding to nearest float without
//    clamping.
// Source and destination never overlap.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// Typed kernels: convert `count` samples. One overload per (Dst, Src) pair.
#define DSP_DECLARE_COPY_CONVERT_SAMPLES(D, S) \
  void CopyConvertSamples(D* dst, S const* src, unsigned int count);
DSP_FOR_EACH_SAMPLE_PAIR(DSP_DECLARE_COPY_CONVERT_SAMPLES)
#undef DSP_DECLARE_COPY_CONVERT_SAMPLES

// Destination-typed: converts frames x channels samples; false (nothing
// written) when (srcBits, srcIsFloat) names no sample type.
template <class Dst>
bool CopyConvertSamples(Dst* dst, void const* src, unsigned int frames, unsigned int channels,
                        unsigned int srcBits, bool srcIsFloat);

// Source-typed: false when the destination pair names no sample type.
template <class Src>
bool CopyConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                        unsigned int frames, unsigned int channels);

// Untyped: false when either pair names no sample type. Note the source pair
// directly after the source pointer here, after the counts above.
bool CopyConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                        unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                        unsigned int channels);

}  // namespace dsp
