/*
 * Turns a test case described at run time into a call of one particular library overload. Most
 * wrappers switch on a Form; for a side that is passed typed, VisitType maps the TypeInfo to a
 * Tag, and a generic lambda reads the element type from it, casts the void pointer and names the
 * overload. A side that stays untyped keeps its void pointer and its bits and isFloat values.
 * Window and the MaskedFamily helpers are also used by the models in copy_model.h, so a wrapper
 * and its model can be given the same arguments. Nothing is stored between calls, and buffers stay
 * with the caller.
 */
#pragma once
// One entry per dsp family that calls it at any of its four call forms, so a
// test can run the same case through the typed kernel, both half-typed
// dispatchers and the untyped dispatcher. A side's sample type is given as a
// TypeInfo; the forms that take it typed select the element type here, in
// the test, the others pass its (bits, isFloat) pair on.

#include <string>
#include <type_traits>

#include "dsp/convert/channel_copy.h"
#include "dsp/convert/channel_mask.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/sample_convert.h"
#include "dsp/convert/zero_fill.h"
#include "dsp_test_support.h"

namespace dsp::test {

// Says which sides reach the library as typed pointers: both, the destination only, the source
// only, or neither. An unsupported sample type can only be tested on a side the form leaves
// untyped, because a typed side has to go through VisitType first.
enum class Form { Typed, DstTyped, SrcTyped, Untyped };
// Lets a test loop over the forms. The array is written by hand, so a new enumerator has to be
// added here as well as to the switches below.
inline const Form kAllForms[] = {Form::Typed, Form::DstTyped, Form::SrcTyped, Form::Untyped};

// Gives the text that identifies the form, for example in a failure message.
inline std::string FormName(Form f) {
  switch (f) {
    case Form::Typed:
      return "typed";
    case Form::DstTyped:
      return "destination-typed";
    case Form::SrcTyped:
      return "source-typed";
    case Form::Untyped:
      return "untyped";
  }
  // Reached only for a value outside the enumerators, since each case above returns.
  return "?";
}

// Carries a type as an empty value, so a generic lambda can receive it as an ordinary argument
// without a sample of that type being made.
template <class T>
struct Tag {
  using type = T;
};

// Calls f(Tag<T>{}) for the element type of t, which must be supported.
template <class F>
decltype(auto) VisitType(const TypeInfo& t, F&& f) {
  // There is no check for unsupported pairs: a float of any width but 64 becomes float, and an
  // integer width other than 8, 16 or 24 becomes int. The pair (16, true) would thus run as float
  // and hide the case under test. All the returns must also deduce one type, so f has to return
  // the same type for each tag.
  if (t.isFloat) {
    if (t.bits == 64) return f(Tag<double>{});
    return f(Tag<float>{});
  }
  // The integer widths are told apart only after the float test, since 32 bits names both float
  // and int.
  switch (t.bits) {
    case 8:
      return f(Tag<unsigned char>{});
    case 16:
      return f(Tag<short>{});
    case 24:
      return f(Tag<Sample24>{});
    // Meant for 32 bits, but it takes every other integer width too.
    default:
      return f(Tag<int>{});
  }
}

// Calls f(Tag<Dst>{}, Tag<Src>{}) for the element types of d and s.
template <class F>
decltype(auto) VisitPair(const TypeInfo& d, const TypeInfo& s, F&& f) {
  // The outer visit fixes the destination type and the inner one the source type, so f is compiled
  // for all 36 pairs of the six types. The tags reach f in the order destination, source, whatever
  // order the lambda's own parameter names suggest.
  return VisitType(d, [&](auto dt) { return VisitType(s, [&](auto st) { return f(dt, st); }); });
}

// Reads the element type back from a tag parameter. The parameter must be taken by value (auto,
// not auto&), because decltype of a reference has no nested type. The typename is needed as the
// tag's type depends on the lambda's template parameter. The macro stays defined after this
// header.
#define DSP_TEST_T(tag) typename decltype(tag)::type

// ---- sample_convert.h
inline bool CallCopyConvertSamples(Form form, const TypeInfo& d, void* dst, const TypeInfo& s,
                                   const void* src, unsigned frames, unsigned channels) {
  // The four forms do not share one argument order. The half-typed calls put the untyped side's
  // format in different places, and unsigned and bool convert to each other silently, so swapped
  // arguments can still compile.
  switch (form) {
    case Form::Typed:
      // The typed form takes one sample count instead of frames and channels: 5 frames of 2
      // channels become 10 samples. The product is unsigned and wraps, so a test must keep it
      // within range for the forms to stay comparable.
      return VisitPair(d, s, [&](auto dt, auto st) {
        // The casts require a buffer aligned for the element type. A GuardedBuffer meets this when
        // its size is a multiple of the sample size, because its data ends on a page boundary.
        CopyConvertSamples(static_cast<DSP_TEST_T(dt)*>(dst),
                           static_cast<DSP_TEST_T(st) const*>(src), frames * channels);
        // The typed call's outcome is not looked at. Returning true gives the lambda the same bool
        // result as the other forms, so a test can expect one answer from all of them for
        // supported types.
        return true;
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // The explicit D names the typed side, while src stays a void pointer described by s. The
        // source format comes last here, after frames and channels.
        return CopyConvertSamples<D>(static_cast<D*>(dst), src, frames, channels, s.bits,
                                     s.isFloat);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return CopyConvertSamples<S>(dst, d.bits, d.isFloat, static_cast<S const*>(src), frames,
                                     channels);
      });
    case Form::Untyped:
      // Here the source format stands directly after src and before frames and channels, unlike in
      // the destination-typed call above.
      return CopyConvertSamples(dst, d.bits, d.isFloat, src, s.bits, s.isFloat, frames, channels);
  }
  // Reached only for a form outside the enumerators; false reads like a refused call.
  return false;
}

// ---- layout_convert.h, whole buffers. `toPlanar` picks the direction.
inline bool CallWholeLayout(bool toPlanar, Form form, const TypeInfo& d, void* dst,
                            const TypeInfo& s, const void* src, unsigned frames,
                            unsigned channels) {
  // The direction is a run-time flag, so both library functions are compiled for each type or type
  // pair and one is picked per call.
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        auto* out = static_cast<DSP_TEST_T(dt)*>(dst);
        auto* in = static_cast<DSP_TEST_T(st) const*>(src);
        if (toPlanar)
          CopyConvertInterleavedToPlanar(out, in, frames, channels);
        else
          CopyConvertPlanarToInterleaved(out, in, frames, channels);
        // As in CallCopyConvertSamples, the typed form has no outcome to pass on and counts as
        // done.
        return true;
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        return toPlanar ? CopyConvertInterleavedToPlanar<D>(static_cast<D*>(dst), src, frames,
                                                            channels, s.bits, s.isFloat)
                        : CopyConvertPlanarToInterleaved<D>(static_cast<D*>(dst), src, frames,
                                                            channels, s.bits, s.isFloat);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return toPlanar ? CopyConvertInterleavedToPlanar<S>(
                              dst, d.bits, d.isFloat, static_cast<S const*>(src), frames, channels)
                        : CopyConvertPlanarToInterleaved<S>(
                              dst, d.bits, d.isFloat, static_cast<S const*>(src), frames, channels);
      });
    case Form::Untyped:
      // In this family the source format comes at the very end, also in the untyped form.
      return toPlanar ? CopyConvertInterleavedToPlanar(dst, d.bits, d.isFloat, src, frames,
                                                       channels, s.bits, s.isFloat)
                      : CopyConvertPlanarToInterleaved(dst, d.bits, d.isFloat, src, frames,
                                                       channels, s.bits, s.isFloat);
  }
  return false;
}

// ---- layout_convert.h, windows.
inline unsigned CallInterleavedToPlanarWithOffset(Form form, const TypeInfo& d, void* dst,
                                                  unsigned dstOffset, unsigned dstCapacity,
                                                  const TypeInfo& s, const void* src,
                                                  unsigned frames, unsigned channels) {
  // Only the planar destination has an offset and a capacity; the interleaved source is read from
  // its pointer for up to the given frames. The library's count is handed back unchanged in each
  // form, so tests can compare it as well as the samples.
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        return CopyConvertInterleavedToPlanarWithOffset(
            static_cast<DSP_TEST_T(dt)*>(dst), dstOffset, dstCapacity,
            static_cast<DSP_TEST_T(st) const*>(src), frames, channels);
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        // Unlike the whole-buffer calls, the window calls take the source format right after src,
        // before frames and channels.
        return CopyConvertInterleavedToPlanarWithOffset<D>(
            static_cast<D*>(dst), dstOffset, dstCapacity, src, s.bits, s.isFloat, frames, channels);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return CopyConvertInterleavedToPlanarWithOffset<S>(dst, d.bits, d.isFloat, dstOffset,
                                                           dstCapacity, static_cast<S const*>(src),
                                                           frames, channels);
      });
    case Form::Untyped:
      return CopyConvertInterleavedToPlanarWithOffset(
          dst, d.bits, d.isFloat, dstOffset, dstCapacity, src, s.bits, s.isFloat, frames, channels);
  }
  return 0;
}

// The mirror case: the window lies on the planar source, and frames moves up beside the
// interleaved destination. Both offset and capacity count frames in one channel, not samples
// across channels.
inline unsigned CallPlanarToInterleavedWithOffset(Form form, const TypeInfo& d, void* dst,
                                                  unsigned frames, const TypeInfo& s,
                                                  const void* src, unsigned srcOffset,
                                                  unsigned srcCapacity, unsigned channels) {
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        return CopyConvertPlanarToInterleavedWithOffset(static_cast<DSP_TEST_T(dt)*>(dst), frames,
                                                        static_cast<DSP_TEST_T(st) const*>(src),
                                                        srcOffset, srcCapacity, channels);
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        return CopyConvertPlanarToInterleavedWithOffset<D>(
            static_cast<D*>(dst), frames, src, s.bits, s.isFloat, srcOffset, srcCapacity, channels);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return CopyConvertPlanarToInterleavedWithOffset<S>(dst, d.bits, d.isFloat, frames,
                                                           static_cast<S const*>(src), srcOffset,
                                                           srcCapacity, channels);
      });
    case Form::Untyped:
      return CopyConvertPlanarToInterleavedWithOffset(dst, d.bits, d.isFloat, frames, src, s.bits,
                                                      s.isFloat, srcOffset, srcCapacity, channels);
  }
  return 0;
}

// Both sides have a window of their own here. The last two arguments are channels, then frames,
// the reverse of CallInterleavedToPlanarWithOffset; both are unsigned, so a mix-up would compile.
inline unsigned CallPlanarWithOffset(Form form, const TypeInfo& d, void* dst, unsigned dstOffset,
                                     unsigned dstCapacity, const TypeInfo& s, const void* src,
                                     unsigned srcOffset, unsigned srcCapacity, unsigned channels,
                                     unsigned frames) {
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        return CopyConvertPlanarWithOffset(static_cast<DSP_TEST_T(dt)*>(dst), dstOffset,
                                           dstCapacity, static_cast<DSP_TEST_T(st) const*>(src),
                                           srcOffset, srcCapacity, channels, frames);
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        return CopyConvertPlanarWithOffset<D>(static_cast<D*>(dst), dstOffset, dstCapacity, src,
                                              s.bits, s.isFloat, srcOffset, srcCapacity, channels,
                                              frames);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return CopyConvertPlanarWithOffset<S>(dst, d.bits, d.isFloat, dstOffset, dstCapacity,
                                              static_cast<S const*>(src), srcOffset, srcCapacity,
                                              channels, frames);
      });
    case Form::Untyped:
      return CopyConvertPlanarWithOffset(dst, d.bits, d.isFloat, dstOffset, dstCapacity, src,
                                         s.bits, s.isFloat, srcOffset, srcCapacity, channels,
                                         frames);
  }
  return 0;
}

// ---- channel_copy.h. One window description per side.
struct Window {
  // Frames to skip in each channel, not samples. With offset 3, SampleIndex puts channel 1, frame
  // 2 at 1 * 10 + 3 + 2 = 15 in a planar buffer of capacity 10, and at (3 + 2) * 2 + 1 = 11 in an
  // interleaved one of 2 channels.
  unsigned offset;
  unsigned capacity;  // frames (per channel) the buffer holds
  // For interleaved data this is also the step from one frame to the next, so a wrong value shifts
  // every frame after the first. In planar data the step between channels is the capacity instead.
  unsigned channels;
  // Passed to the library as it is by CallCopyConvertAudio, so a test can also hand over a value
  // that is neither placement; ModelCopyAudio answers 0 for those.
  AudioChannelPlacement placement;
};

// Each window is unpacked in the order offset, capacity, channels, placement, and frames closes
// the list. The placement remains a run-time value even in the typed form. The returned count can
// be checked against ModelCopyAudio, which takes the same windows.
inline unsigned CallCopyConvertAudio(Form form, const TypeInfo& d, void* dst, const Window& dw,
                                     const TypeInfo& s, const void* src, const Window& sw,
                                     unsigned frames) {
  switch (form) {
    case Form::Typed:
      return VisitPair(d, s, [&](auto dt, auto st) {
        return CopyConvertAudio(static_cast<DSP_TEST_T(dt)*>(dst), dw.offset, dw.capacity,
                                dw.channels, dw.placement, static_cast<DSP_TEST_T(st) const*>(src),
                                sw.offset, sw.capacity, sw.channels, sw.placement, frames);
      });
    case Form::DstTyped:
      return VisitType(d, [&](auto dt) {
        using D = DSP_TEST_T(dt);
        return CopyConvertAudio<D>(static_cast<D*>(dst), dw.offset, dw.capacity, dw.channels,
                                   dw.placement, src, s.bits, s.isFloat, sw.offset, sw.capacity,
                                   sw.channels, sw.placement, frames);
      });
    case Form::SrcTyped:
      return VisitType(s, [&](auto st) {
        using S = DSP_TEST_T(st);
        return CopyConvertAudio<S>(dst, d.bits, d.isFloat, dw.offset, dw.capacity, dw.channels,
                                   dw.placement, static_cast<S const*>(src), sw.offset, sw.capacity,
                                   sw.channels, sw.placement, frames);
      });
    case Form::Untyped:
      return CopyConvertAudio(dst, d.bits, d.isFloat, dw.offset, dw.capacity, dw.channels,
                              dw.placement, src, s.bits, s.isFloat, sw.offset, sw.capacity,
                              sw.channels, sw.placement, frames);
  }
  return 0;
}

// The four layout-specific channel-count families, by the placements of the
// two windows (interleaved windows start at their first frame: offset 0).
inline unsigned CallChannelCountCopy(Form form, const TypeInfo& d, void* dst, const Window& dw,
                                     const TypeInfo& s, const void* src, const Window& sw,
                                     unsigned frames) {
  // Any placement other than Planar is handled as interleaved here, so invalid placements belong
  // in CallCopyConvertAudio.
  const bool dstPlanar = dw.placement == AudioChannelPlacement::Planar;
  const bool srcPlanar = sw.placement == AudioChannelPlacement::Planar;
  const unsigned dB = d.bits, sB = s.bits;
  const bool dF = d.isFloat, sF = s.isFloat;
  // Neither offset is passed, nor is dw.capacity. To match ModelCopyAudio, the offsets must be 0
  // and dw.capacity at least frames: with frames 8, dw.capacity 6 and sw.capacity 8 the model
  // stops at 6, but this call never sees the 6.
  if (!dstPlanar && !srcPlanar) {  // dstFrames = frames, srcFrames = sw.capacity
    switch (form) {
      case Form::Typed:
        return VisitPair(d, s, [&](auto dt, auto st) {
          return CopyConvertInterleavedAudio(static_cast<DSP_TEST_T(dt)*>(dst), frames, dw.channels,
                                             static_cast<DSP_TEST_T(st) const*>(src), sw.capacity,
                                             sw.channels);
        });
      case Form::DstTyped:
        return VisitType(d, [&](auto dt) {
          using D = DSP_TEST_T(dt);
          return CopyConvertInterleavedAudio<D>(static_cast<D*>(dst), frames, dw.channels, src, sB,
                                                sF, sw.capacity, sw.channels);
        });
      case Form::SrcTyped:
        return VisitType(s, [&](auto st) {
          using S = DSP_TEST_T(st);
          return CopyConvertInterleavedAudio<S>(dst, dB, dF, frames, dw.channels,
                                                static_cast<S const*>(src), sw.capacity,
                                                sw.channels);
        });
      case Form::Untyped:
        return CopyConvertInterleavedAudio(dst, dB, dF, frames, dw.channels, src, sB, sF,
                                           sw.capacity, sw.channels);
    }
  } else if (!dstPlanar && srcPlanar) {
    // The source window goes through whole, but of the destination window only the channel count
    // does. frames stands in for the destination's size, so dw.capacity must not be smaller.
    switch (form) {
      case Form::Typed:
        return VisitPair(d, s, [&](auto dt, auto st) {
          return CopyConvertPlanarToInterleavedAudio(
              static_cast<DSP_TEST_T(dt)*>(dst), frames, dw.channels,
              static_cast<DSP_TEST_T(st) const*>(src), sw.offset, sw.capacity, sw.channels);
        });
      case Form::DstTyped:
        return VisitType(d, [&](auto dt) {
          using D = DSP_TEST_T(dt);
          return CopyConvertPlanarToInterleavedAudio<D>(static_cast<D*>(dst), frames, dw.channels,
                                                        src, sB, sF, sw.offset, sw.capacity,
                                                        sw.channels);
        });
      case Form::SrcTyped:
        return VisitType(s, [&](auto st) {
          using S = DSP_TEST_T(st);
          return CopyConvertPlanarToInterleavedAudio<S>(dst, dB, dF, frames, dw.channels,
                                                        static_cast<S const*>(src), sw.offset,
                                                        sw.capacity, sw.channels);
        });
      case Form::Untyped:
        return CopyConvertPlanarToInterleavedAudio(dst, dB, dF, frames, dw.channels, src, sB, sF,
                                                   sw.offset, sw.capacity, sw.channels);
    }
  } else if (dstPlanar && !srcPlanar) {
    // The reverse: the destination window goes through whole and frames is given as the length of
    // the interleaved source. sw.capacity is not passed, so the source buffer must really hold
    // that many frames.
    switch (form) {
      case Form::Typed:
        return VisitPair(d, s, [&](auto dt, auto st) {
          return CopyConvertInterleavedToPlanarAudio(
              static_cast<DSP_TEST_T(dt)*>(dst), dw.offset, dw.capacity, dw.channels,
              static_cast<DSP_TEST_T(st) const*>(src), frames, sw.channels);
        });
      case Form::DstTyped:
        return VisitType(d, [&](auto dt) {
          using D = DSP_TEST_T(dt);
          return CopyConvertInterleavedToPlanarAudio<D>(static_cast<D*>(dst), dw.offset,
                                                        dw.capacity, dw.channels, src, sB, sF,
                                                        frames, sw.channels);
        });
      case Form::SrcTyped:
        return VisitType(s, [&](auto st) {
          using S = DSP_TEST_T(st);
          return CopyConvertInterleavedToPlanarAudio<S>(dst, dB, dF, dw.offset, dw.capacity,
                                                        dw.channels, static_cast<S const*>(src),
                                                        frames, sw.channels);
        });
      case Form::Untyped:
        return CopyConvertInterleavedToPlanarAudio(dst, dB, dF, dw.offset, dw.capacity, dw.channels,
                                                   src, sB, sF, frames, sw.channels);
    }
  } else {
    // Both windows are passed in full with frames last, the argument order of CopyConvertAudio
    // without the placements.
    switch (form) {
      case Form::Typed:
        return VisitPair(d, s, [&](auto dt, auto st) {
          return CopyConvertPlanarAudio(static_cast<DSP_TEST_T(dt)*>(dst), dw.offset, dw.capacity,
                                        dw.channels, static_cast<DSP_TEST_T(st) const*>(src),
                                        sw.offset, sw.capacity, sw.channels, frames);
        });
      case Form::DstTyped:
        return VisitType(d, [&](auto dt) {
          using D = DSP_TEST_T(dt);
          return CopyConvertPlanarAudio<D>(static_cast<D*>(dst), dw.offset, dw.capacity,
                                           dw.channels, src, sB, sF, sw.offset, sw.capacity,
                                           sw.channels, frames);
        });
      case Form::SrcTyped:
        return VisitType(s, [&](auto st) {
          using S = DSP_TEST_T(st);
          return CopyConvertPlanarAudio<S>(dst, dB, dF, dw.offset, dw.capacity, dw.channels,
                                           static_cast<S const*>(src), sw.offset, sw.capacity,
                                           sw.channels, frames);
        });
      case Form::Untyped:
        return CopyConvertPlanarAudio(dst, dB, dF, dw.offset, dw.capacity, dw.channels, src, sB, sF,
                                      sw.offset, sw.capacity, sw.channels, frames);
    }
  }
  // Reached when the form matched no case in the chosen branch; 0 means no frames copied.
  return 0;
}

// ---- channel_mask.h: the eight masked copies.
enum class MaskedFamily { IISel, IIIns, IPSel, IPIns, PISel, PIIns, PPSel, PPIns };
// The order of the enumerators carries meaning, since IsInsert and SrcPlanar work on their
// positions: select and insert alternate, and the four with an interleaved source come first. A
// new family must fit this pattern or those helpers must change.
inline const MaskedFamily kAllMaskedFamilies[] = {
    MaskedFamily::IISel, MaskedFamily::IIIns, MaskedFamily::IPSel, MaskedFamily::IPIns,
    MaskedFamily::PISel, MaskedFamily::PIIns, MaskedFamily::PPSel, MaskedFamily::PPIns};
// Odd positions are the inserts: IPIns is 3, so it counts as one, while PISel is 4 and does not. A
// select packs the chosen channels of a wide source into a dense destination; an insert spreads a
// dense source over the chosen channels of a wide destination.
inline bool IsInsert(MaskedFamily f) { return int(f) % 2 == 1; }
// Positions 4 to 7 read planar data.
inline bool SrcPlanar(MaskedFamily f) { return f >= MaskedFamily::PISel; }
// The planar destinations are positions 2, 3, 6 and 7, which form no single range, so they are
// listed by name.
inline bool DstPlanar(MaskedFamily f) {
  return f == MaskedFamily::IPSel || f == MaskedFamily::IPIns || f == MaskedFamily::PPSel ||
         f == MaskedFamily::PPIns;
}

// A macro is used because the name of an overloaded template cannot be passed as a function
// argument. It expands to a whole switch and relies on form, d, dst, s, src, frames, channels and
// mask from the enclosing function. Every path through it returns, including the final return
// false, so nothing after it in the same case is run.
#define DSP_TEST_MASKED_FORMS(Name)                                                              \
  switch (form) {                                                                                \
    case Form::Typed:                                                                            \
      return VisitPair(d, s, [&](auto dt, auto st) {                                             \
        Name(static_cast<DSP_TEST_T(dt)*>(dst), static_cast<DSP_TEST_T(st) const*>(src), frames, \
             channels, mask);                                                                    \
        return true;                                                                             \
      });                                                                                        \
    case Form::DstTyped:                                                                         \
      return VisitType(d, [&](auto dt) {                                                         \
        using D = DSP_TEST_T(dt);                                                                \
        return Name<D>(static_cast<D*>(dst), src, frames, channels, mask, s.bits, s.isFloat);    \
      });                                                                                        \
    case Form::SrcTyped:                                                                         \
      return VisitType(s, [&](auto st) {                                                         \
        using S = DSP_TEST_T(st);                                                                \
        return Name<S>(dst, d.bits, d.isFloat, static_cast<S const*>(src), frames, channels,     \
                       mask);                                                                    \
      });                                                                                        \
    case Form::Untyped:                                                                          \
      return Name(dst, d.bits, d.isFloat, src, frames, channels, mask, s.bits, s.isFloat);       \
  }                                                                                              \
  return false;

// channels is the width of the masked side, and the dense side has one channel per selected bit.
// With 4 channels and mask 0b1010 the model picks channels 1 and 3, so a select writes them to
// dense channels 0 and 1, and an insert goes the other way. Both buffers must be sized by this
// rule.
inline bool CallMaskedCopy(MaskedFamily family, Form form, const TypeInfo& d, void* dst,
                           const TypeInfo& s, const void* src, unsigned frames, unsigned channels,
                           unsigned mask) {
  // The cases need no break, as each expansion ends in a return, and no semicolon, as the macro
  // brings its own.
  switch (family) {
    case MaskedFamily::IISel:
      DSP_TEST_MASKED_FORMS(CopyConvertInterleavedChannelsSelByMask)
    case MaskedFamily::IIIns:
      DSP_TEST_MASKED_FORMS(CopyConvertInterleavedChannelsInsByMask)
    case MaskedFamily::IPSel:
      DSP_TEST_MASKED_FORMS(CopyConvertInterleavedChannelsToPlanarSelByMask)
    case MaskedFamily::IPIns:
      DSP_TEST_MASKED_FORMS(CopyConvertInterleavedChannelsToPlanarInsByMask)
    case MaskedFamily::PISel:
      DSP_TEST_MASKED_FORMS(CopyConvertPlanarChannelsToInterleavedSelByMask)
    case MaskedFamily::PIIns:
      DSP_TEST_MASKED_FORMS(CopyConvertPlanarChannelsToInterleavedInsByMask)
    case MaskedFamily::PPSel:
      DSP_TEST_MASKED_FORMS(CopyConvertPlanarChannelsSelByMask)
    case MaskedFamily::PPIns:
      DSP_TEST_MASKED_FORMS(CopyConvertPlanarChannelsInsByMask)
  }
  // Reached only for a family outside the enumerators.
  return false;
}
#undef DSP_TEST_MASKED_FORMS

// ---- zero_fill.h. Typed forms when `typed`, else the untyped ones.
inline bool CallZeroMasked(bool planar, bool typed, const TypeInfo& t, void* buf, unsigned frames,
                           unsigned channels, unsigned mask) {
  // There is a single buffer and so a single type, which leaves two forms instead of four. Only
  // this untyped path can take an unsupported type, and its bool comes from the library.
  if (!typed)
    return planar ? ZeroPlanarSamples(buf, t.bits, t.isFloat, frames, channels, mask)
                  : ZeroInterleavedSamples(buf, t.bits, t.isFloat, frames, channels, mask);
  return VisitType(t, [&](auto tt) {
    auto* p = static_cast<DSP_TEST_T(tt)*>(buf);
    if (planar)
      ZeroPlanarSamples(p, frames, channels, mask);
    else
      ZeroInterleavedSamples(p, frames, channels, mask);
    // The typed fills give no outcome to pass on, so the wrapper reports true, which is also the
    // bool the untyped path returns.
    return true;
  });
}

// Returns nothing, so a test has to judge the call by the buffer. In ModelZeroWindow, offset 6,
// frames 8 and capacity 10 clear frames 6 to 9 only, and an offset at or past the capacity clears
// none.
inline void CallZeroWindow(bool planar, bool typed, const TypeInfo& t, void* buf, unsigned offset,
                           unsigned frames, unsigned capacity, unsigned channels) {
  if (!typed) {
    if (planar)
      ZeroPlanarSamplesWithOffset(buf, t.bits, t.isFloat, offset, frames, capacity, channels);
    else
      ZeroInterleavedSamplesWithOffset(buf, t.bits, t.isFloat, offset, frames, capacity, channels);
    // Without this return the typed fill would run as well, and an unsupported type would reach
    // VisitType and be treated as float or int.
    return;
  }
  // The lambda returns void for each type, which VisitType's deduced return type allows.
  VisitType(t, [&](auto tt) {
    auto* p = static_cast<DSP_TEST_T(tt)*>(buf);
    if (planar)
      ZeroPlanarSamplesWithOffset(p, offset, frames, capacity, channels);
    else
      ZeroInterleavedSamplesWithOffset(p, offset, frames, capacity, channels);
  });
}

}  // namespace dsp::test
