/*
 * Converts a run of samples from one type to another, handing the work to detail::ConvertRunFast.
 * A macro defines one plain function per type pair, and the templates and the untyped function
 * find the run-time types and call down to these. With both sides untyped, the destination is
 * resolved before the source.
 */
#include "dsp/convert/sample_convert.h"

#include "dsp/internal/sample_lanes.h"
#include "dsp/internal/type_dispatch.h"

namespace dsp {

// These are ordinary overloads, not templates, so the signature must match the one the header
// declares for the same pair.
#define DSP_DEFINE_COPY_CONVERT_SAMPLES(D, S)                         \
  void CopyConvertSamples(D* dst, S const* src, unsigned int count) { \
    detail::ConvertRunFast(dst, src, count);                          \
  }
DSP_FOR_EACH_SAMPLE_PAIR(DSP_DEFINE_COPY_CONVERT_SAMPLES)
#undef DSP_DEFINE_COPY_CONVERT_SAMPLES

template <class Dst>
bool CopyConvertSamples(Dst* dst, void const* src, unsigned int frames, unsigned int channels,
                        unsigned int srcBits, bool srcIsFloat) {
  return detail::WithSampleType(srcBits, srcIsFloat, false, [&](auto tag) {
    // Three arguments select a typed kernel. Its count is an unsigned int, so frames x channels
    // has to fit in 32 bits.
    CopyConvertSamples(dst, static_cast<detail::TagType<decltype(tag)> const*>(src),
                       frames * channels);
    return true;
  });
}

template <class Src>
bool CopyConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, Src const* src,
                        unsigned int frames, unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {
    CopyConvertSamples(static_cast<detail::TagType<decltype(tag)>*>(dst), src, frames * channels);
    return true;
  });
}

bool CopyConvertSamples(void* dst, unsigned int dstBits, bool dstIsFloat, void const* src,
                        unsigned int srcBits, bool srcIsFloat, unsigned int frames,
                        unsigned int channels) {
  return detail::WithSampleType(dstBits, dstIsFloat, false, [&](auto tag) {
    using Dst = detail::TagType<decltype(tag)>;
    // The counts go before the source pair here, unlike in this function's own parameter list.
    return CopyConvertSamples<Dst>(static_cast<Dst*>(dst), src, frames, channels, srcBits,
                                   srcIsFloat);
  });
}

#define DSP_INSTANTIATE(T)                                                                       \
  template bool CopyConvertSamples<T>(T*, void const*, unsigned int, unsigned int, unsigned int, \
                                      bool);                                                     \
  template bool CopyConvertSamples<T>(void*, unsigned int, bool, T const*, unsigned int,         \
                                      unsigned int);
DSP_FOR_EACH_SAMPLE_TYPE(DSP_INSTANTIATE)
#undef DSP_INSTANTIATE

}  // namespace dsp
