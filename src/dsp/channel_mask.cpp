/*
 * Copies and converts the channels chosen by a bit mask between interleaved and planar buffers.
 * Selection packs the chosen channels of a wide source together; insertion spreads a packed source
 * over the chosen channels of a wide destination and leaves the others untouched. The public
 * functions are generated by one macro and end in MaskedCopy, which handles the trivial cases,
 * hands a full mask to the whole-buffer kernels and leaves the rest to CopySelectedChannels. The
 * untyped forms first turn a bit count and a float flag into a sample type.
 */
#include "dsp/channel_mask.h"

#include <algorithm>
#include <cstddef>

#include "dsp/internal/layout_kernels.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;
using std::size_t;

// Counts the mask bits that name existing channels. topBit receives the highest such bit as a
// value, not as an index: 4 channels with mask binary 11010 keep 1010, which gives a count of 2
// and a topBit of 8. With no bit left, or a channel count outside 1 to 32, both are 0.
unsigned int MaskToNumChannels(unsigned int channels, unsigned int mask, unsigned int* topBit) {
  if (topBit) *topBit = 0;
  if (channels == 0 || channels > 32) return 0;
  // At 32 channels the mask is used whole, since shifting a 32-bit value by 32 is undefined.
  if (channels < 32) mask &= (1u << channels) - 1u;
  unsigned int count = 0;
  unsigned int last = 0;
  while (mask != 0) {
    // Isolates the lowest set bit, which the next line clears. The loop thus climbs through the
    // mask, and the last bit it sees is the highest.
    last = mask & (0u - mask);
    mask &= mask - 1u;
    ++count;
  }
  if (topBit) *topBit = last;
  return count;
}

// Bits above the channel count don't matter: 2 channels with mask binary 111 are full.
bool isChannelMaskFull(unsigned int channels, unsigned int mask) {
  if (channels == 0 || channels > 32) return false;
  const unsigned int low = channels == 32 ? ~0u : (1u << channels) - 1u;
  return (mask & low) == low;
}

namespace {

// Where the samples of one side lie: channel c of frame f at
// c * channelStride + f * frameStep.
struct Side {
  size_t channelStride;
  size_t frameStep;
};

// One sample lies between neighbouring channels and a whole frame between neighbouring frames; the
// planar side below is the reverse.
Side InterleavedSide(size_t channels) { return {1, channels}; }
Side PlanarSide(size_t frames) { return {frames, 1}; }

// Copies the n selected channels; Insert picks which side is the masked one.
template <bool Insert, class D, class S>
void CopySelectedChannels(D* dst, Side d, S const* src, Side s, size_t frames, size_t channels,
                          unsigned int mask, size_t n) {
  // When both sides advance one sample per frame, each channel is one contiguous run and a single
  // tile covers all frames. Otherwise the frames are taken in tiles, so that all channels of one
  // stretch are done before moving on and the same interleaved memory is not walked end to end
  // once per channel.
  const bool runs = d.frameStep == 1 && s.frameStep == 1;
  const size_t tile = runs ? frames : detail::kTileFrames;
  for (size_t k0 = 0; k0 < frames; k0 += tile) {
    const size_t count = std::min(tile, frames - k0);
    unsigned int bit = 1;
    // c counts channels of the wide side and j those of the packed side, which advances only on a
    // selected channel. The loop ends as soon as n channels are done.
    for (size_t c = 0, j = 0; c < channels && j < n; ++c, bit <<= 1) {
      if ((mask & bit) == 0) continue;
      // With 3 channels and mask binary 101, selection copies source channels 0 and 2 to 0 and 1,
      // while insertion copies source channels 0 and 1 to 0 and 2 and never writes destination
      // channel 1.
      const size_t dc = Insert ? c : j;
      const size_t sc = Insert ? j : c;
      D* out = dst + dc * d.channelStride + k0 * d.frameStep;
      S const* in = src + sc * s.channelStride + k0 * s.frameStep;
      if (runs)
        detail::ConvertRunFast(out, in, count);
      else
        detail::ConvertStrided(out, d.frameStep, in, s.frameStep, count);
      ++j;
    }
  }
}

enum class Layout { Interleaved, Planar };

// The steps every masked copy starts with; returns n, or 0 when nothing is
// to be written (after doing the one-channel copy itself).
template <class D, class S>
unsigned int MaskedCopyPrelude(D* dst, S const* src, unsigned int frames, unsigned int channels,
                               unsigned int mask) {
  if (channels == 0 || frames == 0 || mask == 0) return 0;
  // A single channel looks the same in both layouts, so one straight run serves all the families.
  // Returning 0 afterwards keeps the caller from copying it again.
  if (channels == 1) {
    if (mask & 1u) detail::ConvertRunFast(dst, src, frames);
    return 0;
  }
  // More than 32 channels also end here with 0, so nothing is written for them.
  return MaskToNumChannels(channels, mask);
}

// Here `channels` is the channel count of the masked side; the other side holds just the n
// selected ones.
template <Layout DstLayout, Layout SrcLayout, bool Insert, class D, class S>
void MaskedCopy(D* dst, S const* src, unsigned int frames, unsigned int channels,
                unsigned int mask) {
  const unsigned int n = MaskedCopyPrelude(dst, src, frames, channels, mask);
  if (n == 0) return;
  if (n == channels) {
    // Every channel selected: both sides have the same channel count.
    if constexpr (DstLayout == SrcLayout)
      return detail::ConvertRunFast(dst, src, size_t(frames) * channels);
    else if constexpr (DstLayout == Layout::Planar)
      return detail::Deinterleave(dst, frames, src, channels, frames, channels);
    else
      return detail::Interleave(dst, channels, src, frames, frames, channels);
  }
  // The widths matter for an interleaved side, where they are the distance between frames:
  // selecting 2 of 6 channels reads frames of 6 samples and writes frames of 2. A planar side has
  // its channels exactly `frames` samples apart.
  const size_t dstWidth = Insert ? channels : n;
  const size_t srcWidth = Insert ? n : channels;
  const Side d = DstLayout == Layout::Interleaved ? InterleavedSide(dstWidth) : PlanarSide(frames);
  const Side s = SrcLayout == Layout::Interleaved ? InterleavedSide(srcWidth) : PlanarSide(frames);
  CopySelectedChannels<Insert>(dst, d, src, s, frames, channels, mask, n);
}

constexpr auto kI = Layout::Interleaved;
constexpr auto kP = Layout::Planar;

}  // namespace

// Defines the four call forms of one family on top of MaskedCopy.
#define DSP_DEFINE_MASKED_COPY_FAMILY(Name, DstLayout, SrcLayout, Insert)                          \
  template <class Dst, class Src>                                                                  \
  void Name(Dst* dst, Src const* src, unsigned int frames, unsigned int channels,                  \
            unsigned int mask) {                                                                   \
    MaskedCopy<DstLayout, SrcLayout, Insert>(dst, src, frames, channels, mask);                    \
  }                                                                                                \
  template <class Dst>                                                                             \
  bool Name(Dst* dst, void const* src, unsigned int frames, unsigned int channels,                 \
            unsigned int mask, unsigned int srcBits, bool srcIsFloat) {                            \
    return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {                      \
      Name(dst, static_cast<TagType<decltype(tag)> const*>(src), frames, channels, mask);          \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  template <class Src>                                                                             \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src, unsigned int frames, \
            unsigned int channels, unsigned int mask) {                                            \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      Name(static_cast<TagType<decltype(tag)>*>(dst), src, frames, channels, mask);                \
      return true;                                                                                 \
    });                                                                                            \
  }                                                                                                \
  bool Name(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,                     \
            unsigned int frames, unsigned int channels, unsigned int mask, unsigned int srcBits,   \
            bool srcIsFloat) {                                                                     \
    return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {                      \
      using Dst = TagType<decltype(tag)>;                                                          \
      return Name<Dst>(static_cast<Dst*>(dst), src, frames, channels, mask, srcBits, srcIsFloat);  \
    });                                                                                            \
  }

// The arguments are the destination layout, then the source layout, then whether to insert, so the
// destination comes first even where the name mentions the source first. The forms with an untyped
// side return true once the types are known, also when an empty mask left nothing to copy.
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsSelByMask, kI, kI, false)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsInsByMask, kI, kI, true)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarSelByMask, kP, kI, false)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarInsByMask, kP, kI, true)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedSelByMask, kI, kP, false)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedInsByMask, kI, kP, true)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsSelByMask, kP, kP, false)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsInsByMask, kP, kP, true)
#undef DSP_DEFINE_MASKED_COPY_FAMILY

using U = unsigned int;

// The templates are defined in this source file, so callers elsewhere can link only to the type
// combinations instantiated here. The form with both sides untyped is an ordinary function and
// needs no entry.
#define DSP_INSTANTIATE_FAMILY_PAIR(Name, D, S) template void Name<D, S>(D*, S const*, U, U, U);
#define DSP_INSTANTIATE_PAIR(D, S)                                                   \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertInterleavedChannelsSelByMask, D, S)         \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertInterleavedChannelsInsByMask, D, S)         \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertInterleavedChannelsToPlanarSelByMask, D, S) \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertInterleavedChannelsToPlanarInsByMask, D, S) \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertPlanarChannelsToInterleavedSelByMask, D, S) \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertPlanarChannelsToInterleavedInsByMask, D, S) \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertPlanarChannelsSelByMask, D, S)              \
  DSP_INSTANTIATE_FAMILY_PAIR(CopyConvertPlanarChannelsInsByMask, D, S)
DSP_FOR_EACH_SAMPLE_PAIR(DSP_INSTANTIATE_PAIR)
#undef DSP_INSTANTIATE_PAIR
#undef DSP_INSTANTIATE_FAMILY_PAIR

#define DSP_INSTANTIATE_FAMILY_TYPE(Name, T)                \
  template bool Name<T>(T*, void const*, U, U, U, U, bool); \
  template bool Name<T>(void*, U, bool, T const*, U, U, U);
#define DSP_INSTANTIATE_TYPE(T)                                                   \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertInterleavedChannelsSelByMask, T)         \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertInterleavedChannelsInsByMask, T)         \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertInterleavedChannelsToPlanarSelByMask, T) \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertInterleavedChannelsToPlanarInsByMask, T) \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertPlanarChannelsToInterleavedSelByMask, T) \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertPlanarChannelsToInterleavedInsByMask, T) \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertPlanarChannelsSelByMask, T)              \
  DSP_INSTANTIATE_FAMILY_TYPE(CopyConvertPlanarChannelsInsByMask, T)
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE
#undef DSP_INSTANTIATE_FAMILY_TYPE

}  // namespace dsp
