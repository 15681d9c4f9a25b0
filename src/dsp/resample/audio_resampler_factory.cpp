/*
 * Maps a resampler choice to a new object that its caller owns and has to Start before use. The
 * two overloads keep separate case lists and part on a value they do not know.
 */
#include "dsp/resample/audio_resampler_direct.h"
#include "dsp/resample/audio_resampler_soxr.h"
#include "dsp/resample/audio_resampler_t.h"

namespace dsp {

std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(AudioResamplerType type) {
  switch (type) {
    case AudioResamplerType::Lin:
      return std::make_unique<AudioResamplerLin>();
    case AudioResamplerType::Bez2:
      return std::make_unique<AudioResamplerBez2>();
    case AudioResamplerType::Bez3:
      return std::make_unique<AudioResamplerBez3>();
    case AudioResamplerType::Chb44:
      return std::make_unique<AudioResamplerChb44>();
    case AudioResamplerType::Bez3f:
      return std::make_unique<AudioResamplerBez3f>();
    case AudioResamplerType::Bez6:
      return std::make_unique<AudioResamplerBez6>();
    case AudioResamplerType::Lg6:
      return std::make_unique<AudioResamplerLg6>();
    case AudioResamplerType::Soxr:
      return std::make_unique<AudioResamplerSoxr>();
    default:
      // A caller of this overload has to test for null; the one below always gives an object.
      return nullptr;
  }
}

std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(unsigned kind) {
  switch (kind) {
    case 1:
      return std::make_unique<AudioResamplerBez3>();
    case 3:
      return std::make_unique<AudioResamplerBez3f>();
    case 10:
      return std::make_unique<AudioResamplerSoxr>();
    // Kind 2 has no case of its own and lands here, as 0 or 7 would.
    default:
      return std::make_unique<AudioResamplerBez6>();
  }
}

}  // namespace dsp
