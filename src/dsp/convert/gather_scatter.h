#pragma once
// Moving audio between an array of per-channel buffers and one buffer that
// holds all channels (interleaved frames or a planar block), converting the
// sample type on the way. Gathering fills the one buffer, scattering empties it.
//
// Channel pointer arrays: the plain forms take one entry per channel (a null
// entry is skipped: its channel is neither read nor written); the masked forms
// (Ins: gather into the channels a mask selects; Sel: scatter the channels a
// mask selects) take a dense array with one entry per selected channel, in
// ascending channel order, and handle 1 to 32 channels. A null array, a null
// entry, zero frames or channels, or a mask selecting nothing below
// `channels` writes nothing.
//
// PLANAR OFFSETS: the planar forms take no capacity. Their planar block has
// the channel stride `frames` (the frame count of the call), and the offset of
// the planar side counts samples added once to the start of the block, so
// channel c's run starts at offset + c x frames. This is not a frame offset
// into a planar buffer whose stride is its own capacity: a planar buffer with
// a stride other than `frames` may only be gathered into or scattered from as
// a whole (offset 0, frames equal to its stride). For a window of such a
// buffer use the per-channel pointers instead (one plain call per plane with
// an offset into the channel buffer) or CopyConvertAudio.
//
// The dispatchers return false (writing nothing) when a (bits, isFloat) pair
// names no sample type, true otherwise.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include "dsp/convert/sample_types.h"

namespace dsp {

// ---- Gather, all channels: dst sample of frame dstOffset + k (interleaved)
// or index dstOffset + c x frames + k (planar) <- src[c][srcOffset + k].
#define DSP_DECLARE_GATHER_FAMILY(Name)                                                            \
  template <class Dst, class Src>                                                                  \
  void Name(Dst* dst, unsigned int dstOffset, Src const* const* src, unsigned int srcOffset,       \
            unsigned int frames, unsigned int channels);                                           \
  template <class Dst>                                                                             \
  bool Name(Dst* dst, unsigned int dstOffset, void const* const* src, unsigned int srcBits,        \
            bool srcIsFloat, unsigned int srcOffset, unsigned int frames, unsigned int channels);  \
  template <class Src>                                                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,              \
            Src const* const* src, unsigned int srcOffset, unsigned int frames,                    \
            unsigned int channels);                                                                \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,              \
            void const* const* src, unsigned int srcBits, bool srcIsFloat, unsigned int srcOffset, \
            unsigned int frames, unsigned int channels);
DSP_DECLARE_GATHER_FAMILY(ConvertGatherChannelsToInterleave)
DSP_DECLARE_GATHER_FAMILY(
    ConvertGatherChannelsToPlanar)  // planar offset in samples, stride `frames`
#undef DSP_DECLARE_GATHER_FAMILY

// ---- Gather by mask: src[j] -> channel k(j) of a buffer of `channels`
// channels (planar stride `frames`); unselected channels keep their samples.
#define DSP_DECLARE_GATHER_INS_FAMILY(Name)                                                    \
  template <class Dst, class Src>                                                              \
  void Name(Dst* dst, Src const* const* src, unsigned int frames, unsigned int channels,       \
            unsigned int mask);                                                                \
  template <class Dst>                                                                         \
  bool Name(Dst* dst, void const* const* src, unsigned int frames, unsigned int channels,      \
            unsigned int srcBits, bool srcIsFloat, unsigned int mask);                         \
  template <class Src>                                                                         \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* const* src,           \
            unsigned int frames, unsigned int channels, unsigned int mask);                    \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, void const* const* src,          \
            unsigned int srcBits, bool srcIsFloat, unsigned int frames, unsigned int channels, \
            unsigned int mask);
DSP_DECLARE_GATHER_INS_FAMILY(ConvertGatherChannelsToInterleaveIns)
DSP_DECLARE_GATHER_INS_FAMILY(ConvertGatherChannelsToPlanarIns)
#undef DSP_DECLARE_GATHER_INS_FAMILY

// ---- Scatter, all channels: dst[c][dstOffset + k] <- src sample of frame
// srcOffset + k (interleaved) or index srcOffset + c x frames + k (planar;
// every channel is handled, so the block holds srcOffset + channels x frames
// samples).
#define DSP_DECLARE_SCATTER_FAMILY(Name)                                                          \
  template <class Dst, class Src>                                                                 \
  void Name(Dst* const* dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,      \
            unsigned int frames, unsigned int channels);                                          \
  template <class Dst>                                                                            \
  bool Name(Dst* const* dst, unsigned int dstOffset, void const* src, unsigned int srcBits,       \
            bool srcIsFloat, unsigned int srcOffset, unsigned int frames, unsigned int channels); \
  template <class Src>                                                                            \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,      \
            Src const* src, unsigned int srcOffset, unsigned int frames, unsigned int channels);  \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,      \
            void const* src, unsigned int srcBits, bool srcIsFloat, unsigned int srcOffset,       \
            unsigned int frames, unsigned int channels);
DSP_DECLARE_SCATTER_FAMILY(ConvertScatterInterleavedChannels)
DSP_DECLARE_SCATTER_FAMILY(
    ConvertScatterPlanarChannels)  // planar offset in samples, stride `frames`
#undef DSP_DECLARE_SCATTER_FAMILY

// ---- Scatter by mask: channel k(j) of a buffer of `channels` channels
// (planar stride `frames`) -> dst[j], from its first sample.
#define DSP_DECLARE_SCATTER_SEL_FAMILY(Name)                                                   \
  template <class Dst, class Src>                                                              \
  void Name(Dst* const* dst, Src const* src, unsigned int frames, unsigned int channels,       \
            unsigned int mask);                                                                \
  template <class Dst>                                                                         \
  bool Name(Dst* const* dst, void const* src, unsigned int frames, unsigned int channels,      \
            unsigned int srcBits, bool srcIsFloat, unsigned int mask);                         \
  template <class Src>                                                                         \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,           \
            unsigned int frames, unsigned int channels, unsigned int mask);                    \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, void const* src,          \
            unsigned int srcBits, bool srcIsFloat, unsigned int frames, unsigned int channels, \
            unsigned int mask);
DSP_DECLARE_SCATTER_SEL_FAMILY(ConvertScatterInterleavedChannelsSel)
DSP_DECLARE_SCATTER_SEL_FAMILY(ConvertScatterPlanarChannelsSel)
#undef DSP_DECLARE_SCATTER_SEL_FAMILY

}  // namespace dsp
