/*
 * Keeps one frame buffer with a fill position and feeds it from any source that can be expressed
 * as a transfer function. Both Push forms wrap their input in such a function, and they and Append
 * take the mutex and run AppendLocked, which decides how many frames to request and when a frame
 * is complete. Setup swaps buffer, length and fill position together under the same mutex.
 */
#include "media/transfer/audio_partitioner_pcm.h"

#include <algorithm>

#include "media/format/audio_format.h"

namespace media {

AudioPartitionerPcm::AudioPartitionerPcm(const AudioFormat& format,
                                         const SampleCounter& frameLength) {
  Setup(format, frameLength);
}

AudioPartitionerPcm::~AudioPartitionerPcm() {
  os::MutexLock lock(mutex_);
  frameBuffer_.reset();
}

void AudioPartitionerPcm::Setup(const AudioFormat& format, const SampleCounter& frameLength) {
  // Allocated before the lock is taken, so a running push is not held up by the allocation.
  AudioBufferPtr frame = AudioBuffer::Allocate(format, frameLength);
  os::MutexLock lock(mutex_);
  frameBuffer_ = std::move(frame);
  frameLength_ = frameLength;
  filled_ = 0;
}

void AudioPartitionerPcm::Push(const AudioBuffer& block) {
  os::MutexLock lock(mutex_);
  // May be null when no buffer was made; AppendLocked returns before it calls the transfer in that
  // case.
  AudioBuffer* const frame = frameBuffer_.get();
  AppendLocked(
      [frame, &block](const SampleCounter& frameOffset, const SampleCounter& inputOffset,
                      const SampleCounter& frames) {
        return frame->CopyAudio(block, frameOffset, inputOffset, frames);
      },
      block.GetNumPcmSamples());
}

void AudioPartitionerPcm::Push(const float* const* channels, const SampleCounter& frames) {
  os::MutexLock lock(mutex_);
  AudioBuffer* const frame = frameBuffer_.get();
  // The arrays keep their float type behind the untyped pointer: the
  // gather reads them back as float arrays.
  const auto* const arrays = reinterpret_cast<const void* const*>(channels);
  AppendLocked(
      [frame, arrays](const SampleCounter& frameOffset, const SampleCounter& inputOffset,
                      const SampleCounter& count) {
        return frame->GatherAudioToBuffer(frameOffset, arrays, 32, true, inputOffset, count);
      },
      frames);
}

void AudioPartitionerPcm::Append(const Transfer& transfer, const SampleCounter& total) {
  os::MutexLock lock(mutex_);
  AppendLocked(transfer, total);
}

void AudioPartitionerPcm::AppendLocked(const Transfer& transfer, SampleCounter total) {
  if (!frameBuffer_ || frameLength_ <= 0 || !transfer) return;
  SampleCounter consumed = 0;
  for (;;) {
    // With a frame length of 480, 300 frames waiting and 1000 arriving, the first chunk is 180 and
    // completes a frame. The next is 480 and completes another. The remaining 340 go through the
    // shorter branch below to the start of the buffer and wait there.
    const SampleCounter chunk = std::min(total - consumed, frameLength_ - filled_);
    if (chunk <= 0) return;
    // A transfer cannot report more than it was asked for.
    const SampleCounter moved =
        std::clamp<SampleCounter>(transfer(filled_, consumed, chunk), 0, chunk);
    filled_ += moved;
    consumed += moved;
    if (filled_ < frameLength_) return;  // the partial frame waits
    if (frameBuffer_->GetNumPcmSamples() == filled_) filled_ = 0;
    if (OnFrameReady) OnFrameReady(*frameBuffer_, filled_);
    const SampleCounter remaining = total - consumed;
    if (remaining <= 0) return;
    if (remaining < frameLength_) {
      filled_ = std::clamp<SampleCounter>(transfer(0, consumed, remaining), 0, remaining);
      return;
    }
  }
}

}  // namespace media
