#pragma once
// Setting samples to the zero level of their type: 128 for unsigned 8-bit
// samples (mid-scale; the byte 0 would be full-scale negative), all bits zero
// for the other five types.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// Masked forms over frames x channels samples: interleaved frames, or a
// planar block whose channel stride is `frames`. Nothing happens when frames,
// channels or mask is 0. A full mask (one channel with bit 0, or every low
// bit of 2 to 32 channels) clears the whole buffer in one fill; otherwise
// each selected channel below both `channels` and 32 is cleared, so channels
// from 32 on are never touched by a partial mask.
template <class T>
void ZeroInterleavedSamples(T* buf, unsigned int frames, unsigned int channels, unsigned int mask);
template <class T>
void ZeroPlanarSamples(T* buf, unsigned int frames, unsigned int channels, unsigned int mask);
// Untyped: false, nothing written, when (bits, isFloat) names no sample type.
bool ZeroInterleavedSamples(void* buf, unsigned int bits, bool isFloat, unsigned int frames,
                            unsigned int channels, unsigned int mask);
bool ZeroPlanarSamples(void* buf, unsigned int bits, bool isFloat, unsigned int frames,
                       unsigned int channels, unsigned int mask);

// Window forms: frames [offset, offset + n) with n = min(frames, capacity -
// offset), every channel; nothing when offset is not below capacity.
// Interleaved frames of `channels` samples, or planes of stride `capacity`.
template <class T>
void ZeroInterleavedSamplesWithOffset(T* buf, unsigned int offset, unsigned int frames,
                                      unsigned int capacity, unsigned int channels);
template <class T>
void ZeroPlanarSamplesWithOffset(T* buf, unsigned int offset, unsigned int frames,
                                 unsigned int capacity, unsigned int channels);
// Untyped: nothing is written when (bits, isFloat) names no sample type.
void ZeroInterleavedSamplesWithOffset(void* buf, unsigned int bits, bool isFloat,
                                      unsigned int offset, unsigned int frames,
                                      unsigned int capacity, unsigned int channels);
void ZeroPlanarSamplesWithOffset(void* buf, unsigned int bits, bool isFloat, unsigned int offset,
                                 unsigned int frames, unsigned int capacity, unsigned int channels);

}  // namespace dsp
