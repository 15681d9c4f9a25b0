/*
 * Allocates the target at the source's frame count and hands the count reported by the copy to the
 * silencing helper.
 */
#include "mediafiles/processors/converted_audio.h"

namespace media {

AudioBufferPtr ConvertedAudio(const AudioBuffer& source,
                              std::shared_ptr<const AudioFormat> format) {
  AudioBufferPtr converted = AudioBuffer::Allocate(std::move(format), source.GetNumPcmSamples());
  if (converted) SilenceUnlessWritten(*converted, converted->CopyAudioSamplesFrom(source));
  return converted;
}

void SilenceUnlessWritten(AudioBuffer& buffer, SampleCounter written) {
  const SampleCounter frames = buffer.GetNumPcmSamples();
  // A partial write is cleared too: 300 of 480 frames written leaves 480 silent ones.
  if (written < frames) buffer.ClearAudioSamples(0, frames);
}

}  // namespace media
