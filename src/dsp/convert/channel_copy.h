#pragma once
// Copies between buffers whose channel counts (and layouts) may differ, with
// the sample conversion of sample_convert.h on the way.
//
// One channel rule: the first min(dstChannels, srcChannels) channels are
// copied channel for channel; destination channels the source lacks receive
// the type's zero level (128 for unsigned 8-bit, all bits zero otherwise) in
// every copied frame; source channels beyond the destination's count are not
// read. One frame rule: the frames copied are the fewest of what is asked and
// what fits in both buffers from their offsets; that count is the result, and
// 0 (nothing written) for a zero count, an offset at or past its capacity, or
// a (bits, isFloat) pair that names no sample type.
//
// A planar block has one plane per channel, plane c starting at c x capacity;
// offsets are frame indexes inside every plane. Interleaved frames start at
// their first frame except in CopyConvertAudio, where an interleaved side has
// an offset and a capacity (in frames) as well.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// Interleaved -> interleaved, n = min(dstFrames, srcFrames).
template <class Dst, class Src>
unsigned int CopyConvertInterleavedAudio(Dst* dst, unsigned int dstFrames, unsigned int dstChannels,
                                         Src const* src, unsigned int srcFrames,
                                         unsigned int srcChannels);
template <class Dst>
unsigned int CopyConvertInterleavedAudio(Dst* dst, unsigned int dstFrames, unsigned int dstChannels,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcFrames, unsigned int srcChannels);
template <class Src>
unsigned int CopyConvertInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstFrames, unsigned int dstChannels,
                                         Src const* src, unsigned int srcFrames,
                                         unsigned int srcChannels);
unsigned int CopyConvertInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstFrames, unsigned int dstChannels,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcFrames, unsigned int srcChannels);

// Planar window from srcOffset -> interleaved frames from the destination's
// start; the destination holds at least `frames` frames.
template <class Dst, class Src>
unsigned int CopyConvertPlanarToInterleavedAudio(Dst* dst, unsigned int frames,
                                                 unsigned int dstChannels, Src const* src,
                                                 unsigned int srcOffset, unsigned int srcCapacity,
                                                 unsigned int srcChannels);
template <class Dst>
unsigned int CopyConvertPlanarToInterleavedAudio(Dst* dst, unsigned int frames,
                                                 unsigned int dstChannels, void const* src,
                                                 unsigned int srcBits, bool srcIsFloat,
                                                 unsigned int srcOffset, unsigned int srcCapacity,
                                                 unsigned int srcChannels);
template <class Src>
unsigned int CopyConvertPlanarToInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int frames, unsigned int dstChannels,
                                                 Src const* src, unsigned int srcOffset,
                                                 unsigned int srcCapacity,
                                                 unsigned int srcChannels);
unsigned int CopyConvertPlanarToInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int frames, unsigned int dstChannels,
                                                 void const* src, unsigned int srcBits,
                                                 bool srcIsFloat, unsigned int srcOffset,
                                                 unsigned int srcCapacity,
                                                 unsigned int srcChannels);

// Planar window -> planar window.
template <class Dst, class Src>
unsigned int CopyConvertPlanarAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, Src const* src,
                                    unsigned int srcOffset, unsigned int srcCapacity,
                                    unsigned int srcChannels, unsigned int frames);
template <class Dst>
unsigned int CopyConvertPlanarAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, void const* src, unsigned int srcBits,
                                    bool srcIsFloat, unsigned int srcOffset,
                                    unsigned int srcCapacity, unsigned int srcChannels,
                                    unsigned int frames);
template <class Src>
unsigned int CopyConvertPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, Src const* src,
                                    unsigned int srcOffset, unsigned int srcCapacity,
                                    unsigned int srcChannels, unsigned int frames);
unsigned int CopyConvertPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, void const* src, unsigned int srcBits,
                                    bool srcIsFloat, unsigned int srcOffset,
                                    unsigned int srcCapacity, unsigned int srcChannels,
                                    unsigned int frames);

// Interleaved frames (from the source's start, at least n of them) -> planar
// window at dstOffset, n = min(frames, dstCapacity - dstOffset).
template <class Dst, class Src>
unsigned int CopyConvertInterleavedToPlanarAudio(Dst* dst, unsigned int dstOffset,
                                                 unsigned int dstCapacity, unsigned int dstChannels,
                                                 Src const* src, unsigned int frames,
                                                 unsigned int srcChannels);
template <class Dst>
unsigned int CopyConvertInterleavedToPlanarAudio(Dst* dst, unsigned int dstOffset,
                                                 unsigned int dstCapacity, unsigned int dstChannels,
                                                 void const* src, unsigned int srcBits,
                                                 bool srcIsFloat, unsigned int frames,
                                                 unsigned int srcChannels);
template <class Src>
unsigned int CopyConvertInterleavedToPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int dstOffset, unsigned int dstCapacity,
                                                 unsigned int dstChannels, Src const* src,
                                                 unsigned int frames, unsigned int srcChannels);
unsigned int CopyConvertInterleavedToPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int dstOffset, unsigned int dstCapacity,
                                                 unsigned int dstChannels, void const* src,
                                                 unsigned int srcBits, bool srcIsFloat,
                                                 unsigned int frames, unsigned int srcChannels);

// Either layout on either side, by placement; any placement other than
// Planar or Interleaved copies nothing. Copies min(frames, dstCapacity -
// dstOffset, srcCapacity - srcOffset) frames starting at the two offsets.
template <class Dst, class Src>
unsigned int CopyConvertAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              Src const* src, unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames);
template <class Dst>
unsigned int CopyConvertAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              void const* src, unsigned int srcBits, bool srcIsFloat,
                              unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames);
template <class Src>
unsigned int CopyConvertAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                              unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              Src const* src, unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames);
unsigned int CopyConvertAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                              unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              void const* src, unsigned int srcBits, bool srcIsFloat,
                              unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames);

}  // namespace dsp
