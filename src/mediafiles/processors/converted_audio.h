#pragma once
// Sample-type conversion of a whole audio buffer for the processors of the
// pull graph, with the rule they share: a converted buffer never carries
// samples that were not written. When the conversion refuses the source
// (another placement or channel count than the target format), the new
// buffer holds silence of the source's length.
//
// Thread contract: any thread (the buffers are the caller's).

#include <memory>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"

namespace media {

// A new buffer of `format` with the source's frames converted; null when it
// cannot be allocated (a format without rate or channels, no memory).
AudioBufferPtr ConvertedAudio(const AudioBuffer& source, std::shared_ptr<const AudioFormat> format);

// Silences `buffer` when `written` frames do not cover it; for the writes
// that may refuse their source and leave the buffer as it was allocated.
void SilenceUnlessWritten(AudioBuffer& buffer, SampleCounter written);

}  // namespace media
