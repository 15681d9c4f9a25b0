#pragma once
// Conversion between interleaved frames and planar blocks, with the sample
// conversion of sample_convert.h on the way.
//
// Interleaved: sample k of channel c at k x channels + c. Planar block: the
// channels one after the other, sample k of channel c at c x stride + k; the
// whole-buffer families use `frames` as the stride, the window families the
// capacity of the block. A window (offset, frames) never reaches past the
// capacity: requests are clipped and the frames moved are returned (0 when
// nothing fits, when a count is 0 or a pair names no sample type).
// Interleaved sides of the window families start at their first frame.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// ---- Whole buffers: frames x channels samples, planar stride `frames`.
template <class Dst, class Src>
void CopyConvertInterleavedToPlanar(Dst* dst, Src const* src, unsigned int frames,
                                    unsigned int channels);
template <class Dst>
bool CopyConvertInterleavedToPlanar(Dst* dst, void const* src, unsigned int frames,
                                    unsigned int channels, unsigned int srcBits, bool srcIsFloat);
template <class Src>
bool CopyConvertInterleavedToPlanar(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    Src const* src, unsigned int frames, unsigned int channels);
bool CopyConvertInterleavedToPlanar(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    void const* src, unsigned int frames, unsigned int channels,
                                    unsigned int srcBits, bool srcIsFloat);

template <class Dst, class Src>
void CopyConvertPlanarToInterleaved(Dst* dst, Src const* src, unsigned int frames,
                                    unsigned int channels);
template <class Dst>
bool CopyConvertPlanarToInterleaved(Dst* dst, void const* src, unsigned int frames,
                                    unsigned int channels, unsigned int srcBits, bool srcIsFloat);
template <class Src>
bool CopyConvertPlanarToInterleaved(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    Src const* src, unsigned int frames, unsigned int channels);
bool CopyConvertPlanarToInterleaved(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    void const* src, unsigned int frames, unsigned int channels,
                                    unsigned int srcBits, bool srcIsFloat);

// ---- Windows. Interleaved source -> window [dstOffset, dstOffset + n) of
// every plane of a block of capacity dstCapacity; n = min(frames, room).
template <class Dst, class Src>
unsigned int CopyConvertInterleavedToPlanarWithOffset(Dst* dst, unsigned int dstOffset,
                                                      unsigned int dstCapacity, Src const* src,
                                                      unsigned int frames, unsigned int channels);
template <class Dst>
unsigned int CopyConvertInterleavedToPlanarWithOffset(Dst* dst, unsigned int dstOffset,
                                                      unsigned int dstCapacity, void const* src,
                                                      unsigned int srcBits, bool srcIsFloat,
                                                      unsigned int frames, unsigned int channels);
template <class Src>
unsigned int CopyConvertInterleavedToPlanarWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int dstOffset,
                                                      unsigned int dstCapacity, Src const* src,
                                                      unsigned int frames, unsigned int channels);
unsigned int CopyConvertInterleavedToPlanarWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int dstOffset,
                                                      unsigned int dstCapacity, void const* src,
                                                      unsigned int srcBits, bool srcIsFloat,
                                                      unsigned int frames, unsigned int channels);

// Window [srcOffset, srcOffset + n) of a block of capacity srcCapacity ->
// n interleaved frames from the destination's start.
template <class Dst, class Src>
unsigned int CopyConvertPlanarToInterleavedWithOffset(Dst* dst, unsigned int frames, Src const* src,
                                                      unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels);
template <class Dst>
unsigned int CopyConvertPlanarToInterleavedWithOffset(Dst* dst, unsigned int frames,
                                                      void const* src, unsigned int srcBits,
                                                      bool srcIsFloat, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels);
template <class Src>
unsigned int CopyConvertPlanarToInterleavedWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int frames,
                                                      Src const* src, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels);
unsigned int CopyConvertPlanarToInterleavedWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int frames,
                                                      void const* src, unsigned int srcBits,
                                                      bool srcIsFloat, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels);

// Planar window -> planar window, n = min(frames, both rooms). Note
// `channels` before `frames`.
template <class Dst, class Src>
unsigned int CopyConvertPlanarWithOffset(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                         Src const* src, unsigned int srcOffset,
                                         unsigned int srcCapacity, unsigned int channels,
                                         unsigned int frames);
template <class Dst>
unsigned int CopyConvertPlanarWithOffset(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcOffset, unsigned int srcCapacity,
                                         unsigned int channels, unsigned int frames);
template <class Src>
unsigned int CopyConvertPlanarWithOffset(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstOffset, unsigned int dstCapacity,
                                         Src const* src, unsigned int srcOffset,
                                         unsigned int srcCapacity, unsigned int channels,
                                         unsigned int frames);
unsigned int CopyConvertPlanarWithOffset(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstOffset, unsigned int dstCapacity,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcOffset, unsigned int srcCapacity,
                                         unsigned int channels, unsigned int frames);

}  // namespace dsp
