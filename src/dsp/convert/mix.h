#pragma once
// Combining samples into a float or double destination: weighted addition,
// masked addition, cross-fade, and mixing down to mono. The source may be any
// of the six sample types; its value is the converted one (integers scaled
// to +-1). Arithmetic is in double precision (products not fused) except for
// the mean mix, which works in the destination's precision; nothing is
// clamped. Only the cross-fade throws: std::exception for a pair it cannot
// serve, before writing anything. The other dispatchers return false (writing
// nothing) for a destination other than float or double or a source pair
// that names no sample type.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call (the cross-fade's
// exception for a pair it cannot serve allocates).

#include <type_traits>

#include "dsp/convert/sample_types.h"

namespace dsp {

template <class T>
concept MixDestination = std::is_same_v<T, float> || std::is_same_v<T, double>;

// dst[i] = dst[i] x dstGain + src[i] x srcGain over frames x channels
// interleaved samples. A double source into a float destination is rounded
// to float first.
template <MixDestination Dst, class Src>
void ConvertAddInterleavedChannels(Dst* dst, Src const* src, unsigned int frames,
                                   unsigned int channels, double dstGain, double srcGain);
template <MixDestination Dst>
bool ConvertAddInterleavedChannels(Dst* dst, void const* src, unsigned int srcBits, bool srcIsFloat,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain);
template <class Src>
bool ConvertAddInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain);
bool ConvertAddInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                   void const* src, unsigned int srcBits, bool srcIsFloat,
                                   unsigned int frames, unsigned int channels, double dstGain,
                                   double srcGain);

// The same into the channels `mask` selects of `channels` interleaved
// channels (1 to 32); each source frame holds only the selected channels, in
// ascending order. Other channels keep their samples.
template <MixDestination Dst, class Src>
void ConvertAddInterleavedChannelsByMask(Dst* dst, Src const* src, unsigned int frames,
                                         unsigned int channels, unsigned int mask, double dstGain,
                                         double srcGain);
template <MixDestination Dst>
bool ConvertAddInterleavedChannelsByMask(Dst* dst, void const* src, unsigned int srcBits,
                                         bool srcIsFloat, unsigned int frames,
                                         unsigned int channels, unsigned int mask, double dstGain,
                                         double srcGain);
template <class Src>
bool ConvertAddInterleavedChannelsByMask(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         Src const* src, unsigned int frames, unsigned int channels,
                                         unsigned int mask, double dstGain, double srcGain);
bool ConvertAddInterleavedChannelsByMask(void* dst, unsigned int dstBits, bool dstIsFloat,
                                         void const* src, unsigned int srcBits, bool srcIsFloat,
                                         unsigned int frames, unsigned int channels,
                                         unsigned int mask, double dstGain, double srcGain);

// Cross-fade from the destination's content to the source: frame k gets
// w = weight - k x step; while w > 0 (NaN counts as above) every sample
// becomes dst x w + src x (1 - w); from the first frame with w <= 0 on the
// destination takes the converted source. Returns the weight for the next
// frame: 0 once the fade has ended, else weight - step x frames (which may be
// 0 or below), so a fade can continue across buffers.
template <MixDestination Dst, class Src>
double XFadeInterleavedChannels(Dst* dst, Src const* src, unsigned int frames,
                                unsigned int channels, double weight, double step);
template <MixDestination Dst>
double XFadeInterleavedChannels(Dst* dst, void const* src, unsigned int srcBits, bool srcIsFloat,
                                unsigned int frames, unsigned int channels, double weight,
                                double step);
template <class Src>
double XFadeInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                                unsigned int frames, unsigned int channels, double weight,
                                double step);
double XFadeInterleavedChannels(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                                unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                                unsigned int channels, double weight, double step);

// Interleaved frames to mono, the mean: dst[f] = (S / channels) x the sum of
// the frame's raw values, in the destination's precision, summed in channel
// order (S: 2^-(N-1) for an N-bit integer source, 1 for a floating one). One
// channel is a plain conversion.
template <MixDestination Dst, class Src>
void MixConvertSamples(Dst* dst, Src const* src, unsigned int frames, unsigned int channels);
template <MixDestination Dst>
bool MixConvertSamples(Dst* dst, void const* src, unsigned int frames, unsigned int channels,
                       unsigned int srcBits, bool srcIsFloat);
template <class Src>
bool MixConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                       unsigned int frames, unsigned int channels);
bool MixConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                       unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                       unsigned int channels);

// Separate channel buffers to mono, the sum (not divided by the count):
// dst[f] = srcs[0][f], then + srcs[c][f] for c from channels - 1 down to 1,
// added in the destination's precision. `srcs` holds `channels` valid buffers.
template <MixDestination Dst, class Src>
void ConvertMixScatteredChannels(Dst* dst, Src const* const* srcs, unsigned int frames,
                                 unsigned int channels);
template <MixDestination Dst>
bool ConvertMixScatteredChannels(Dst* dst, void const* const* srcs, unsigned int frames,
                                 unsigned int channels, unsigned int srcBits, bool srcIsFloat);
template <class Src>
bool ConvertMixScatteredChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                 Src const* const* srcs, unsigned int frames,
                                 unsigned int channels);
bool ConvertMixScatteredChannels(void* dst, unsigned int dstBits, bool dstIsFloat,
                                 void const* const* srcs, unsigned int srcBits, bool srcIsFloat,
                                 unsigned int frames, unsigned int channels);

}  // namespace dsp
