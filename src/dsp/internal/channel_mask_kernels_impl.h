#pragma once
// Internal to the dsp library: the typed masked copies of channel_mask.h.
// Only the instance files (src/dsp/instances/channel_mask_*.cpp, one per
// destination type) include this header, so that no one file compiles them
// all; channel_mask.cpp holds the dispatchers, which call what those files
// compile.

#include <algorithm>
#include <cstddef>

#include "dsp/convert/channel_mask.h"
#include "dsp/internal/layout_kernels.h"

namespace dsp {
namespace detail {

using std::size_t;

// Where the samples of one side lie: channel c of frame f at
// c * channelStride + f * frameStep.
struct Side {
  size_t channelStride;
  size_t frameStep;
};

inline Side InterleavedSide(size_t channels) { return {1, channels}; }
inline Side PlanarSide(size_t frames) { return {frames, 1}; }

// Copies the n selected channels; Insert picks which side is the masked one.
template <bool Insert, class D, class S>
void CopySelectedChannels(D* dst, Side d, S const* src, Side s, size_t frames, size_t channels,
                          unsigned int mask, size_t n) {
  const bool runs = d.frameStep == 1 && s.frameStep == 1;
  const size_t tile = runs ? frames : kTileFrames;
  for (size_t k0 = 0; k0 < frames; k0 += tile) {
    const size_t count = std::min(tile, frames - k0);
    unsigned int bit = 1;
    for (size_t c = 0, j = 0; c < channels && j < n; ++c, bit <<= 1) {
      if ((mask & bit) == 0) continue;
      const size_t dc = Insert ? c : j;
      const size_t sc = Insert ? j : c;
      D* out = dst + dc * d.channelStride + k0 * d.frameStep;
      S const* in = src + sc * s.channelStride + k0 * s.frameStep;
      if (runs)
        ConvertRunFast(out, in, count);
      else
        ConvertStrided(out, d.frameStep, in, s.frameStep, count);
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
  if (channels == 1) {
    if (mask & 1u) ConvertRunFast(dst, src, frames);
    return 0;
  }
  return MaskToNumChannels(channels, mask);
}

template <Layout DstLayout, Layout SrcLayout, bool Insert, class D, class S>
void MaskedCopy(D* dst, S const* src, unsigned int frames, unsigned int channels,
                unsigned int mask) {
  const unsigned int n = MaskedCopyPrelude(dst, src, frames, channels, mask);
  if (n == 0) return;
  if (n == channels) {
    // Every channel selected: both sides have the same channel count.
    if constexpr (DstLayout == SrcLayout)
      return ConvertRunFast(dst, src, size_t(frames) * channels);
    else if constexpr (DstLayout == Layout::Planar)
      return Deinterleave(dst, frames, src, channels, frames, channels);
    else
      return Interleave(dst, channels, src, frames, frames, channels);
  }
  const size_t dstWidth = Insert ? channels : n;
  const size_t srcWidth = Insert ? n : channels;
  const Side d = DstLayout == Layout::Interleaved ? InterleavedSide(dstWidth) : PlanarSide(frames);
  const Side s = SrcLayout == Layout::Interleaved ? InterleavedSide(srcWidth) : PlanarSide(frames);
  CopySelectedChannels<Insert>(dst, d, src, s, frames, channels, mask, n);
}

constexpr auto kI = Layout::Interleaved;
constexpr auto kP = Layout::Planar;

}  // namespace detail

#define DSP_DEFINE_TYPED_MASKED_COPY(Name, DstLayout, SrcLayout, Insert)                         \
  template <class Dst, class Src>                                                                \
  void Name(Dst* dst, Src const* src, unsigned int frames, unsigned int channels,                \
            unsigned int mask) {                                                                 \
    detail::MaskedCopy<detail::DstLayout, detail::SrcLayout, Insert>(dst, src, frames, channels, \
                                                                     mask);                      \
  }
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertInterleavedChannelsSelByMask, kI, kI, false)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertInterleavedChannelsInsByMask, kI, kI, true)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertInterleavedChannelsToPlanarSelByMask, kP, kI, false)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertInterleavedChannelsToPlanarInsByMask, kP, kI, true)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertPlanarChannelsToInterleavedSelByMask, kI, kP, false)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertPlanarChannelsToInterleavedInsByMask, kI, kP, true)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertPlanarChannelsSelByMask, kP, kP, false)
DSP_DEFINE_TYPED_MASKED_COPY(CopyConvertPlanarChannelsInsByMask, kP, kP, true)
#undef DSP_DEFINE_TYPED_MASKED_COPY

}  // namespace dsp

// The masked copies of one destination type D from every source type.
#define DSP_CHANNEL_MASK_PAIR(D, S)                                                           \
  template void CopyConvertInterleavedChannelsSelByMask<D, S>(D*, S const*, U, U, U);         \
  template void CopyConvertInterleavedChannelsInsByMask<D, S>(D*, S const*, U, U, U);         \
  template void CopyConvertInterleavedChannelsToPlanarSelByMask<D, S>(D*, S const*, U, U, U); \
  template void CopyConvertInterleavedChannelsToPlanarInsByMask<D, S>(D*, S const*, U, U, U); \
  template void CopyConvertPlanarChannelsToInterleavedSelByMask<D, S>(D*, S const*, U, U, U); \
  template void CopyConvertPlanarChannelsToInterleavedInsByMask<D, S>(D*, S const*, U, U, U); \
  template void CopyConvertPlanarChannelsSelByMask<D, S>(D*, S const*, U, U, U);              \
  template void CopyConvertPlanarChannelsInsByMask<D, S>(D*, S const*, U, U, U);

#define DSP_CHANNEL_MASK_INSTANCES(D)          \
  namespace dsp {                              \
  using U = unsigned int;                      \
  DSP_PAIRS_WITH_DST(DSP_CHANNEL_MASK_PAIR, D) \
  }
