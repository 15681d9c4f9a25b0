#pragma once
// Cuts PCM audio that arrives in blocks of any length into frames of one
// fixed length and hands every complete frame to a callback (an encoder in
// front of the compressed RTP sender). The frame is collected in an audio
// buffer of the frame's format, so blocks may have another sample type,
// layout or channel count; a partial frame waits for the next push. Steady
// pushing allocates nothing: the frame buffer is made once and refilled.
// Thread contract: Push and the destructor on any thread (they exclude each
// other; the callback runs on the pushing thread inside the lock and must
// not push into the same partitioner). Setup waits for a running push;
// OnFrameReady is assigned while no push runs.

#include <functional>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "media/buffer/audio_buffer.h"
#include "media/buffer/sample_counter.h"

namespace media {

class AudioFormat;

class AudioPartitionerPcm {
 public:
  using FrameReady = std::function<void(const AudioBuffer&, const SampleCounter&)>;
  // Moves up to `frames` frames from `inputOffset` of the input to
  // `frameOffset` of the frame buffer; returns the frames moved.
  using Transfer =
      std::function<SampleCounter(const SampleCounter& frameOffset,
                                  const SampleCounter& inputOffset, const SampleCounter& frames)>;

  // A frame buffer of `frameLength` frames with a private copy of the
  // format; none (every push does nothing) when the format is not valid PCM
  // or the length is negative. A length of 0 disables the partitioner.
  AudioPartitionerPcm(const AudioFormat& format, const SampleCounter& frameLength);
  virtual ~AudioPartitionerPcm();
  AudioPartitionerPcm(const AudioPartitionerPcm&) = delete;
  AudioPartitionerPcm& operator=(const AudioPartitionerPcm&) = delete;

  // A new frame buffer made the same way; any partial frame is dropped, the
  // callback stays.
  void Setup(const AudioFormat& format, const SampleCounter& frameLength) EXCLUDES(mutex_);

  // Appends every frame the block holds, converted as AudioBuffer::CopyAudio
  // converts.
  void Push(const AudioBuffer& block) EXCLUDES(mutex_);
  // Appends `frames` frames from one float array per frame channel.
  void Push(const float* const* channels, const SampleCounter& frames) EXCLUDES(mutex_);
  // The partitioning loop: fills the frame through `transfer`, calls
  // OnFrameReady (frame buffer, 0) for each complete frame in input order
  // and keeps the remainder. A transfer that moves fewer frames than asked
  // ends the push; the rest of the input is dropped.
  void Append(const Transfer& transfer, const SampleCounter& total) EXCLUDES(mutex_);

  // Called for each complete frame; may stay empty (the frame is consumed).
  FrameReady OnFrameReady;

 private:
  void AppendLocked(const Transfer& transfer, SampleCounter total) REQUIRES(mutex_);

  SampleCounter filled_ GUARDED_BY(mutex_) = 0;
  SampleCounter frameLength_ GUARDED_BY(mutex_) = 0;
  AudioBufferPtr frameBuffer_ GUARDED_BY(mutex_);
  os::Mutex mutex_;
};

}  // namespace media
