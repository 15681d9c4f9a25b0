/*
 * Lets one table of test cases drive the several overload shapes of each mixing, gain, gather and
 * scatter family. Tests hold buffers as void pointers beside a TypeInfo; an adapter turns the
 * types that its form fixes at compile time into template arguments, through the Visit helpers,
 * and passes the others as a bit count and float flag. The fully typed calls have no refusal to
 * report, so their adapters return true, while the forms with a run-time type hand back the
 * library's own answer; the cross-fade returns a weight instead. Buffers stay with the caller, and
 * only short-lived pointer arrays are built here.
 */
#pragma once
// Call-form adapters for the gather, scatter, mixing and gain families (see
// family_calls.h for the copy families). Mixing destinations are float or
// double only.

#include <string>

#include "dsp/convert/gain.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/mix.h"
#include "family_calls.h"

namespace dsp::test {

// Calls f(Tag<float>) or f(Tag<double>) for a floating type.
template <class F>
decltype(auto) VisitFloatType(const TypeInfo& t, F&& f) {
  // Only the width is looked at, so the caller must pass a 32-bit or 64-bit float type. Any other
  // width would be handled as float, which is why bad destinations have to be tried through the
  // forms that take the destination at run time.
  if (t.bits == 64) return f(Tag<double>{});
  return f(Tag<float>{});
}

// ---- Weighted addition, plain (masked == false) or by mask.
inline bool CallAdd(bool masked, Form form, const TypeInfo& d, void* dst, const TypeInfo& s,
                    const void* src, unsigned frames, unsigned channels, unsigned mask, double dg,
                    double sg) {
  // dg scales what the destination already holds and sg scales the incoming source. The mask is
  // passed on only when masked is true.
  switch (form) {
    case Form::Typed:
      // Both types must be known at compile time, so the visits nest: the outer one fixes the
      // destination type and the inner one the source type, and the inner result travels out
      // through both.
      return VisitFloatType(d, [&](auto dt) {
        return VisitType(s, [&](auto st) {
          auto* out = static_cast<DSP_TEST_T(dt)*>(dst);
          auto* in = static_cast<DSP_TEST_T(st) const*>(src);
          if (masked)
            ConvertAddInterleavedChannelsByMask(out, in, frames, channels, mask, dg, sg);
          else
            ConvertAddInterleavedChannels(out, in, frames, channels, dg, sg);
          // Gives the typed form the same success value as the other forms, so a test can loop
          // over all of them with one EXPECT_TRUE.
          return true;
        });
      });
    case Form::DstTyped:
      // The source stays a void pointer with its width and float flag, so a source pair that names
      // no sample type reaches the library and its refusal comes back as false.
      return VisitFloatType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // The explicit template argument is the destination type here and the source type in the
        // SrcTyped case; the void pointer on the other side tells the two overloads apart.
        return masked ? ConvertAddInterleavedChannelsByMask<D>(static_cast<D*>(dst), src, s.bits,
                                                               s.isFloat, frames, channels, mask,
                                                               dg, sg)
                      : ConvertAddInterleavedChannels<D>(static_cast<D*>(dst), src, s.bits,
                                                         s.isFloat, frames, channels, dg, sg);
      });
    // The destination is described at run time and does not pass through VisitFloatType, so
    // integer and unknown destinations can be tried in this form.
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return masked ? ConvertAddInterleavedChannelsByMask<S>(dst, d.bits, d.isFloat,
                                                               static_cast<S const*>(src), frames,
                                                               channels, mask, dg, sg)
                      : ConvertAddInterleavedChannels<S>(dst, d.bits, d.isFloat,
                                                         static_cast<S const*>(src), frames,
                                                         channels, dg, sg);
      });
    // No visit is needed: both pairs go through as plain values, so either side may be an
    // unsupported one.
    case Form::Untyped:
      return masked ? ConvertAddInterleavedChannelsByMask(dst, d.bits, d.isFloat, src, s.bits,
                                                          s.isFloat, frames, channels, mask, dg, sg)
                    : ConvertAddInterleavedChannels(dst, d.bits, d.isFloat, src, s.bits, s.isFloat,
                                                    frames, channels, dg, sg);
  }
  // Reached only by a form value that has no case above, since each case returns.
  return false;
}

// Returns the destination's weight after the last frame, which can start the next buffer's fade.
// With weight 1.0 and step 0.25, two frames use 1.0 and 0.75 and the result is 0.5. An unsupported
// pair shows up as an exception, because the double leaves no room for a refusal.
inline double CallXFade(Form form, const TypeInfo& d, void* dst, const TypeInfo& s, const void* src,
                        unsigned frames, unsigned channels, double weight, double step) {
  switch (form) {
    case Form::Typed:
      return VisitFloatType(d, [&](auto dt) {
        return VisitType(s, [&](auto st) {
          // Unlike the other typed calls, this one has a result of its own to pass on, so both
          // lambdas return double.
          return XFadeInterleavedChannels(static_cast<DSP_TEST_T(dt)*>(dst),
                                          static_cast<DSP_TEST_T(st) const*>(src), frames, channels,
                                          weight, step);
        });
      });
    case Form::DstTyped:
      return VisitFloatType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        return XFadeInterleavedChannels<D>(static_cast<D*>(dst), src, s.bits, s.isFloat, frames,
                                           channels, weight, step);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return XFadeInterleavedChannels<S>(dst, d.bits, d.isFloat, static_cast<S const*>(src),
                                           frames, channels, weight, step);
      });
    case Form::Untyped:
      return XFadeInterleavedChannels(dst, d.bits, d.isFloat, src, s.bits, s.isFloat, frames,
                                      channels, weight, step);
  }
  // A fallback for a value with no case; it equals the result of a finished fade, so it does not
  // signal an error.
  return 0;
}

// Averages the channels of each interleaved frame into one output sample, so dst needs room for
// frames samples, not frames x channels. A 16-bit stereo frame {16384, 0} gives (0.5 + 0) / 2 =
// 0.25.
inline bool CallMean(Form form, const TypeInfo& d, void* dst, const TypeInfo& s, const void* src,
                     unsigned frames, unsigned channels) {
  switch (form) {
    case Form::Typed:
      return VisitFloatType(d, [&](auto dt) {
        return VisitType(s, [&](auto st) {
          MixConvertSamples(static_cast<DSP_TEST_T(dt)*>(dst),
                            static_cast<DSP_TEST_T(st) const*>(src), frames, channels);
          return true;
        });
      });
    case Form::DstTyped:
      return VisitFloatType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // The source's bits and float flag come after frames and channels here, while the untyped
        // overload wants them right after the pointer. These integer and bool arguments convert to
        // one another silently, so a swapped order would still compile.
        return MixConvertSamples<D>(static_cast<D*>(dst), src, frames, channels, s.bits, s.isFloat);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return MixConvertSamples<S>(dst, d.bits, d.isFloat, static_cast<S const*>(src), frames,
                                    channels);
      });
    case Form::Untyped:
      return MixConvertSamples(dst, d.bits, d.isFloat, src, s.bits, s.isFloat, frames, channels);
  }
  return false;
}

// Adds one separate buffer per channel, sample by sample, without dividing by the channel count:
// 0.5 and 0.5 give 1.0, where CallMean would give 0.5. srcs must hold at least channels pointers.
inline bool CallSum(Form form, const TypeInfo& d, void* dst, const TypeInfo& s,
                    const void* const* srcs, unsigned frames, unsigned channels) {
  switch (form) {
    case Form::Typed:
      return VisitFloatType(d, [&](auto dt) {
        return VisitType(s, [&](auto st) {
          using S = DSP_TEST_T(st);
          // An array of void pointers cannot be viewed as an array of typed pointers, so each
          // entry is cast into a new array. It only has to live until the call returns.
          std::vector<S const*> typed(channels);
          for (unsigned c = 0; c < channels; ++c) typed[c] = static_cast<S const*>(srcs[c]);
          ConvertMixScatteredChannels(static_cast<DSP_TEST_T(dt)*>(dst), typed.data(), frames,
                                      channels);
          return true;
        });
      });
    case Form::DstTyped:
      return VisitFloatType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // The void pointer array can be passed as it is, since the source type is a run-time value
        // in this form.
        return ConvertMixScatteredChannels<D>(static_cast<D*>(dst), srcs, frames, channels, s.bits,
                                              s.isFloat);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        // The typed array is needed again because S is fixed at compile time, although the
        // destination is not.
        std::vector<S const*> typed(channels);
        for (unsigned c = 0; c < channels; ++c) typed[c] = static_cast<S const*>(srcs[c]);
        return ConvertMixScatteredChannels<S>(dst, d.bits, d.isFloat, typed.data(), frames,
                                              channels);
      });
    case Form::Untyped:
      return ConvertMixScatteredChannels(dst, d.bits, d.isFloat, srcs, s.bits, s.isFloat, frames,
                                         channels);
  }
  return false;
}

// ---- Gains: `family` is gain, lin or log, with "mask" appended for the
// masked forms; the typed overload when `typed`, else the untyped form.
inline bool CallGain(const std::string& family, bool typed, const TypeInfo& t, void* buf,
                     unsigned frames, unsigned channels, unsigned mask, double g1, double g2) {
  // The pack is empty for a typed pointer and holds bits and float flag for a void pointer, so one
  // chain serves both overload sets. The return type is deduced, so for a given pointer type all
  // six calls must return the same type.
  auto run = [&](auto* p, auto... pair) {
    if (family == "gain") return ApplyGain(p, pair..., frames, channels, g1);
    if (family == "gainmask")
      return ApplyGainInterleavedByMask(p, pair..., frames, channels, mask, g1);
    // Only the fades use g2, as the gain at the far end of the ramp; the two plain gain calls take
    // g1 alone.
    if (family == "lin") return ApplyLinGainFade(p, pair..., frames, channels, g1, g2);
    if (family == "linmask")
      return ApplyLinGainFadeInterleavedByMask(p, pair..., frames, channels, mask, g1, g2);
    if (family == "log") return ApplyLogGainFade(p, pair..., frames, channels, g1, g2);
    // The last family is not compared by name, so "logmask" and any misspelt name both end up
    // here.
    return ApplyLogGainFadeInterleavedByMask(p, pair..., frames, channels, mask, g1, g2);
  };
  // Only this path can report a refusal; the typed path below returns true.
  if (!typed) return run(buf, t.bits, t.isFloat);
  VisitType(t, [&](auto tt) { run(static_cast<DSP_TEST_T(tt)*>(buf)); });
  return true;
}

// ---- Gather: `family` names the one buffer's layout and whether masked.
enum class ChannelFamily { Interleave, Planar, InterleaveMasked, PlanarMasked };

// src holds one pointer per channel for the plain families, but one per selected channel for the
// masked ones. The offsets reach only the plain calls and the mask only the masked calls; the
// argument that does not apply is ignored.
inline bool CallGather(ChannelFamily family, Form form, const TypeInfo& d, void* dst,
                       unsigned dstOffset, const TypeInfo& s, const void* const* src,
                       unsigned srcOffset, unsigned frames, unsigned channels, unsigned mask) {
  const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
  const bool masked =
      family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
  // Limits how many pointers are read from src. Four channels with mask 0x5 select two, so the
  // caller supplies two entries, and reading four would run past its array.
  const unsigned count = masked ? MaskToNumChannels(channels, mask) : channels;
  // Casting a null void pointer gives a null typed pointer, so skipped channels stay marked as
  // null in the typed array.
  auto typedArray = [&](auto st) {
    using S = DSP_TEST_T(st);
    std::vector<S const*> typed(count);
    for (unsigned c = 0; c < count; ++c) typed[c] = static_cast<S const*>(src[c]);
    return typed;
  };
  switch (form) {
    case Form::Typed:
      // Unlike the mixing calls, the destination may be an integer type as well, so the pair visit
      // replaces VisitFloatType.
      return VisitPair(d, s, [&](auto dt, auto st) {
        auto* out = static_cast<DSP_TEST_T(dt)*>(dst);
        auto in = typedArray(st);
        if (family == ChannelFamily::Interleave)
          ConvertGatherChannelsToInterleave(out, dstOffset, in.data(), srcOffset, frames, channels);
        else if (family == ChannelFamily::Planar)
          ConvertGatherChannelsToPlanar(out, dstOffset, in.data(), srcOffset, frames, channels);
        else if (family == ChannelFamily::InterleaveMasked)
          ConvertGatherChannelsToInterleaveIns(out, in.data(), frames, channels, mask);
        else
          ConvertGatherChannelsToPlanarIns(out, in.data(), frames, channels, mask);
        return true;
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        auto* out = static_cast<D*>(dst);
        // The masked and plain overloads take different argument lists, so the choice between them
        // is made before the layout is chosen.
        if (!masked)
          return planar ? ConvertGatherChannelsToPlanar<D>(out, dstOffset, src, s.bits, s.isFloat,
                                                           srcOffset, frames, channels)
                        : ConvertGatherChannelsToInterleave<D>(
                              out, dstOffset, src, s.bits, s.isFloat, srcOffset, frames, channels);
        // Here the source's bits and float flag follow channels, whereas the plain overloads take
        // them directly after src.
        return planar ? ConvertGatherChannelsToPlanarIns<D>(out, src, frames, channels, s.bits,
                                                            s.isFloat, mask)
                      : ConvertGatherChannelsToInterleaveIns<D>(out, src, frames, channels, s.bits,
                                                                s.isFloat, mask);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        // The pointer array belongs to the source, so it needs typed entries in this form but not
        // in DstTyped.
        auto in = typedArray(st);
        if (!masked)
          return planar
                     ? ConvertGatherChannelsToPlanar<S>(dst, d.bits, d.isFloat, dstOffset,
                                                        in.data(), srcOffset, frames, channels)
                     : ConvertGatherChannelsToInterleave<S>(dst, d.bits, d.isFloat, dstOffset,
                                                            in.data(), srcOffset, frames, channels);
        return planar ? ConvertGatherChannelsToPlanarIns<S>(dst, d.bits, d.isFloat, in.data(),
                                                            frames, channels, mask)
                      : ConvertGatherChannelsToInterleaveIns<S>(dst, d.bits, d.isFloat, in.data(),
                                                                frames, channels, mask);
      });
    case Form::Untyped:
      if (!masked)
        return planar
                   ? ConvertGatherChannelsToPlanar(dst, d.bits, d.isFloat, dstOffset, src, s.bits,
                                                   s.isFloat, srcOffset, frames, channels)
                   : ConvertGatherChannelsToInterleave(dst, d.bits, d.isFloat, dstOffset, src,
                                                       s.bits, s.isFloat, srcOffset, frames,
                                                       channels);
      // In the untyped masked call each pair sits next to its own pointer again, in contrast to
      // the DstTyped order.
      return planar ? ConvertGatherChannelsToPlanarIns(dst, d.bits, d.isFloat, src, s.bits,
                                                       s.isFloat, frames, channels, mask)
                    : ConvertGatherChannelsToInterleaveIns(dst, d.bits, d.isFloat, src, s.bits,
                                                           s.isFloat, frames, channels, mask);
  }
  return false;
}

// The mirror of CallGather: the pointer array is now the destination and src is the single buffer.
// The same rules hold for offsets, mask and the number of entries in the array.
inline bool CallScatter(ChannelFamily family, Form form, const TypeInfo& d, void* const* dst,
                        unsigned dstOffset, const TypeInfo& s, const void* src, unsigned srcOffset,
                        unsigned frames, unsigned channels, unsigned mask) {
  const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
  const bool masked =
      family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
  const unsigned count = masked ? MaskToNumChannels(channels, mask) : channels;
  // Keyed on the destination type, because here the per-channel pointers are the ones written
  // through. Null entries stay null.
  auto typedArray = [&](auto dt) {
    using D = DSP_TEST_T(dt);
    std::vector<D*> typed(count);
    for (unsigned c = 0; c < count; ++c) typed[c] = static_cast<D*>(dst[c]);
    return typed;
  };
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        auto out = typedArray(dt);
        auto* in = static_cast<DSP_TEST_T(st) const*>(src);
        if (family == ChannelFamily::Interleave)
          ConvertScatterInterleavedChannels(out.data(), dstOffset, in, srcOffset, frames, channels);
        else if (family == ChannelFamily::Planar)
          ConvertScatterPlanarChannels(out.data(), dstOffset, in, srcOffset, frames, channels);
        else if (family == ChannelFamily::InterleaveMasked)
          ConvertScatterInterleavedChannelsSel(out.data(), in, frames, channels, mask);
        else
          ConvertScatterPlanarChannelsSel(out.data(), in, frames, channels, mask);
        return true;
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // Scatter needs the typed array when the destination is typed; the SrcTyped case passes
        // the caller's void pointers straight on.
        auto out = typedArray(dt);
        if (!masked)
          return planar
                     ? ConvertScatterPlanarChannels<D>(out.data(), dstOffset, src, s.bits,
                                                       s.isFloat, srcOffset, frames, channels)
                     : ConvertScatterInterleavedChannels<D>(out.data(), dstOffset, src, s.bits,
                                                            s.isFloat, srcOffset, frames, channels);
        // As with gather, the masked overload of this form takes the source pair after the counts,
        // just before the mask.
        return planar ? ConvertScatterPlanarChannelsSel<D>(out.data(), src, frames, channels,
                                                           s.bits, s.isFloat, mask)
                      : ConvertScatterInterleavedChannelsSel<D>(out.data(), src, frames, channels,
                                                                s.bits, s.isFloat, mask);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        auto* in = static_cast<S const*>(src);
        if (!masked)
          return planar ? ConvertScatterPlanarChannels<S>(dst, d.bits, d.isFloat, dstOffset, in,
                                                          srcOffset, frames, channels)
                        : ConvertScatterInterleavedChannels<S>(dst, d.bits, d.isFloat, dstOffset,
                                                               in, srcOffset, frames, channels);
        return planar ? ConvertScatterPlanarChannelsSel<S>(dst, d.bits, d.isFloat, in, frames,
                                                           channels, mask)
                      : ConvertScatterInterleavedChannelsSel<S>(dst, d.bits, d.isFloat, in, frames,
                                                                channels, mask);
      });
    case Form::Untyped:
      if (!masked)
        return planar ? ConvertScatterPlanarChannels(dst, d.bits, d.isFloat, dstOffset, src, s.bits,
                                                     s.isFloat, srcOffset, frames, channels)
                      : ConvertScatterInterleavedChannels(dst, d.bits, d.isFloat, dstOffset, src,
                                                          s.bits, s.isFloat, srcOffset, frames,
                                                          channels);
      // Masked scatter has no offsets, so dstOffset and srcOffset have no effect from here on.
      return planar ? ConvertScatterPlanarChannelsSel(dst, d.bits, d.isFloat, src, s.bits,
                                                      s.isFloat, frames, channels, mask)
                    : ConvertScatterInterleavedChannelsSel(dst, d.bits, d.isFloat, src, s.bits,
                                                           s.isFloat, frames, channels, mask);
  }
  return false;
}

}  // namespace dsp::test
