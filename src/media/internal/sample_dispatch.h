#pragma once
// The caller's sample type of a run-time transfer, picked once per call:
// the untyped transfers hand their work to the typed ones, so both take the
// same checks and the same dsp routines.

#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/convert/sample_types.h"
#include "media/buffer/sample_counter.h"

namespace media::impl {

// Calls f(std::type_identity<T>{}) for the type named by (bits, isFloat);
// `unsupported` when the pair names none.
template <class R, class F>
R WithPcmSample(unsigned int bits, bool isFloat, R unsupported, F&& f) {
  if (isFloat) {
    if (bits == 32) return f(std::type_identity<float>{});
    if (bits == 64) return f(std::type_identity<double>{});
    return unsupported;
  }
  switch (bits) {
    case 8:
      return f(std::type_identity<unsigned char>{});
    case 16:
      return f(std::type_identity<short>{});
    case 24:
      return f(std::type_identity<dsp::Sample24>{});
    case 32:
      return f(std::type_identity<int>{});
    default:
      return unsupported;
  }
}

// The dsp routines' name of a layout.
inline dsp::AudioChannelPlacement Placement(bool planar) {
  return planar ? dsp::AudioChannelPlacement::Planar : dsp::AudioChannelPlacement::Interleaved;
}

// A frame count or offset as the dsp routines take it: false for a
// negative value or one beyond 32 bits (never cut to its low bits).
inline bool ToFrames32(SampleCounter value, unsigned int& frames) {
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
  frames = static_cast<unsigned int>(value);
  return true;
}

}  // namespace media::impl
