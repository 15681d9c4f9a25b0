#include "stretch/internal/blocks.h"

#include "media/buffer/audio_buffer.h"

namespace Media::detail {

bool IsBlockSize(media::SampleCounter frames, unsigned int channels) {
  return frames > 0 && std::uint64_t(frames) * channels <= kMaxFloats;
}

media::SampleCounter StreamFramesOf(const media::AudioBuffer& buffer, unsigned int channels) {
  if (!buffer.IsValidAudioBuffer() || !buffer.IsPcmAudioBuffer()) return 0;
  if (buffer.GetNumChannels() != channels) return 0;
  const media::SampleCounter frames = buffer.GetNumPcmSamples();
  return IsBlockSize(frames, channels) ? frames : 0;
}

}  // namespace Media::detail
