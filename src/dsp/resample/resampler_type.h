#pragma once
// The kinds of variable-ratio resampler, numbered as stream settings store
// them: the seven interpolation engines and libsoxr. Default is a second name
// of Bez6 that is neither written nor read.
//
// Thread contract: any thread (a plain value).

#include <cstdint>

namespace dsp {

enum class AudioResamplerType : std::int32_t {
  None = -1,
  Lin = 0,
  Bez2 = 1,
  Bez3 = 2,
  Chb44 = 3,
  Bez3f = 4,
  Bez6 = 5,
  Lg6 = 6,
  Soxr = 7,
  Default = Bez6,
};

}  // namespace dsp
