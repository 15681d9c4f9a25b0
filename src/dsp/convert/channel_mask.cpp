/*
 * Counts and tests the channel bits of a mask, and turns sample formats known only at run time
 * into typed calls of the masked copies. When both sides are void pointers, the destination format
 * is resolved first and the call goes to the form with a typed destination, which resolves the
 * source and calls the fully typed copy. A successful dispatch returns true, and false is handed
 * to WithSampleType as the fallback result. The functions share no state, so no order of calls is
 * needed.
 */
#include "dsp/convert/channel_mask.h"

#include "dsp/internal/type_dispatch.h"

namespace dsp {

using detail::TagType;

// Returns how many of the low `channels` mask bits are set, and through the optional topBit the
// highest of them as a bit value, not an index. With channels = 4 and mask = 0x1D, bit 4 is
// dropped, leaving 0xD: the result is 3 and topBit receives 8.
unsigned int MaskToNumChannels(unsigned int channels, unsigned int mask, unsigned int* topBit) {
  // Cleared before the range check so that the early return also leaves a defined value.
  if (topBit) *topBit = 0;
  if (channels == 0 || channels > 32) return 0;
  // Shifting a 32-bit value by 32 is undefined, so at 32 channels the mask is used whole.
  if (channels < 32) mask &= (1u << channels) - 1u;
  unsigned int count = 0;
  unsigned int last = 0;
  while (mask != 0) {
    // Unsigned negation wraps, so this isolates the lowest set bit, and the next line clears it.
    // The loop runs once per set bit in rising order, so last ends as the highest: 0xD gives 1, 4,
    // 8.
    last = mask & (0u - mask);
    mask &= mask - 1u;
    ++count;
  }
  if (topBit) *topBit = last;
  return count;
}

// Bits above the channel count are ignored: for 2 channels, 0x7 is full and 0x5 is not. Zero
// channels count as not full.
bool isChannelMaskFull(unsigned int channels, unsigned int mask) {
  if (channels == 0 || channels > 32) return false;
  const unsigned int low = channels == 32 ? ~0u : (1u << channels) - 1u;
  return (mask & low) == low;
}

// Defines the three dispatching call forms of one family; the typed form is
// compiled per destination type in src/dsp/instances/.
#define DSP_DEFINE_MASKED_COPY_FAMILY(Name)                                                        \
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

DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsSelByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsInsByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarSelByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertInterleavedChannelsToPlanarInsByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedSelByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsToInterleavedInsByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsSelByMask)
DSP_DEFINE_MASKED_COPY_FAMILY(CopyConvertPlanarChannelsInsByMask)
#undef DSP_DEFINE_MASKED_COPY_FAMILY

using U = unsigned int;

// The template bodies are in this source file, so other translation units link against these
// explicit instantiations. T serves once as destination and once as source; the form with two void
// pointers is not a template and needs none.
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
// The helper macros are expanded here, so they can be undefined only afterwards.
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE_TYPE)
#undef DSP_INSTANTIATE_TYPE
#undef DSP_INSTANTIATE_FAMILY_TYPE

}  // namespace dsp
