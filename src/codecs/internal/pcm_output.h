#pragma once
// Helpers of the codecs for the PCM buffers they read and write.

#include "media/buffer/audio_buffer.h"
#include "media/buffer/sample_counter.h"

namespace media::codecs_internal {

// The interleaved frames a buffer's memory holds from a frame on, whether
// its data reaches them or not.
struct InterleavedRoom {
  unsigned char* first = nullptr;
  SampleCounter frames = 0;
};

// A set-up buffer of a PCM format (rate and channels not 0).
inline bool IsValidPcm(const AudioBuffer& buffer) {
  return buffer.IsValidAudioBuffer() && buffer.IsPcmAudioBuffer();
}

// Room after `offset` of a valid interleaved PCM buffer (or a planar one of
// one channel); none for any other buffer or an offset outside the memory.
InterleavedRoom RoomAfter(const AudioBuffer& buffer, SampleCounter offset);

// Sets the PCM length. A decoder states the length of what it wrote this
// way; a length the buffer refuses leaves it as it was, which the decoder's
// own result already tells.
inline void SetPcmLength(AudioBuffer& buffer, SampleCounter frames) {
  [[maybe_unused]] const bool set = buffer.SetPcmSampleSize(frames, false);
}

}  // namespace media::codecs_internal
