#pragma once
// Channel masks and the copies that select or insert channels by mask.
//
// A mask is a 32-bit word whose bit k selects channel k; only the bits below
// the channel count of the buffer it describes count, so at most 32 channels
// can be addressed. The selected channels, in ascending order, are k(0),
// k(1), ... k(n-1).
//
// Sel families read a buffer of `channels` channels (the masked side) and
// write the n selected ones packed densely into a buffer of n channels; Ins
// families read a dense buffer of n channels and write channel j into channel
// k(j) of a buffer of `channels` channels, leaving its other channels as they
// were. Interleaved sides hold frames of their channel count; planar sides
// are compact blocks whose channel stride is `frames`. Nothing is written for
// 0 or more than 32 channels, 0 frames, or a mask selecting no channel below
// `channels`. The dispatchers return false, writing nothing, when a
// (bits, isFloat) pair names no sample type, and true otherwise.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// The number n of channels `mask` selects below `channels` (0 for 0 or more
// than 32 channels). When topBit is given it receives the bit of the highest
// selected channel as a one-bit word (mask 0b1010 with 4 channels: n 2, top 8),
// or 0.
unsigned int MaskToNumChannels(unsigned int channels, unsigned int mask,
                               unsigned int* topBit = nullptr);

// True when `channels` is 1 to 32 and every one of its low bits is set in
// `mask`; bits above the channel count do not matter.
bool isChannelMaskFull(unsigned int channels, unsigned int mask);

// Declares the four call forms of one masked-copy family. Typed form:
// (dst, src, frames, channels, mask). Destination-typed: the source pair after
// the mask. Source-typed: the destination pair after the destination pointer.
// Untyped: the destination pair after `dst`, the source pair last.
#define DSP_DECLARE_MASKED_COPY_FAMILY(Name)                                                       \
  template <class Dst, class Src>                                                                  \
  void Name(Dst* dst, Src const* src, unsigned int frames, unsigned int channels,                  \
            unsigned int mask);                                                                    \
  template <class Dst>                                                                             \
  bool Name(Dst* dst, void const* src, unsigned int frames, unsigned int channels,                 \
            unsigned int mask, unsigned int srcBits, bool srcIsFloat);                             \
  template <class Src>                                                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src, unsigned int frames, \
            unsigned int channels, unsigned int mask);                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,                     \
            unsigned int frames, unsigned int channels, unsigned int mask, unsigned int srcBits,   \
            bool srcIsFloat);

// Interleaved (channels) -> interleaved (n): dst[f*n + j] = src[f*channels + k(j)].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsSelByMask)
// Interleaved (n) -> interleaved (channels): dst[f*channels + k(j)] = src[f*n + j].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsInsByMask)
// Interleaved (channels) -> planar (n): dst[j*frames + f] = src[f*channels + k(j)].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarSelByMask)
// Interleaved (n) -> planar (channels): dst[k(j)*frames + f] = src[f*n + j].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarInsByMask)
// Planar (channels) -> interleaved (n): dst[f*n + j] = src[k(j)*frames + f].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedSelByMask)
// Planar (n) -> interleaved (channels): dst[f*channels + k(j)] = src[j*frames + f].
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedInsByMask)
// Planar (channels) -> planar (n): row k(j) -> row j; a full mask is one run.
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsSelByMask)
// Planar (n) -> planar (channels): row j -> row k(j); a full mask is one run.
DSP_DECLARE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsInsByMask)

#undef DSP_DECLARE_MASKED_COPY_FAMILY

}  // namespace dsp
