/*
 * Implements converting copies between one block of samples and a table of pointers, in both
 * directions, where each side's sample type is either known at compile time or given as a (bits,
 * isFloat) pair. The typed templates forward straight to the kernels in `detail`; the dispatchers
 * first turn a run-time pair into a type and then call the same kernels. When both sides are
 * untyped, one is resolved first and a half-typed overload resolves the other, so a kernel starts
 * only once both types are known. The templates are defined in this source file, so the explicit
 * instantiations at its end are what callers elsewhere link against.
 */
#include "dsp/convert/gather_scatter.h"

#include "dsp/internal/gather_scatter_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;

// ---- Typed kernels.

template <class Dst, class Src>
void ConvertGatherChannelsToInterleave(Dst* dst, unsigned int dstOffset, Src const* const* src,
                                       unsigned int srcOffset, unsigned int frames,
                                       unsigned int channels) {
  // The sample types are spelled out instead of deduced, as in the dispatchers, which hand the
  // same kernel a table of void pointers that says nothing about the element type.
  detail::GatherToInterleave<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
// Both const levels protect the caller: neither the samples nor the pointers in the `src` table
// can be changed through this parameter, so one table can serve several calls.
template <class Dst, class Src>
void ConvertGatherChannelsToPlanar(Dst* dst, unsigned int dstOffset, Src const* const* src,
                                   unsigned int srcOffset, unsigned int frames,
                                   unsigned int channels) {
  // The layout is not part of the types. An interleaved and a planar destination are both a plain
  // Dst*, so calling this function in place of ConvertGatherChannelsToInterleave compiles and only
  // the resulting sample order differs.
  detail::GatherToPlanar<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
// The masked forms take no offsets. To start inside the buffers, a caller has to advance `dst` and
// supply a table whose pointers are already advanced.
template <class Dst, class Src>
void ConvertGatherChannelsToInterleaveIns(Dst* dst, Src const* const* src, unsigned int frames,
                                          unsigned int channels, unsigned int mask) {
  // The mask is passed on as given, without a comparison against `channels`; bits at or above the
  // channel count reach the kernel as the caller set them.
  detail::GatherToInterleaveIns<Dst, Src>(dst, src, frames, channels, mask);
}
// Has the same parameter list as ConvertGatherChannelsToInterleaveIns, and one dispatch macro
// generates the run-time forms of both. A change to one signature therefore has to be made to the
// other, to the macro and to the instantiation lists.
template <class Dst, class Src>
void ConvertGatherChannelsToPlanarIns(Dst* dst, Src const* const* src, unsigned int frames,
                                      unsigned int channels, unsigned int mask) {
  // Here the mask follows `channels` directly. In the destination-typed dispatcher the source pair
  // stands between them, as in (dst, src, frames, channels, 16, false, mask), while the fully
  // untyped one has that pair right after `src`.
  detail::GatherToPlanarIns<Dst, Src>(dst, src, frames, channels, mask);
}
// In the scatter direction the destination is the table. Dst* const* fixes the pointers in it but
// leaves the samples behind them writable, and the source is a single block.
template <class Dst, class Src>
void ConvertScatterInterleavedChannels(Dst* const* dst, unsigned int dstOffset, Src const* src,
                                       unsigned int srcOffset, unsigned int frames,
                                       unsigned int channels) {
  // Each offset follows its own buffer, dstOffset second and srcOffset fourth. They share the type
  // unsigned int with `frames` and `channels`, so exchanged arguments compile without an error.
  detail::ScatterInterleaved<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
// Returns nothing, so a caller cannot learn from it whether samples were written. The bool of the
// dispatchers does not tell either: true means that the sample types were recognised and the
// kernel was called.
template <class Dst, class Src>
void ConvertScatterPlanarChannels(Dst* const* dst, unsigned int dstOffset, Src const* src,
                                  unsigned int srcOffset, unsigned int frames,
                                  unsigned int channels) {
  // Equal types take the same route: with Dst and Src both float the call still goes to the
  // kernel, as there is no plain-copy branch at this level.
  detail::ScatterPlanar<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
// The overloads of this name differ in length: five arguments here, seven when one side carries a
// (bits, isFloat) pair, nine when both do. The two forms with seven are told apart by where the
// pair stands: after the destination pointer, or between `channels` and `mask`.
template <class Dst, class Src>
void ConvertScatterInterleavedChannelsSel(Dst* const* dst, Src const* src, unsigned int frames,
                                          unsigned int channels, unsigned int mask) {
  // There is no early return for 0 frames, 0 channels or an empty mask in these wrappers; such
  // values are passed on and their handling belongs to the kernel.
  detail::ScatterInterleavedSel<Dst, Src>(dst, src, frames, channels, mask);
}
template <class Dst, class Src>
void ConvertScatterPlanarChannelsSel(Dst* const* dst, Src const* src, unsigned int frames,
                                     unsigned int channels, unsigned int mask) {
  // The dispatchers below call the kernels directly and bypass these typed wrappers. A check or
  // conversion added to a wrapper would therefore not apply to calls with an untyped side; it has
  // to go into the kernel to cover both.
  detail::ScatterPlanarSel<Dst, Src>(dst, src, frames, channels, mask);
}

// ---- Dispatchers: the untyped side's type is selected once per call.

#define DSP_DEFINE_GATHER_DISPATCH(Name, Impl)                                                     \
  template <class Dst>                                                                             \
  bool Name(Dst* dst, unsigned int dstOffset, void const* const* src, unsigned int srcBits,        \
            bool srcIsFloat, unsigned int srcOffset, unsigned int frames, unsigned int channels) { \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                      \
      Impl<Dst, TagType<decltype(tag)>>(dst, dstOffset, src, srcOffset, frames, channels);         \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  template <class Src>                                                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,              \
            Src const* const* src, unsigned int srcOffset, unsigned int frames,                    \
            unsigned int channels) {                                                               \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      using Dst = TagType<decltype(tag)>;                                                          \
      Impl<Dst, Src>(static_cast<Dst*>(dst), dstOffset, src, srcOffset, frames, channels);         \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,              \
            void const* const* src, unsigned int srcBits, bool srcIsFloat, unsigned int srcOffset, \
            unsigned int frames, unsigned int channels) {                                          \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      using Dst = TagType<decltype(tag)>;                                                          \
      return Name<Dst>(static_cast<Dst*>(dst), dstOffset, src, srcBits, srcIsFloat, srcOffset,     \
                       frames, channels);                                                          \
    });                                                                                            \
  }
// A half-typed form resolves its one untyped side and runs the kernel. The fully untyped form
// resolves the block side first, the destination when gathering and the source when scattering,
// because a void pointer to one block can be cast to the type found. A table of void pointers
// cannot be cast to a table of typed ones, so it is passed on as it came and the kernel learns the
// element type from its template argument. For destination (32, true) and source (16, false), the
// outer step here binds Dst to float and the inner one binds the source type to short.
DSP_DEFINE_GATHER_DISPATCH(ConvertGatherChannelsToInterleave, detail::GatherToInterleave)
DSP_DEFINE_GATHER_DISPATCH(ConvertGatherChannelsToPlanar, detail::GatherToPlanar)
#undef DSP_DEFINE_GATHER_DISPATCH

#define DSP_DEFINE_GATHER_INS_DISPATCH(Name, Impl)                                                \
  template <class Dst>                                                                            \
  bool Name(Dst* dst, void const* const* src, unsigned int frames, unsigned int channels,         \
            unsigned int srcBits, bool srcIsFloat, unsigned int mask) {                           \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                     \
      Impl<Dst, TagType<decltype(tag)>>(dst, src, frames, channels, mask);                        \
      return true;                                                                                \
    });                                                                                           \
  }                                                                                               \
  template <class Src>                                                                            \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* const* src,              \
            unsigned int frames, unsigned int channels, unsigned int mask) {                      \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                     \
      using Dst = TagType<decltype(tag)>;                                                         \
      Impl<Dst, Src>(static_cast<Dst*>(dst), src, frames, channels, mask);                        \
      return true;                                                                                \
    });                                                                                           \
  }                                                                                               \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, void const* const* src,             \
            unsigned int srcBits, bool srcIsFloat, unsigned int frames, unsigned int channels,    \
            unsigned int mask) {                                                                  \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                     \
      using Dst = TagType<decltype(tag)>;                                                         \
      return Name<Dst>(static_cast<Dst*>(dst), src, frames, channels, srcBits, srcIsFloat, mask); \
    });                                                                                           \
  }
DSP_DEFINE_GATHER_INS_DISPATCH(ConvertGatherChannelsToInterleaveIns, detail::GatherToInterleaveIns)
DSP_DEFINE_GATHER_INS_DISPATCH(ConvertGatherChannelsToPlanarIns, detail::GatherToPlanarIns)
#undef DSP_DEFINE_GATHER_INS_DISPATCH

#define DSP_DEFINE_SCATTER_DISPATCH(Name, Impl)                                                    \
  template <class Dst>                                                                             \
  bool Name(Dst* const* dst, unsigned int dstOffset, void const* src, unsigned int srcBits,        \
            bool srcIsFloat, unsigned int srcOffset, unsigned int frames, unsigned int channels) { \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                      \
      using Src = TagType<decltype(tag)>;                                                          \
      Impl<Dst, Src>(dst, dstOffset, static_cast<Src const*>(src), srcOffset, frames, channels);   \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  template <class Src>                                                                             \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,       \
            Src const* src, unsigned int srcOffset, unsigned int frames, unsigned int channels) {  \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      Impl<TagType<decltype(tag)>, Src>(dst, dstOffset, src, srcOffset, frames, channels);         \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, unsigned int dstOffset,       \
            void const* src, unsigned int srcBits, bool srcIsFloat, unsigned int srcOffset,        \
            unsigned int frames, unsigned int channels) {                                          \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                      \
      using Src = TagType<decltype(tag)>;                                                          \
      return Name<Src>(dst, dstBits, dstIsFloat, dstOffset, static_cast<Src const*>(src),          \
                       srcOffset, frames, channels);                                               \
    });                                                                                            \
  }
DSP_DEFINE_SCATTER_DISPATCH(ConvertScatterInterleavedChannels, detail::ScatterInterleaved)
DSP_DEFINE_SCATTER_DISPATCH(ConvertScatterPlanarChannels, detail::ScatterPlanar)
#undef DSP_DEFINE_SCATTER_DISPATCH

#define DSP_DEFINE_SCATTER_SEL_DISPATCH(Name, Impl)                                              \
  template <class Dst>                                                                           \
  bool Name(Dst* const* dst, void const* src, unsigned int frames, unsigned int channels,        \
            unsigned int srcBits, bool srcIsFloat, unsigned int mask) {                          \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                    \
      using Src = TagType<decltype(tag)>;                                                        \
      Impl<Dst, Src>(dst, static_cast<Src const*>(src), frames, channels, mask);                 \
      return true;                                                                               \
    });                                                                                          \
  }                                                                                              \
  template <class Src>                                                                           \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,             \
            unsigned int frames, unsigned int channels, unsigned int mask) {                     \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                    \
      Impl<TagType<decltype(tag)>, Src>(dst, src, frames, channels, mask);                       \
      return true;                                                                               \
    });                                                                                          \
  }                                                                                              \
  bool Name(void* const* dst, unsigned int dstBits, bool dstIsFloat, void const* src,            \
            unsigned int srcBits, bool srcIsFloat, unsigned int frames, unsigned int channels,   \
            unsigned int mask) {                                                                 \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                    \
      using Src = TagType<decltype(tag)>;                                                        \
      return Name<Src>(dst, dstBits, dstIsFloat, static_cast<Src const*>(src), frames, channels, \
                       mask);                                                                    \
    });                                                                                          \
  }
DSP_DEFINE_SCATTER_SEL_DISPATCH(ConvertScatterInterleavedChannelsSel, detail::ScatterInterleavedSel)
DSP_DEFINE_SCATTER_SEL_DISPATCH(ConvertScatterPlanarChannelsSel, detail::ScatterPlanarSel)
#undef DSP_DEFINE_SCATTER_SEL_DISPATCH

using U = unsigned int;

// Emits the eight typed copies for one destination and source pair. With D float and S short, the
// first line gives ConvertGatherChannelsToInterleave<float, short>(float*, U, short const* const*,
// U, U, U). The parameter lists repeat those of the templates above, so a changed signature has to
// be changed here too, or the line matches no template and does not compile. A function left out
// still compiles here, but a call from another source file then fails to link.
#define DSP_INSTANTIATE_PAIR(D, S)                                                        \
  template void ConvertGatherChannelsToInterleave<D, S>(D*, U, S const* const*, U, U, U); \
  template void ConvertGatherChannelsToPlanar<D, S>(D*, U, S const* const*, U, U, U);     \
  template void ConvertGatherChannelsToInterleaveIns<D, S>(D*, S const* const*, U, U, U); \
  template void ConvertGatherChannelsToPlanarIns<D, S>(D*, S const* const*, U, U, U);     \
  template void ConvertScatterInterleavedChannels<D, S>(D* const*, U, S const*, U, U, U); \
  template void ConvertScatterPlanarChannels<D, S>(D* const*, U, S const*, U, U, U);      \
  template void ConvertScatterInterleavedChannelsSel<D, S>(D* const*, S const*, U, U, U); \
  template void ConvertScatterPlanarChannelsSel<D, S>(D* const*, S const*, U, U, U);
// The pair list serves the functions with both types fixed. The per-type list after it serves the
// half-typed dispatchers, which need one instantiation per known type because the other side is
// chosen at run time. The fully untyped overloads are ordinary functions and need none. A new
// sample type has to be covered by both lists before all call forms link.
DSP_FOR_EACH_SAMPLE_PAIR(DSP_INSTANTIATE_PAIR)
#undef DSP_INSTANTIATE_PAIR

#define DSP_INSTANTIATE_TYPE(T)                                                                    \
  template bool ConvertGatherChannelsToInterleave<T>(T*, U, void const* const*, U, bool, U, U, U); \
  template bool ConvertGatherChannelsToInterleave<T>(void*, U, bool, U, T const* const*, U, U, U); \
  template bool ConvertGatherChannelsToPlanar<T>(T*, U, void const* const*, U, bool, U, U, U);     \
  template bool ConvertGatherChannelsToPlanar<T>(void*, U, bool, U, T const* const*, U, U, U);     \
  template bool ConvertGatherChannelsToInterleaveIns<T>(T*, void const* const*, U, U, U, bool, U); \
  template bool ConvertGatherChannelsToInterleaveIns<T>(void*, U, bool, T const* const*, U, U, U); \
  template bool ConvertGatherChannelsToPlanarIns<T>(T*, void const* const*, U, U, U, bool, U);     \
  template bool ConvertGatherChannelsToPlanarIns<T>(void*, U, bool, T const* const*, U, U, U);     \
  template bool ConvertScatterInterleavedChannels<T>(T* const*, U, void const*, U, bool, U, U, U); \
  template bool ConvertScatterInterleavedChannels<T>(void* const*, U, bool, U, T const*, U, U, U); \
  template bool ConvertScatterPlanarChannels<T>(T* const*, U, void const*, U, bool, U, U, U);      \
  template bool ConvertScatterPlanarChannels<T>(void* const*, U, bool, U, T const*, U, U, U);      \
  template bool ConvertScatterInterleavedChannelsSel<T>(T* const*, void const*, U, U, U, bool, U); \
  template bool ConvertScatterInterleavedChannelsSel<T>(void* const*, U, bool, T const*, U, U, U); \
  template bool ConvertScatterPlanarChannelsSel<T>(T* const*, void const*, U, U, U, bool, U);      \
  template bool ConvertScatterPlanarChannelsSel<T>(void* const*, U, bool, T const*, U, U, U);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE

}  // namespace dsp
