/*
 * Moves audio between interleaved and planar layouts while converting the sample type, either for
 * whole buffers or for a clipped window of a planar block. The typed templates do the work: they
 * reject empty requests, clip the frame count where a capacity is given, then pass the samples to
 * a run, interleave or deinterleave kernel. The overloads taking void pointers turn a (bits,
 * isFloat) pair into a static type and call the typed form; with both sides untyped, the
 * destination is resolved first and the source in a second step. No state is kept between calls.
 * The explicit instantiations at the end make the templates available to other translation units.
 */
#include "dsp/convert/layout_convert.h"

#include <algorithm>

#include "dsp/internal/layout_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

// ---- Whole buffers.

template <class Dst, class Src>
void CopyConvertInterleavedToPlanar(Dst* dst, Src const* src, unsigned int frames,
                                    unsigned int channels) {
  // Leaves both buffers untouched. The void return gives the caller no sign of it, and the
  // dispatchers still report true.
  if (frames == 0 || channels == 0) return;
  // With one channel, k x 1 + 0 and 0 x stride + k are the same index, so both layouts coincide
  // and one straight run does the job.
  if (channels == 1) return detail::ConvertRunFast(dst, src, frames);
  // `frames` is passed twice in different roles: first as the distance between planes, then as the
  // number of frames to move. They are equal here because the planes are packed; the window form
  // below passes the capacity and the clipped count instead.
  detail::Deinterleave(dst, frames, src, channels, frames, channels);
}

// Mirror of the function above: the planar stride now belongs to the source and the channel count
// is the step between destination frames. With 3 frames of 2 channels, source sample 4 (channel 1,
// frame 1) lands at destination index 1 x 2 + 1 = 3.
template <class Dst, class Src>
void CopyConvertPlanarToInterleaved(Dst* dst, Src const* src, unsigned int frames,
                                    unsigned int channels) {
  if (frames == 0 || channels == 0) return;
  if (channels == 1) return detail::ConvertRunFast(dst, src, frames);
  detail::Interleave(dst, channels, src, frames, frames, channels);
}

// The three dispatchers of a whole-buffer family (both have one argument list).
#define DSP_DEFINE_WHOLE_LAYOUT_DISPATCH(Name)                                                     \
  template <class Dst>                                                                             \
  bool Name(Dst* dst, void const* src, unsigned int frames, unsigned int channels,                 \
            unsigned int srcBits, bool srcIsFloat) {                                               \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                      \
      Name(dst, static_cast<TagType<decltype(tag)> const*>(src), frames, channels);                \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  template <class Src>                                                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src, unsigned int frames, \
            unsigned int channels) {                                                               \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      Name(static_cast<TagType<decltype(tag)>*>(dst), src, frames, channels);                      \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,                     \
            unsigned int frames, unsigned int channels, unsigned int srcBits, bool srcIsFloat) {   \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      using Dst = TagType<decltype(tag)>;                                                          \
      return Name<Dst>(static_cast<Dst*>(dst), src, frames, channels, srcBits, srcIsFloat);        \
    });                                                                                            \
  }
// In these dispatchers true means that the types were recognised, not that samples moved: zero
// frames with a valid pair also gives true. Casting the void pointer to a typed one makes the
// inner call pick the typed four-argument template, so the dispatch ends there. The source pair
// comes after the counts here, whereas the window families place it directly after the source
// pointer.
DSP_DEFINE_WHOLE_LAYOUT_DISPATCH(CopyConvertInterleavedToPlanar)
DSP_DEFINE_WHOLE_LAYOUT_DISPATCH(CopyConvertPlanarToInterleaved)
#undef DSP_DEFINE_WHOLE_LAYOUT_DISPATCH

// ---- Windows.

template <class Dst, class Src>
unsigned int CopyConvertInterleavedToPlanarWithOffset(Dst* dst, unsigned int dstOffset,
                                                      unsigned int dstCapacity, Src const* src,
                                                      unsigned int frames, unsigned int channels) {
  // The offset test must come before the subtraction below: with offset 5 and capacity 4 the
  // unsigned difference would wrap to 4294967295 and the clipping would have no effect. It also
  // covers a capacity of 0.
  if (frames == 0 || channels == 0 || dstOffset >= dstCapacity) return 0;
  // The room left in each plane limits the request: capacity 512, offset 500 and 64 frames give n
  // = 12.
  const unsigned int n = std::min(frames, dstCapacity - dstOffset);
  // The offset is added once to the start of the block, and the stride of dstCapacity carries it
  // into every plane. With capacity 512 and offset 500, channel 1 starts at 512 + 500 = 1012.
  // Passing n as the stride would put every channel after the first in the wrong place.
  if (channels == 1)
    detail::ConvertRunFast(dst + dstOffset, src, n);
  else
    detail::Deinterleave(dst + dstOffset, dstCapacity, src, channels, n, channels);
  // A caller feeding a longer source in pieces has to advance it by n x channels samples, not by
  // the number of frames requested.
  return n;
}

// Resolves the source type only. Clipping is left to the typed form, so its frame count passes
// through unchanged.
template <class Dst>
unsigned int CopyConvertInterleavedToPlanarWithOffset(Dst* dst, unsigned int dstOffset,
                                                      unsigned int dstCapacity, void const* src,
                                                      unsigned int srcBits, bool srcIsFloat,
                                                      unsigned int frames, unsigned int channels) {
  // The fallback 0u has the same type as the frame count returned by the lambda, so an unknown
  // pair looks the same to the caller as a window with no room.
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertInterleavedToPlanarWithOffset(dst, dstOffset, dstCapacity,
                                                    static_cast<TagType<decltype(tag)> const*>(src),
                                                    frames, channels);
  });
}

// Counterpart for an untyped destination. The offset and capacity count samples of the resolved
// type, not bytes, so they are passed on unscaled and applied after the cast.
template <class Src>
unsigned int CopyConvertInterleavedToPlanarWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int dstOffset,
                                                      unsigned int dstCapacity, Src const* src,
                                                      unsigned int frames, unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertInterleavedToPlanarWithOffset(static_cast<TagType<decltype(tag)>*>(dst),
                                                    dstOffset, dstCapacity, src, frames, channels);
  });
}

// Resolves the two types one after the other, by way of the overload that takes a typed
// destination and an untyped source.
unsigned int CopyConvertInterleavedToPlanarWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int dstOffset,
                                                      unsigned int dstCapacity, void const* src,
                                                      unsigned int srcBits, bool srcIsFloat,
                                                      unsigned int frames, unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    // The explicit <Dst> limits the call to the templates. The source is still void here, so its
    // pair goes along for the second lookup; if that one fails, its 0 comes back through this
    // lambda.
    return CopyConvertInterleavedToPlanarWithOffset<Dst>(
        static_cast<Dst*>(dst), dstOffset, dstCapacity, src, srcBits, srcIsFloat, frames, channels);
  });
}

// Reads a window of every plane and packs it from the first destination frame on. Only the source
// has a capacity to clip against, so the destination must have room for the n x channels samples
// written.
template <class Dst, class Src>
unsigned int CopyConvertPlanarToInterleavedWithOffset(Dst* dst, unsigned int frames, Src const* src,
                                                      unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels) {
  // Guards the unsigned subtraction on the next line, which would wrap for an offset beyond the
  // capacity.
  if (channels == 0 || frames == 0 || srcOffset >= srcCapacity) return 0;
  // Capacity 480, offset 470 and 32 frames give n = 10. The other 22 frames requested are not
  // filled in, so the caller must use the returned count.
  const unsigned int n = std::min(frames, srcCapacity - srcOffset);
  // A single plane is already in interleaved order, so only the source offset matters and the
  // stride plays no part.
  if (channels == 1)
    detail::ConvertRunFast(dst, src + srcOffset, n);
  else
    detail::Interleave(dst, channels, src + srcOffset, srcCapacity, n, channels);
  return n;
}

// Resolves the source type; srcOffset stays in samples and is applied by the typed form once the
// pointer has its real type.
template <class Dst>
unsigned int CopyConvertPlanarToInterleavedWithOffset(Dst* dst, unsigned int frames,
                                                      void const* src, unsigned int srcBits,
                                                      bool srcIsFloat, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels) {
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarToInterleavedWithOffset(dst, frames,
                                                    static_cast<TagType<decltype(tag)> const*>(src),
                                                    srcOffset, srcCapacity, channels);
  });
}

template <class Src>
unsigned int CopyConvertPlanarToInterleavedWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int frames,
                                                      Src const* src, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarToInterleavedWithOffset(static_cast<TagType<decltype(tag)>*>(dst),
                                                    frames, src, srcOffset, srcCapacity, channels);
  });
}

// Both pairs must name a sample type before anything is written, since the kernels are reached
// only after the second lookup.
unsigned int CopyConvertPlanarToInterleavedWithOffset(void* dst, unsigned int dstBits,
                                                      bool dstIsFloat, unsigned int frames,
                                                      void const* src, unsigned int srcBits,
                                                      bool srcIsFloat, unsigned int srcOffset,
                                                      unsigned int srcCapacity,
                                                      unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    return CopyConvertPlanarToInterleavedWithOffset<Dst>(
        static_cast<Dst*>(dst), frames, src, srcBits, srcIsFloat, srcOffset, srcCapacity, channels);
  });
}

// Copies plane by plane between two blocks that may differ in capacity, so each side steps by its
// own stride. The channel count is shared: both blocks must hold at least `channels` planes.
template <class Dst, class Src>
unsigned int CopyConvertPlanarWithOffset(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                         Src const* src, unsigned int srcOffset,
                                         unsigned int srcCapacity, unsigned int channels,
                                         unsigned int frames) {
  // Both offsets are tested so that neither subtraction below can wrap. Past this point each side
  // has room for at least one frame.
  if (channels == 0 || dstOffset >= dstCapacity || srcOffset >= srcCapacity) return 0;
  // The tightest of three limits wins: 256 frames, 512 - 400 = 112 free in the destination and 480
  // - 384 = 96 left in the source give n = 96.
  const unsigned int n = std::min({frames, dstCapacity - dstOffset, srcCapacity - srcOffset});
  // Both rooms are at least 1 here, so only a request for zero frames can lead to this return.
  if (n == 0) return 0;
  // When the window spans the full planes on both sides, the planes follow each other without gaps
  // and the block can be converted as one run. All four conditions are needed: with a larger
  // capacity on either side, a single run would take samples outside the window for part of a
  // channel.
  if (dstOffset == 0 && srcOffset == 0 && n == dstCapacity && n == srcCapacity) {
    // The cast widens the product before multiplying, so it is not computed in 32 bits where
    // size_t is wider. For 512 frames of 2 channels the run is 1024 samples.
    detail::ConvertRunFast(dst, src, size_t(n) * channels);
  } else {
    // A size_t counter makes c x capacity a size_t product as well, so the start of a late plane
    // in a large block is not cut to the width of unsigned int.
    for (size_t c = 0; c < channels; ++c)
      detail::ConvertRunFast(dst + c * dstCapacity + dstOffset, src + c * srcCapacity + srcOffset,
                             n);
  }
  return n;
}

template <class Dst>
unsigned int CopyConvertPlanarWithOffset(Dst* dst, unsigned int dstOffset, unsigned int dstCapacity,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcOffset, unsigned int srcCapacity,
                                         unsigned int channels, unsigned int frames) {
  return detail::WithSampleType(srcBits, srcIsFloat, 0u, [&](auto tag) {
    // `channels` and `frames` are both unsigned int, so swapping them would compile without
    // complaint; keep the order of the typed form.
    return CopyConvertPlanarWithOffset(dst, dstOffset, dstCapacity,
                                       static_cast<TagType<decltype(tag)> const*>(src), srcOffset,
                                       srcCapacity, channels, frames);
  });
}

template <class Src>
unsigned int CopyConvertPlanarWithOffset(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstOffset, unsigned int dstCapacity,
                                         Src const* src, unsigned int srcOffset,
                                         unsigned int srcCapacity, unsigned int channels,
                                         unsigned int frames) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    return CopyConvertPlanarWithOffset(static_cast<TagType<decltype(tag)>*>(dst), dstOffset,
                                       dstCapacity, src, srcOffset, srcCapacity, channels, frames);
  });
}

unsigned int CopyConvertPlanarWithOffset(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         unsigned int dstOffset, unsigned int dstCapacity,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int srcOffset, unsigned int srcCapacity,
                                         unsigned int channels, unsigned int frames) {
  return detail::WithSampleType(dstBits, dstIsFloat, 0u, [&](auto tag) {
    using Dst = TagType<decltype(tag)>;
    // Destination known, source still untyped: the remaining source pair is resolved by the
    // overload above, which then calls the typed copy.
    return CopyConvertPlanarWithOffset<Dst>(static_cast<Dst*>(dst), dstOffset, dstCapacity, src,
                                            srcBits, srcIsFloat, srcOffset, srcCapacity, channels,
                                            frames);
  });
}

using U = unsigned int;

// The template bodies are visible only in this source file, so other files can link only against
// the combinations instantiated here. A new typed function template needs a line in this list, and
// its one-side-typed dispatchers need lines in the per-type list below. The fully untyped
// overloads are ordinary functions and need no entry.
#define DSP_INSTANTIATE_PAIR(D, S)                                                     \
  template void CopyConvertInterleavedToPlanar<D, S>(D*, S const*, U, U);              \
  template void CopyConvertPlanarToInterleaved<D, S>(D*, S const*, U, U);              \
  template U CopyConvertInterleavedToPlanarWithOffset<D, S>(D*, U, U, S const*, U, U); \
  template U CopyConvertPlanarToInterleavedWithOffset<D, S>(D*, U, S const*, U, U, U); \
  template U CopyConvertPlanarWithOffset<D, S>(D*, U, U, S const*, U, U, U, U);
// Covers the forms with two static types, one set for each destination and source pair; the second
// list needs just one type per entry because the other side is void.
DSP_FOR_EACH_SAMPLE_PAIR(DSP_INSTANTIATE_PAIR)
#undef DSP_INSTANTIATE_PAIR

#define DSP_INSTANTIATE_TYPE(T)                                                                 \
  template bool CopyConvertInterleavedToPlanar<T>(T*, void const*, U, U, U, bool);              \
  template bool CopyConvertInterleavedToPlanar<T>(void*, U, bool, T const*, U, U);              \
  template bool CopyConvertPlanarToInterleaved<T>(T*, void const*, U, U, U, bool);              \
  template bool CopyConvertPlanarToInterleaved<T>(void*, U, bool, T const*, U, U);              \
  template U CopyConvertInterleavedToPlanarWithOffset<T>(T*, U, U, void const*, U, bool, U, U); \
  template U CopyConvertInterleavedToPlanarWithOffset<T>(void*, U, bool, U, U, T const*, U, U); \
  template U CopyConvertPlanarToInterleavedWithOffset<T>(T*, U, void const*, U, bool, U, U, U); \
  template U CopyConvertPlanarToInterleavedWithOffset<T>(void*, U, bool, U, T const*, U, U, U); \
  template U CopyConvertPlanarWithOffset<T>(T*, U, U, void const*, U, bool, U, U, U, U);        \
  template U CopyConvertPlanarWithOffset<T>(void*, U, bool, U, U, T const*, U, U, U, U);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE

}  // namespace dsp
