/*
 * Turns a frame offset into a pointer and frame count, measured on the buffer's memory size and
 * not its data length.
 */
#include "codecs/internal/pcm_output.h"

#include "media/format/audio_format.h"

namespace media::codecs_internal {

InterleavedRoom RoomAfter(const AudioBuffer& buffer, SampleCounter offset) {
  const auto format = buffer.GetAudioFormatPtr();
  if (!format || !buffer.IsPcmAudioBuffer() || !format->IsValidAudioFormat() || offset < 0 ||
      buffer.GetMemoryPtr() == nullptr)
    return {};
  if (format->IsPcmPlanarAudioFormat() && format->GetNumberOfChannels() > 1) return {};
  const unsigned int frameBytes = format->GetPcmFrameSize();
  if (frameBytes == 0) return {};
  // Division drops a trailing partial frame: 1003 bytes at 4 per frame hold 250 frames, so offset
  // 250 gives none.
  const SampleCounter held = buffer.GetMemorySize() / frameBytes;
  if (offset >= held) return {};
  return {buffer.GetMemoryPtr() + static_cast<std::size_t>(offset) * frameBytes, held - offset};
}

}  // namespace media::codecs_internal
