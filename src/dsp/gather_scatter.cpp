/*
 * Converts and copies audio samples between an array of per-channel pointers and one contiguous
 * block, interleaved or planar, in both directions. Each public name exists as a fully typed
 * kernel and as dispatchers, which turn a bit count and a float flag into a sample type and then
 * call the same templates in the anonymous namespace. Those templates check arguments, do the
 * offset arithmetic and hand runs of samples to the layout kernels. Masked forms pair a compact
 * pointer array, indexed by selected channel, with a block laid out for all the channels. Nothing
 * is kept between calls, and the explicit instantiations at the end fix which types other
 * translation units can link to.
 */
#include "dsp/gather_scatter.h"

#include <algorithm>
#include <cstddef>

#include "dsp/channel_mask.h"
#include "dsp/internal/layout_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

namespace {

// Calls f(c, j) for every channel c below `channels` (at most 32) whose mask
// bit is set, j counting the selected channels from 0.
template <class F>
void ForEachSelected(size_t channels, unsigned int mask, F&& f) {
  // Shifting 1u by 32 or more is undefined, so the loop must stop at bit 31. The callers here have
  // already passed MaskSelectsAny, which refuses more than 32 channels, so the cap matters only to
  // a caller that skips that check.
  const size_t last = std::min<size_t>(channels, 32);
  // Only a selected channel advances j. With 6 channels and mask 0b101001 the calls are f(0, 0),
  // f(3, 1) and f(5, 2); with 4 channels and the same mask, bit 5 is out of range and the calls
  // end at f(3, 1).
  for (size_t c = 0, j = 0; c < last; ++c)
    if (mask & (1u << c)) f(c, j++);
}

// Masked forms handle 1 to 32 channels and need at least one selected.
bool MaskSelectsAny(unsigned int frames, unsigned int channels, unsigned int mask) {
  // More than 32 channels makes the masked forms do nothing at all, instead of handling the first
  // 32. The count is taken against `channels`, so mask bits above the channel count are not meant
  // to make a call worthwhile.
  return frames != 0 && channels != 0 && channels <= 32 && MaskToNumChannels(channels, mask) != 0;
}

// Element pointers of a channel array are read with their own type and
// converted one by one, so a `void const* const*` array from an untyped
// caller is never read as an array of typed pointers.
template <class T, class Array>
T const* InChannel(Array array, size_t c) {
  // For a typed array the cast changes nothing; for an array of void pointers it restores the
  // element type chosen by the dispatcher. A typed array of some other sample type fails to
  // compile here. A null entry stays null, which the callers test for.
  return static_cast<T const*>(array[c]);
}
// Output twin of InChannel. The pointer array itself may be const, but its entries must point to
// writable memory, since static_cast cannot remove const from what they point to.
template <class T, class Array>
T* OutChannel(Array array, size_t c) {
  return static_cast<T*>(array[c]);
}

// ---- Gather.

template <class Dst, class Src, class Array>
void GatherToInterleave(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels) {
  // Here `src` is the pointer array; null entries within it are dealt with per channel further
  // down. The destination offset counts frames, not samples: offset 100 with 2 channels starts at
  // sample 200. It is widened to size_t before the multiplication so that the product does not
  // wrap at the width of unsigned int.
  if (!dst || !src || frames == 0 || channels == 0) return;
  detail::ChannelsToFrames<Dst, Src>(
      dst + size_t(dstOffset) * channels, channels,
      [&](size_t c) -> Src const* {
        // The kernel asks for channel pointers through this lambda, so it needs to know neither
        // the array's element type nor the offset.
        auto in = InChannel<Src>(src, c);
        // A channel buffer holds one sample per frame, so the offset is added without a channel
        // factor. The null test has to come first: adding an offset to null would yield a pointer
        // that no longer looks null, and the kernel could not tell that the channel is absent.
        return in ? in + srcOffset : nullptr;
      },
      frames, channels);
}

// Planes are packed back to back, each exactly `frames` long, and dstOffset shifts the whole group
// once. With frames 4 and dstOffset 2, channel 0 fills samples 2 to 5 and channel 1 starts at 2 +
// 1 * 4 = 6. The destination therefore needs room for dstOffset + channels * frames samples.
template <class Dst, class Src, class Array>
void GatherToPlanar(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                    unsigned int frames, unsigned int channels) {
  // Unlike the masked forms, this one sets no upper limit on the channel count, because no mask
  // bit has to be tested.
  if (!dst || !src || frames == 0 || channels == 0) return;
  // A null entry is skipped and its plane in dst keeps its old contents; later planes do not move
  // up, as the position depends on c alone. The size_t counter also makes c * frames a size_t
  // product.
  for (size_t c = 0; c < channels; ++c)
    if (auto in = InChannel<Src>(src, c))
      detail::ConvertRunFast(dst + dstOffset + c * frames, in + srcOffset, frames);
}

// Inserts a compact set of channels into an interleaved block that has `channels` samples per
// frame. The source array needs one entry per selected channel, not one per channel of the block,
// and samples of unselected channels in dst are left as they were.
template <class Dst, class Src, class Array>
void GatherToInterleaveIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                           unsigned int mask) {
  // This check must precede the full-mask test below, so that test only ever sees 1 to 32
  // channels.
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  // With every channel selected, j equals c throughout, so the compact array is also the full one
  // and the plain gather can process the whole block with zero offsets.
  if (isChannelMaskFull(channels, mask))
    return GatherToInterleave<Dst, Src>(dst, 0, src, 0, frames, channels);
  // c picks the position inside the destination frame, while j picks the source pointer. Swapping
  // them would go unnoticed as long as the selected channels are the lowest ones, where both are
  // equal.
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    // Writes start at sample c and step by a whole frame, while the source is read contiguously.
    // With 4 channels and mask 0b1010, src[0] goes to samples 1, 5, 9 and src[1] to samples 3, 7,
    // 11. A null entry leaves its samples alone but still uses up its j.
    if (auto in = InChannel<Src>(src, j)) detail::ConvertStrided(dst + c, channels, in, 1, frames);
  });
}

// Planar counterpart of the insert above: selected channels overwrite their own planes and the
// other planes stay untouched. A full mask needs no shortcut, because this loop then does the same
// per-channel runs as GatherToPlanar with zero offsets.
template <class Dst, class Src, class Array>
void GatherToPlanarIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                       unsigned int mask) {
  // An empty selection returns here with dst unchanged; nothing is cleared.
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  // The destination plane is found by the channel's number in the block, the source by its rank
  // among the selected channels.
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    // Planes of unselected channels still take up room. With frames 256 and mask 0b100, src[0] is
    // written from sample 512 on.
    if (auto in = InChannel<Src>(src, j)) detail::ConvertRunFast(dst + c * frames, in, frames);
  });
}

// ---- Scatter.

template <class Dst, class Src, class Array>
void ScatterInterleaved(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels) {
  // Mirror of GatherToInterleave: the interleaved side is now the source, so srcOffset counts
  // whole frames and is multiplied by the channel count, while dstOffset counts samples within
  // each channel buffer.
  if (!dst || !src || frames == 0 || channels == 0) return;
  // The source stride and the number of channels to deliver are separate arguments of the kernel;
  // both are `channels` here because all channels of the frame are wanted.
  detail::FramesToChannels<Dst, Src>(
      [&](size_t c) -> Dst* {
        // The entry is cast on its own to Dst, so the same lambda serves typed arrays and arrays
        // of void pointers.
        auto out = OutChannel<Dst>(dst, c);
        // Null must survive as null, so the offset is added only to a real buffer.
        return out ? out + dstOffset : nullptr;
      },
      src + size_t(srcOffset) * channels, channels, frames, channels);
}

// Reads planes packed with a stride of `frames`, the layout GatherToPlanar writes. With frames 4
// and srcOffset 2, channel 1 is read from sample 6 and lands at dstOffset in its own buffer.
template <class Dst, class Src, class Array>
void ScatterPlanar(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                   unsigned int frames, unsigned int channels) {
  // A null entry inside dst is not an error and does not end the call; only a null array does.
  if (!dst || !src || frames == 0 || channels == 0) return;
  // A caller can pass null for a channel it does not want. That plane is passed over, and the
  // following channels are still read from their own places.
  for (size_t c = 0; c < channels; ++c)
    if (auto out = OutChannel<Dst>(dst, c))
      detail::ConvertRunFast(out + dstOffset, src + srcOffset + c * frames, frames);
}

// Extracts the selected channels of an interleaved block into a compact pointer array. The array
// needs as many entries as there are selected channels; entry 0 receives the lowest selected one.
template <class Dst, class Src, class Array>
void ScatterInterleavedSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                           unsigned int mask) {
  // When nothing is selected, the output buffers are left as they were, not filled with silence.
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  // A full mask takes this path too, one strided pass over the block per channel, unlike the
  // interleaved insert, which switches to the plain gather.
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    // The strides are reversed compared with the insert: output is contiguous, input steps by a
    // whole frame. With 4 channels and mask 0b1010, dst[0] receives samples 1, 5, 9 and dst[1]
    // samples 3, 7, 11.
    if (auto out = OutChannel<Dst>(dst, j))
      detail::ConvertStrided(out, 1, src + c, channels, frames);
  });
}

// Takes whole planes out of a block that holds planes for all `channels`, selected or not. There
// are no offset parameters, so a caller that starts later must advance the pointers itself.
template <class Dst, class Src, class Array>
void ScatterPlanarSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                      unsigned int mask) {
  // `frames` is both the run length and the plane stride, so it has to match the block's real
  // plane length even when only one channel is selected.
  if (!dst || !src || !MaskSelectsAny(frames, channels, mask)) return;
  // Channels are visited in ascending order, so the order of dst entries follows the bit order of
  // the mask.
  ForEachSelected(channels, mask, [&](size_t c, size_t j) {
    // With frames 256 and mask 0b110, dst[0] is read from sample 256 and dst[1] from sample 512.
    // Plane 0 is stepped over because the source position uses c, not j.
    if (auto out = OutChannel<Dst>(dst, j)) detail::ConvertRunFast(out, src + c * frames, frames);
  });
}

}  // namespace

// ---- Typed kernels.

template <class Dst, class Src>
void ConvertGatherChannelsToInterleave(Dst* dst, unsigned int dstOffset, Src const* const* src,
                                       unsigned int srcOffset, unsigned int frames,
                                       unsigned int channels) {
  // Array is deduced as the typed pointer array, so the per-element casts have no effect. The
  // typed kernels return nothing: a refused call, for instance with null pointers or zero frames,
  // looks the same to the caller as a completed one.
  GatherToInterleave<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
template <class Dst, class Src>
void ConvertGatherChannelsToPlanar(Dst* dst, unsigned int dstOffset, Src const* const* src,
                                   unsigned int srcOffset, unsigned int frames,
                                   unsigned int channels) {
  // Both sample types are given explicitly because the implementation cannot deduce Src from its
  // generic array parameter.
  GatherToPlanar<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
template <class Dst, class Src>
void ConvertGatherChannelsToInterleaveIns(Dst* dst, Src const* const* src, unsigned int frames,
                                          unsigned int channels, unsigned int mask) {
  // There is no offset pair in the masked forms; both sides start at the pointers given.
  GatherToInterleaveIns<Dst, Src>(dst, src, frames, channels, mask);
}
template <class Dst, class Src>
void ConvertGatherChannelsToPlanarIns(Dst* dst, Src const* const* src, unsigned int frames,
                                      unsigned int channels, unsigned int mask) {
  GatherToPlanarIns<Dst, Src>(dst, src, frames, channels, mask);
}
template <class Dst, class Src>
void ConvertScatterInterleavedChannels(Dst* const* dst, unsigned int dstOffset, Src const* src,
                                       unsigned int srcOffset, unsigned int frames,
                                       unsigned int channels) {
  // In the scatter direction Dst cannot be deduced from the generic array, so it is the argument
  // that has to be spelled out here.
  ScatterInterleaved<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
template <class Dst, class Src>
void ConvertScatterPlanarChannels(Dst* const* dst, unsigned int dstOffset, Src const* src,
                                  unsigned int srcOffset, unsigned int frames,
                                  unsigned int channels) {
  ScatterPlanar<Dst, Src>(dst, dstOffset, src, srcOffset, frames, channels);
}
template <class Dst, class Src>
void ConvertScatterInterleavedChannelsSel(Dst* const* dst, Src const* src, unsigned int frames,
                                          unsigned int channels, unsigned int mask) {
  // `channels` describes the interleaved source frame, not the length of dst, which follows from
  // the mask.
  ScatterInterleavedSel<Dst, Src>(dst, src, frames, channels, mask);
}
template <class Dst, class Src>
void ConvertScatterPlanarChannelsSel(Dst* const* dst, Src const* src, unsigned int frames,
                                     unsigned int channels, unsigned int mask) {
  ScatterPlanarSel<Dst, Src>(dst, src, frames, channels, mask);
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
// Each expansion defines three overloads: typed dst, typed src, and neither. The last resolves dst
// first and passes the typed pointer to the first overload, which resolves src; the scatter macros
// resolve src first and go through their second overload. The lambdas return true once the kernel
// returns, so true means the types were resolved, not that samples were written: zero frames also
// gives true. Masked dispatchers take frames and channels before srcBits when only src is untyped,
// but after it when both are.
DSP_DEFINE_GATHER_DISPATCH(ConvertGatherChannelsToInterleave, GatherToInterleave)
DSP_DEFINE_GATHER_DISPATCH(ConvertGatherChannelsToPlanar, GatherToPlanar)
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
DSP_DEFINE_GATHER_INS_DISPATCH(ConvertGatherChannelsToInterleaveIns, GatherToInterleaveIns)
DSP_DEFINE_GATHER_INS_DISPATCH(ConvertGatherChannelsToPlanarIns, GatherToPlanarIns)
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
DSP_DEFINE_SCATTER_DISPATCH(ConvertScatterInterleavedChannels, ScatterInterleaved)
DSP_DEFINE_SCATTER_DISPATCH(ConvertScatterPlanarChannels, ScatterPlanar)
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
DSP_DEFINE_SCATTER_SEL_DISPATCH(ConvertScatterInterleavedChannelsSel, ScatterInterleavedSel)
DSP_DEFINE_SCATTER_SEL_DISPATCH(ConvertScatterPlanarChannelsSel, ScatterPlanarSel)
#undef DSP_DEFINE_SCATTER_SEL_DISPATCH

using U = unsigned int;

// The kernel templates are defined in this source file, so other translation units can link only
// to the combinations instantiated explicitly. A new typed kernel needs a line here, and its
// parameter list must match the definition exactly.
#define DSP_INSTANTIATE_PAIR(D, S)                                                        \
  template void ConvertGatherChannelsToInterleave<D, S>(D*, U, S const* const*, U, U, U); \
  template void ConvertGatherChannelsToPlanar<D, S>(D*, U, S const* const*, U, U, U);     \
  template void ConvertGatherChannelsToInterleaveIns<D, S>(D*, S const* const*, U, U, U); \
  template void ConvertGatherChannelsToPlanarIns<D, S>(D*, S const* const*, U, U, U);     \
  template void ConvertScatterInterleavedChannels<D, S>(D* const*, U, S const*, U, U, U); \
  template void ConvertScatterPlanarChannels<D, S>(D* const*, U, S const*, U, U, U);      \
  template void ConvertScatterInterleavedChannelsSel<D, S>(D* const*, S const*, U, U, U); \
  template void ConvertScatterPlanarChannelsSel<D, S>(D* const*, S const*, U, U, U);
// The pair list covers the kernels with two typed sides. Overloads with one typed side are
// instantiated per single type below, where T stands for Dst in one line and for Src in the next;
// the parameter list decides which template is meant. The fully untyped overloads are ordinary
// functions and need no entry.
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
