/*
 * Bounds the frame counts the stretch buffers work with, so that unusable blocks come out as 0
 * frames.
 */
#include "stretch/internal/blocks.h"

#include <algorithm>

#include "media/buffer/audio_buffer.h"

namespace Media::detail {

std::uint32_t WorkBlockFrames(std::uint32_t rate, std::uint64_t packetFrames,
                              std::uint64_t capacityFrames) {
  // At 48000 Hz the floor is 960 frames, so a 480-frame packet still gets 960. A capacity of 0
  // would give 0, which the final clamp lifts to 1.
  const std::uint64_t floor = std::uint64_t(rate) * kWorkBlockMs / 1000;
  const std::uint64_t frames = std::min(std::max(floor, packetFrames), capacityFrames);
  return std::uint32_t(std::clamp<std::uint64_t>(frames, 1, kMaxFloats));
}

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
