#pragma once
// A plain model of the copy families, written from their index formulas and
// independent of the library's loops: it walks every destination sample the
// rules name, one at a time. Single samples are converted with the typed
// one-sample conversion, which the golden test checks against the reference.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp/convert/channel_mask.h"
#include "dsp/convert/sample_convert.h"
#include "dsp_test_support.h"
#include "family_calls.h"
#include "mix_calls.h"

namespace dsp::test {

using Bytes = std::vector<unsigned char>;

inline void ConvertOne(const TypeInfo& d, unsigned char* dst, const TypeInfo& s,
                       const unsigned char* src) {
  CopyConvertSamples(dst, d.bits, d.isFloat, src, s.bits, s.isFloat, 1, 1);
}

inline bool IsU8(const TypeInfo& t) { return t.bits == 8 && !t.isFloat; }

// The zero level: 128 for unsigned 8-bit samples, all bits zero otherwise.
inline void SilenceOne(const TypeInfo& t, unsigned char* dst) {
  std::memset(dst, IsU8(t) ? 0x80 : 0, t.size);
}

inline std::size_t SampleIndex(const Window& w, std::size_t channel, std::size_t frame) {
  return w.placement == AudioChannelPlacement::Planar ? channel * w.capacity + w.offset + frame
                                                      : (w.offset + frame) * w.channels + channel;
}

// The placement-dispatching copy; every layout and channel-count family is
// this copy with particular windows.
inline unsigned ModelCopyAudio(const TypeInfo& d, unsigned char* dst, const Window& dw,
                               const TypeInfo& s, const unsigned char* src, const Window& sw,
                               unsigned frames) {
  auto valid = [](AudioChannelPlacement p) {
    return p == AudioChannelPlacement::Planar || p == AudioChannelPlacement::Interleaved;
  };
  if (!valid(dw.placement) || !valid(sw.placement)) return 0;
  if (dw.offset >= dw.capacity || sw.offset >= sw.capacity || dw.channels == 0 || sw.channels == 0)
    return 0;
  const unsigned n = std::min({frames, dw.capacity - dw.offset, sw.capacity - sw.offset});
  for (unsigned f = 0; f < n; ++f) {
    for (unsigned c = 0; c < dw.channels; ++c) {
      unsigned char* out = dst + SampleIndex(dw, c, f) * d.size;
      if (c < sw.channels)
        ConvertOne(d, out, s, src + SampleIndex(sw, c, f) * s.size);
      else
        SilenceOne(d, out);
    }
  }
  return n;
}

// The masked copies: n selected channels between the masked side
// (`channels` wide) and the dense side (n wide).
inline void ModelMaskedCopy(MaskedFamily family, const TypeInfo& d, unsigned char* dst,
                            const TypeInfo& s, const unsigned char* src, unsigned frames,
                            unsigned channels, unsigned mask) {
  if (channels == 0 || frames == 0 || mask == 0) return;
  if (channels == 1) {
    if (mask & 1)
      for (unsigned f = 0; f < frames; ++f) ConvertOne(d, dst + f * d.size, s, src + f * s.size);
    return;
  }
  if (channels > 32) return;
  std::vector<unsigned> selected;
  for (unsigned c = 0; c < channels; ++c)
    if (mask & (1u << c)) selected.push_back(c);
  const unsigned n = unsigned(selected.size());
  const bool insert = IsInsert(family);
  const unsigned dstWidth = insert ? channels : n;
  const unsigned srcWidth = insert ? n : channels;
  for (unsigned j = 0; j < n; ++j) {
    const unsigned dc = insert ? selected[j] : j;
    const unsigned sc = insert ? j : selected[j];
    for (unsigned f = 0; f < frames; ++f) {
      const std::size_t di =
          DstPlanar(family) ? std::size_t(dc) * frames + f : std::size_t(f) * dstWidth + dc;
      const std::size_t si =
          SrcPlanar(family) ? std::size_t(sc) * frames + f : std::size_t(f) * srcWidth + sc;
      ConvertOne(d, dst + di * d.size, s, src + si * s.size);
    }
  }
}

// Masked zero fill: a full mask (one channel with bit 0, or every low bit of
// 1 to 32 channels) clears everything, otherwise channels below 32 by bit.
inline void ModelZeroMasked(bool planar, const TypeInfo& t, unsigned char* buf, unsigned frames,
                            unsigned channels, unsigned mask) {
  if (frames == 0 || channels == 0 || mask == 0) return;
  const bool all = (channels == 1 && (mask & 1)) || isChannelMaskFull(channels, mask);
  for (unsigned c = 0; c < channels; ++c) {
    if (!all && (c >= 32 || !(mask & (1u << c)))) continue;
    for (unsigned f = 0; f < frames; ++f)
      SilenceOne(
          t, buf + (planar ? std::size_t(c) * frames + f : std::size_t(f) * channels + c) * t.size);
  }
}

inline void ModelZeroWindow(bool planar, const TypeInfo& t, unsigned char* buf, unsigned offset,
                            unsigned frames, unsigned capacity, unsigned channels) {
  if (offset >= capacity) return;
  const unsigned n = std::min(frames, capacity - offset);
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned f = offset; f < offset + n; ++f)
      SilenceOne(t, buf + (planar ? std::size_t(c) * capacity + f : std::size_t(f) * channels + c) *
                              t.size);
}

}  // namespace dsp::test

namespace dsp::test {

// Gather: channel buffers -> the one buffer (plain: all channels with
// offsets, null entries skipped; masked: dense buffers into the selected
// channels, no offsets).
inline void ModelGather(ChannelFamily family, const TypeInfo& d, unsigned char* one,
                        unsigned dstOffset, const TypeInfo& s,
                        const std::vector<const unsigned char*>& bufs, unsigned srcOffset,
                        unsigned frames, unsigned channels, unsigned mask) {
  const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
  const bool masked =
      family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
  if (frames == 0 || channels == 0 || (masked && channels > 32)) return;
  std::vector<std::pair<unsigned, unsigned>> pairs;  // (buffer, channel)
  for (unsigned c = 0, j = 0; c < channels; ++c)
    if (!masked)
      pairs.push_back({c, c});
    else if (c < 32 && (mask >> c & 1))
      pairs.push_back({j++, c});
  if (masked) dstOffset = srcOffset = 0;
  for (auto [j, c] : pairs) {
    if (!bufs[j]) continue;
    for (unsigned k = 0; k < frames; ++k) {
      const std::size_t i = planar ? dstOffset + std::size_t(c) * frames + k
                                   : (std::size_t(dstOffset) + k) * channels + c;
      ConvertOne(d, one + i * d.size, s, bufs[j] + (std::size_t(srcOffset) + k) * s.size);
    }
  }
}

inline void ModelScatter(ChannelFamily family, const TypeInfo& d,
                         const std::vector<unsigned char*>& bufs, unsigned dstOffset,
                         const TypeInfo& s, const unsigned char* one, unsigned srcOffset,
                         unsigned frames, unsigned channels, unsigned mask) {
  const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
  const bool masked =
      family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
  if (frames == 0 || channels == 0 || (masked && channels > 32)) return;
  if (masked) dstOffset = srcOffset = 0;
  for (unsigned c = 0, j = 0; c < channels; ++c) {
    unsigned b = c;
    if (masked) {
      if (c >= 32 || !(mask >> c & 1)) continue;
      b = j++;
    }
    if (!bufs[b]) continue;
    for (unsigned k = 0; k < frames; ++k) {
      const std::size_t i = planar ? srcOffset + std::size_t(c) * frames + k
                                   : (std::size_t(srcOffset) + k) * channels + c;
      ConvertOne(d, bufs[b] + (std::size_t(dstOffset) + k) * d.size, s, one + i * s.size);
    }
  }
}

}  // namespace dsp::test
