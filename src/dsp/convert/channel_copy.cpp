/*
 * Copies audio between buffers of any two layouts and converts the sample type on the way. Four
 * typed kernels cover the layout pairs, and CopyConvertAudio picks one of them from the placements
 * at run time. All of them cut the frame count to what both buffers can take, drop surplus source
 * channels, silence surplus destination channels and return the number of frames written. The
 * untyped overloads below resolve one side's sample type at a time until a typed kernel can be
 * called.
 */
#include "dsp/convert/channel_copy.h"

#include <algorithm>

#include "dsp/internal/layout_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

// A destination of 10 frames with 4 channels and a source of 8 frames with 2 channels give 8:
// channels 0 and 1 are copied, 2 and 3 silenced, and the last two destination frames stay as they
// were.
template <class Dst, class Src>
unsigned int CopyConvertInterleavedAudio(Dst* dst, unsigned int dstFrames, unsigned int dstChannels,
                                         Src const* src, unsigned int srcFrames,
                                         unsigned int srcChannels) {
  if (srcChannels == 0 || dstChannels == 0 || dstFrames == 0 || srcFrames == 0) return 0;
  const unsigned int n = std::min(dstFrames, srcFrames);
  detail::CopyFrames(dst, dstChannels, src, srcChannels, n, std::min(dstChannels, srcChannels));
  // The test also guards the subtraction, which is unsigned and would wrap with fewer destination
  // channels than source channels. It stands before each silencing call in this file for that
  // reason.
  if (dstChannels > srcChannels)
    detail::SilenceFrameChannels(dst, dstChannels, srcChannels, dstChannels - srcChannels, n);
  return n;
}

// In the planar source, channel c starts at c x srcCapacity, so the capacity is the distance
// between channels as well as the limit for reading. The destination has no offset: a caller who
// wants one moves the pointer.
template <class Dst, class Src>
unsigned int CopyConvertPlanarToInterleavedAudio(Dst* dst, unsigned int frames,
                                                 unsigned int dstChannels, Src const* src,
                                                 unsigned int srcOffset, unsigned int srcCapacity,
                                                 unsigned int srcChannels) {
  // The offset has to be tested before the subtraction in the next line, where an offset beyond
  // the capacity would wrap to a huge frame count.
  if (dstChannels == 0 || srcChannels == 0 || frames == 0 || srcOffset >= srcCapacity) return 0;
  // A capacity of 1000 with offset 900 leaves 100 frames, even if 256 are asked for.
  const unsigned int n = std::min(frames, srcCapacity - srcOffset);
  // Moving the base pointer by the offset moves every channel by it, because the distance between
  // channels stays srcCapacity.
  detail::Interleave(dst, dstChannels, src + srcOffset, srcCapacity, n,
                     std::min(dstChannels, srcChannels));
  if (dstChannels > srcChannels)
    detail::SilenceFrameChannels(dst, dstChannels, srcChannels, dstChannels - srcChannels, n);
  return n;
}

// Both sides have their own offset and capacity, so a window can move between buffers of different
// lengths. Destination samples before and after the window are left alone, in the silenced
// channels too.
template <class Dst, class Src>
unsigned int CopyConvertPlanarAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, Src const* src,
                                    unsigned int srcOffset, unsigned int srcCapacity,
                                    unsigned int srcChannels, unsigned int frames) {
  if (srcChannels == 0 || dstChannels == 0 || srcOffset >= srcCapacity || dstOffset >= dstCapacity)
    return 0;
  // Both differences are at least 1 after the check above, so n can be 0 only through `frames`,
  // which the next line catches.
  const unsigned int n = std::min({frames, dstCapacity - dstOffset, srcCapacity - srcOffset});
  if (n == 0) return 0;
  // Held as size_t so that the products with n and the capacities below are formed in that type
  // and not in 32 bits on a 64-bit platform.
  const size_t common = std::min(dstChannels, srcChannels);
  // When the window fills both buffers entirely, the channels follow one another without gaps on
  // both sides and the copy is a single run of n x common samples. Any offset, or a capacity
  // larger than n, leaves gaps and needs one run per channel.
  if (dstOffset == 0 && srcOffset == 0 && n == dstCapacity && n == srcCapacity) {
    detail::ConvertRunFast(dst, src, n * common);
  } else {
    // With a destination capacity of 512 and offset 100, channel 2 is written from sample 2 x 512
    // + 100 = 1124 on.
    for (size_t c = 0; c < common; ++c)
      detail::ConvertRunFast(dst + c * dstCapacity + dstOffset, src + c * srcCapacity + srcOffset,
                             n);
  }
  // In this branch `common` equals srcChannels, so the pointer is the start of the first channel
  // without a source. The offset is passed separately and must not be added to the pointer as
  // well.
  if (dstChannels > srcChannels)
    detail::SilencePlanarWindow(dst + common * dstCapacity, dstOffset, n, dstCapacity,
                                dstChannels - srcChannels);
  return n;
}

// The mirror of the planar-to-interleaved kernel: here the offset and the capacity belong to the
// destination, and `frames` is the only bound on the source. The caller must not ask for more
// frames than the source holds.
template <class Dst, class Src>
unsigned int CopyConvertInterleavedToPlanarAudio(Dst* dst, unsigned int dstOffset,
                                                 unsigned int dstCapacity, unsigned int dstChannels,
                                                 Src const* src, unsigned int frames,
                                                 unsigned int srcChannels) {
  if (dstChannels == 0 || srcChannels == 0 || frames == 0 || dstOffset >= dstCapacity) return 0;
  const unsigned int n = std::min(frames, dstCapacity - dstOffset);
  const size_t common = std::min(dstChannels, srcChannels);
  // The destination base already includes the offset, unlike the pointer handed to the silencing
  // call below, which gets the offset as an argument.
  detail::Deinterleave(dst + dstOffset, dstCapacity, src, srcChannels, n, common);
  if (dstChannels > srcChannels)
    detail::SilencePlanarWindow(dst + common * dstCapacity, dstOffset, n, dstCapacity,
                                dstChannels - srcChannels);
  return n;
}

// Offsets and capacities are in frames for both layouts. The kernels take them differently, so
// each branch below has to supply the bound that its kernel does not check itself.
template <class Dst, class Src>
unsigned int CopyConvertAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              Src const* src, unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames) {
  // Ensures that the capacity minus offset differences below don't wrap. Zero channels or frames
  // are left to the kernels, which return 0 for them.
  if (srcOffset >= srcCapacity || dstOffset >= dstCapacity) return 0;
  constexpr auto kPlanar = AudioChannelPlacement::Planar;
  constexpr auto kInterleaved = AudioChannelPlacement::Interleaved;
  // An interleaved side is entered by moving the pointer by whole frames: offset 10 with 2
  // channels skips 20 samples. The multiplication is widened first, so a large offset doesn't
  // overflow 32 bits where size_t is wider. These two pointers are used only for an interleaved
  // side; a planar side passes its base pointer and offset.
  Dst* const dstFrame = dst + size_t(dstOffset) * dstChannels;
  Src const* const srcFrame = src + size_t(srcOffset) * srcChannels;
  // The kernel takes the smaller of its two frame counts, so it is enough to apply `frames` to the
  // destination count; the source count is simply what is left after the offset.
  if (dstPlacement == kInterleaved && srcPlacement == kInterleaved)
    return CopyConvertInterleavedAudio(dstFrame, std::min(frames, dstCapacity - dstOffset),
                                       dstChannels, srcFrame, srcCapacity - srcOffset, srcChannels);
  // The kernel limits itself to the rest of the planar source, so only the destination's rest is
  // applied here.
  if (dstPlacement == kInterleaved && srcPlacement == kPlanar)
    return CopyConvertPlanarToInterleavedAudio(dstFrame, std::min(frames, dstCapacity - dstOffset),
                                               dstChannels, src, srcOffset, srcCapacity,
                                               srcChannels);
  // Here it is the other way round: the kernel knows the destination's capacity but not the
  // source's, so the rest of the source has to be applied before the call.
  if (dstPlacement == kPlanar && srcPlacement == kInterleaved)
    return CopyConvertInterleavedToPlanarAudio(dst, dstOffset, dstCapacity, dstChannels, srcFrame,
                                               std::min(frames, srcCapacity - srcOffset),
                                               srcChannels);
  // This kernel receives both capacities and does all the limiting itself, so `frames` goes in
  // unchanged.
  if (dstPlacement == kPlanar && srcPlacement == kPlanar)
    return CopyConvertPlanarAudio(dst, dstOffset, dstCapacity, dstChannels, src, srcOffset,
                                  srcCapacity, srcChannels, frames);
  // Reached only with a placement value that is neither of the two.
  return 0;
}

// ---- Dispatchers: select the untyped side, run the typed kernel; 0 for a
// pair that names no sample type.

template <class Dst>
unsigned int CopyConvertInterleavedAudio(Dst* dst, unsigned int dstFrames, unsigned int dstChannels,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcFrames, unsigned int srcChannels) {
  // The result of 0 is ambiguous for a caller: the sample type may be unknown, or there may have
  // been nothing to copy. This holds for all the dispatchers that follow.
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    // The lambda is compiled once per sample type, with the type carried by the tag. After the
    // cast the bit count and the flag are no longer passed, and the shorter argument list selects
    // the typed kernel rather than this overload again.
    return CopyConvertInterleavedAudio(dst, dstFrames, dstChannels,
                                       static_cast<TagType<decltype(tag)> const*>(src), srcFrames,
                                       srcChannels);
  });
}

template <class Src>
unsigned int CopyConvertInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstFrames, unsigned int dstChannels,
                                         Src const* src, unsigned int srcFrames,
                                         unsigned int srcChannels) {
  // The same step for an untyped destination. Only the pointer's type changes; frame and channel
  // counts don't depend on the sample size and pass through as they are.
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertInterleavedAudio(static_cast<TagType<decltype(tag)>*>(dst), dstFrames,
                                       dstChannels, src, srcFrames, srcChannels);
  });
}

// With both sides untyped the types are resolved in two stages: the destination here, the source
// in the overload that is called. No separate table of type pairs is needed.
unsigned int CopyConvertInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstFrames, unsigned int dstChannels,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcFrames, unsigned int srcChannels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    // Naming Dst explicitly picks the overload with a typed destination and an untyped source. If
    // the source type turns out to be unknown there, its 0 is passed up before any sample is
    // written.
    return CopyConvertInterleavedAudio<Dst>(static_cast<Dst*>(dst), dstFrames, dstChannels, src,
                                            srcBits, srcIsFloat, srcFrames, srcChannels);
  });
}

template <class Dst>
unsigned int CopyConvertPlanarToInterleavedAudio(Dst* dst, unsigned int frames,
                                                 unsigned int dstChannels, void const* src,
                                                 unsigned int srcBits, bool srcIsFloat,
                                                 unsigned int srcOffset, unsigned int srcCapacity,
                                                 unsigned int srcChannels) {
  // srcOffset and srcCapacity count samples of the type being chosen, not bytes, so they can only
  // be applied after the cast, inside the kernel.
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarToInterleavedAudio(dst, frames, dstChannels,
                                               static_cast<TagType<decltype(tag)> const*>(src),
                                               srcOffset, srcCapacity, srcChannels);
  });
}

template <class Src>
unsigned int CopyConvertPlanarToInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int frames, unsigned int dstChannels,
                                                 Src const* src, unsigned int srcOffset,
                                                 unsigned int srcCapacity,
                                                 unsigned int srcChannels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarToInterleavedAudio(static_cast<TagType<decltype(tag)>*>(dst), frames,
                                               dstChannels, src, srcOffset, srcCapacity,
                                               srcChannels);
  });
}

unsigned int CopyConvertPlanarToInterleavedAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int frames, unsigned int dstChannels,
                                                 void const* src, unsigned int srcBits,
                                                 bool srcIsFloat, unsigned int srcOffset,
                                                 unsigned int srcCapacity,
                                                 unsigned int srcChannels) {
  // The destination is resolved first, as in the interleaved form; the inner call still carries
  // srcBits and srcIsFloat for the second stage.
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return CopyConvertPlanarToInterleavedAudio<Dst>(static_cast<Dst*>(dst), frames, dstChannels,
                                                    src, srcBits, srcIsFloat, srcOffset,
                                                    srcCapacity, srcChannels);
  });
}

template <class Dst>
unsigned int CopyConvertPlanarAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, void const* src, unsigned int srcBits,
                                    bool srcIsFloat, unsigned int srcOffset,
                                    unsigned int srcCapacity, unsigned int srcChannels,
                                    unsigned int frames) {
  // Source and destination windows are passed on unchecked; the typed kernel tests the offsets
  // against the capacities.
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarAudio(dst, dstOffset, dstCapacity, dstChannels,
                                  static_cast<TagType<decltype(tag)> const*>(src), srcOffset,
                                  srcCapacity, srcChannels, frames);
  });
}

template <class Src>
unsigned int CopyConvertPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, Src const* src,
                                    unsigned int srcOffset, unsigned int srcCapacity,
                                    unsigned int srcChannels, unsigned int frames) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarAudio(static_cast<TagType<decltype(tag)>*>(dst), dstOffset, dstCapacity,
                                  dstChannels, src, srcOffset, srcCapacity, srcChannels, frames);
  });
}

unsigned int CopyConvertPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                    unsigned int dstOffset, unsigned int dstCapacity,
                                    unsigned int dstChannels, void const* src, unsigned int srcBits,
                                    bool srcIsFloat, unsigned int srcOffset,
                                    unsigned int srcCapacity, unsigned int srcChannels,
                                    unsigned int frames) {
  // Two stages again: the inner overload receives a typed destination together with the source's
  // bit count and flag.
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return CopyConvertPlanarAudio<Dst>(static_cast<Dst*>(dst), dstOffset, dstCapacity, dstChannels,
                                       src, srcBits, srcIsFloat, srcOffset, srcCapacity,
                                       srcChannels, frames);
  });
}

template <class Dst>
unsigned int CopyConvertInterleavedToPlanarAudio(Dst* dst, unsigned int dstOffset,
                                                 unsigned int dstCapacity, unsigned int dstChannels,
                                                 void const* src, unsigned int srcBits,
                                                 bool srcIsFloat, unsigned int frames,
                                                 unsigned int srcChannels) {
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertInterleavedToPlanarAudio(dst, dstOffset, dstCapacity, dstChannels,
                                               static_cast<TagType<decltype(tag)> const*>(src),
                                               frames, srcChannels);
  });
}

template <class Src>
unsigned int CopyConvertInterleavedToPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int dstOffset, unsigned int dstCapacity,
                                                 unsigned int dstChannels, Src const* src,
                                                 unsigned int frames, unsigned int srcChannels) {
  // The destination offset stays a separate argument, since adding it to a void pointer is not
  // possible before the type is known.
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertInterleavedToPlanarAudio(static_cast<TagType<decltype(tag)>*>(dst), dstOffset,
                                               dstCapacity, dstChannels, src, frames, srcChannels);
  });
}

unsigned int CopyConvertInterleavedToPlanarAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                                                 unsigned int dstOffset, unsigned int dstCapacity,
                                                 unsigned int dstChannels, void const* src,
                                                 unsigned int srcBits, bool srcIsFloat,
                                                 unsigned int frames, unsigned int srcChannels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return CopyConvertInterleavedToPlanarAudio<Dst>(static_cast<Dst*>(dst), dstOffset, dstCapacity,
                                                    dstChannels, src, srcBits, srcIsFloat, frames,
                                                    srcChannels);
  });
}

template <class Dst>
unsigned int CopyConvertAudio(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              void const* src, unsigned int srcBits, bool srcIsFloat,
                              unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames) {
  // The layout is not looked at here. The sample type is settled first and the typed
  // CopyConvertAudio then chooses by placement, so layouts and types don't multiply in this code.
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertAudio(dst, dstOffset, dstCapacity, dstChannels, dstPlacement,
                            static_cast<TagType<decltype(tag)> const*>(src), srcOffset, srcCapacity,
                            srcChannels, srcPlacement, frames);
  });
}

template <class Src>
unsigned int CopyConvertAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                              unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              Src const* src, unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertAudio(static_cast<TagType<decltype(tag)>*>(dst), dstOffset, dstCapacity,
                            dstChannels, dstPlacement, src, srcOffset, srcCapacity, srcChannels,
                            srcPlacement, frames);
  });
}

unsigned int CopyConvertAudio(void* dst, unsigned int dstBits, bool dstIsFloat,
                              unsigned int dstOffset, unsigned int dstCapacity,
                              unsigned int dstChannels, AudioChannelPlacement dstPlacement,
                              void const* src, unsigned int srcBits, bool srcIsFloat,
                              unsigned int srcOffset, unsigned int srcCapacity,
                              unsigned int srcChannels, AudioChannelPlacement srcPlacement,
                              unsigned int frames) {
  // The most general entry: types and placements of both sides are run-time values. The order is
  // destination type, source type, then layout pair.
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return CopyConvertAudio<Dst>(static_cast<Dst*>(dst), dstOffset, dstCapacity, dstChannels,
                                 dstPlacement, src, srcBits, srcIsFloat, srcOffset, srcCapacity,
                                 srcChannels, srcPlacement, frames);
  });
}

using U = unsigned int;
using P = AudioChannelPlacement;

// The kernels are templates defined in this source file, so code elsewhere can link only to the
// combinations listed here. A new kernel needs a line for each sample pair here, and its
// half-typed overloads need theirs in the list by single type below; the fully untyped overloads
// are ordinary functions and need none.
#define DSP_INSTANTIATE_PAIR(D, S)                                                   \
  template U CopyConvertInterleavedAudio<D, S>(D*, U, U, S const*, U, U);            \
  template U CopyConvertPlanarToInterleavedAudio<D, S>(D*, U, U, S const*, U, U, U); \
  template U CopyConvertPlanarAudio<D, S>(D*, U, U, U, S const*, U, U, U, U);        \
  template U CopyConvertInterleavedToPlanarAudio<D, S>(D*, U, U, U, S const*, U, U); \
  template U CopyConvertAudio<D, S>(D*, U, U, U, P, S const*, U, U, U, P, U);
DSP_FOR_EACH_SAMPLE_PAIR(DSP_INSTANTIATE_PAIR)
#undef DSP_INSTANTIATE_PAIR

#define DSP_INSTANTIATE_TYPE(T)                                                               \
  template U CopyConvertInterleavedAudio<T>(T*, U, U, void const*, U, bool, U, U);            \
  template U CopyConvertInterleavedAudio<T>(void*, U, bool, U, U, T const*, U, U);            \
  template U CopyConvertPlanarToInterleavedAudio<T>(T*, U, U, void const*, U, bool, U, U, U); \
  template U CopyConvertPlanarToInterleavedAudio<T>(void*, U, bool, U, U, T const*, U, U, U); \
  template U CopyConvertPlanarAudio<T>(T*, U, U, U, void const*, U, bool, U, U, U, U);        \
  template U CopyConvertPlanarAudio<T>(void*, U, bool, U, U, U, T const*, U, U, U, U);        \
  template U CopyConvertInterleavedToPlanarAudio<T>(T*, U, U, U, void const*, U, bool, U, U); \
  template U CopyConvertInterleavedToPlanarAudio<T>(void*, U, bool, U, U, U, T const*, U, U); \
  template U CopyConvertAudio<T>(T*, U, U, U, P, void const*, U, bool, U, U, U, P, U);        \
  template U CopyConvertAudio<T>(void*, U, bool, U, U, U, P, T const*, U, U, U, P, U);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE

}  // namespace dsp
