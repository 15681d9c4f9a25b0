// The factories of audio buffers and the process-wide pool they come from.

#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/internal/byte_sizes.h"
#include "media/internal/modules.h"

namespace media {

// Created by init_module_audio_buffer and dereferenced without a null check by NewAudioBuffer and
// ReturnToPool, so buffers may be made and given back only while it is set.
ObjectPool<AudioBuffer>* _AudioBufferPool = nullptr;

namespace impl {

// A start-up that failed in a later module leaves the pool made here; the
// next start-up keeps it.
void init_module_audio_buffer() {
  if (!_AudioBufferPool) _AudioBufferPool = new ObjectPool<AudioBuffer>();
}

// Clearing the pointer matters as much as the delete: init_module_audio_buffer makes a pool only
// when it finds null, so a stale pointer would stop the next start-up from making one.
void term_module_audio_buffer() {
  delete _AudioBufferPool;
  _AudioBufferPool = nullptr;
}

}  // namespace impl

namespace {

using Wish = impl::SpareWish;

// A new buffer from the pool, not set up, preferably in a node whose spare
// memory suits `wish`.
AudioBufferPtr NewAudioBuffer(const Wish& wish = {}) {
  AudioBufferPtr buffer;  // a library user: the pool exists from here on
  // The pool pointer is read only after the declaration above has run; swapping the two lines
  // could dereference a null pool. The wish is a preference, so callers still run their own set-up
  // whichever node they get.
  buffer.reset(_AudioBufferPool->ObtainObjectInstance(wish));
  return buffer;
}

// The null test comes first, so callers can pass an empty pointer and simply get false.
bool IsValid(const AudioBuffer::FormatPtr& format) {
  return format && format->IsValidAudioFormat();
}

bool IsValidPcm(const AudioBuffer::FormatPtr& format) {
  return IsValid(format) && format->IsPcmAudioFormat();
}

// frames × the format's frame size.
bool BytesOfFrames(const AudioFormat& format, SampleCounter frames, unsigned int& bytes) {
  // With a frame size of 4 bytes, 480 frames give 1920. On false the callers return an empty
  // pointer and leave `bytes` unused.
  return impl::BytesOfFrames(frames, format.GetPcmFrameSize(), bytes);
}

}  // namespace

// Goes through the global pool, so it has to run before term_module_audio_buffer deletes it.
void AudioBuffer::ReturnToPool(AudioBuffer* buffer) noexcept {
  _AudioBufferPool->ReturnObjectInstance(buffer);
}

// Common end of the factories that know their size. Format and byte count are already checked by
// the callers; the count goes into the wish too, so that the pool can look for a node whose spare
// block suits it. A failed set-up empties the pointer, and the caller sees null.
AudioBufferPtr AudioBuffer::AllocateSetUp(const FormatPtr& format, unsigned int bytes) {
  AudioBufferPtr buffer = NewAudioBuffer({Wish::Kind::Block, bytes});
  buffer->AdoptPoolMemory();
  if (!buffer->SetupAudioBuffer(format, bytes)) buffer.reset();
  return buffer;
}

// Common end of the attaching factories, which have checked format and sizes but not the pointer.
// The samples live in the caller's memory, so the wish asks for an object only and set-up gets no
// byte count. Set-up has to come before the attach, which goes through `memory_`.
AudioBufferPtr AudioBuffer::AttachSetUp(const FormatPtr& format, void* memory,
                                        unsigned int memoryBytes, unsigned int dataBytes) {
  if (!memory) return {};
  AudioBufferPtr buffer = NewAudioBuffer({Wish::Kind::ObjectOnly, 0});
  buffer->AdoptPoolMemory();
  if (!buffer->SetupAudioBuffer(format)) return {};
  buffer->memory_->AttachMemoryToBuffer(memory, memoryBytes, dataBytes);
  return buffer;
}

AudioBufferPtr AudioBuffer::Allocate() { return NewAudioBuffer(); }

// Copies no samples: both buffers hold the same memory object, so a change of samples through one
// shows in the other. While they share it, ReattachMemory refuses on either, because the use count
// is not 1. The position is a separate copy and moves independently.
AudioBufferPtr AudioBuffer::Allocate(const AudioBuffer& other) {
  AudioBufferPtr buffer = NewAudioBuffer();
  buffer->position_ = other.position_;
  buffer->format_ = other.format_;
  buffer->memory_ = other.memory_;
  return buffer;
}

// Sets up a format without a data size. Any valid format will do, PCM or not, since no frame or
// byte count has to be checked against it.
AudioBufferPtr AudioBuffer::Allocate(FormatPtr format) {
  if (!IsValid(format)) return {};
  AudioBufferPtr buffer = NewAudioBuffer({Wish::Kind::Block, 0});
  buffer->AdoptPoolMemory();
  if (!buffer->SetupAudioBuffer(format)) buffer.reset();
  return buffer;
}

// The clone gives the buffer a format object of its own, so the caller's may change or go away
// afterwards. Validity is tested first, which avoids cloning a format that would be refused.
AudioBufferPtr AudioBuffer::Allocate(const AudioFormat& format) {
  return format.IsValidAudioFormat() ? Allocate(FormatPtr(format.Clone())) : AudioBufferPtr();
}

AudioBufferPtr AudioBuffer::Allocate(FormatPtr format, const SampleCounter& frames) {
  unsigned int bytes = 0;
  // The order counts: BytesOfFrames takes the dereferenced format, which IsValidPcm has just shown
  // to be non-null. Only PCM passes, as the frame count is turned into bytes through the PCM frame
  // size.
  if (!IsValidPcm(format) || !BytesOfFrames(*format, frames, bytes)) return {};
  return AllocateSetUp(format, bytes);
}

AudioBufferPtr AudioBuffer::Allocate(const AudioFormat& format, const SampleCounter& frames) {
  return format.IsValidAudioFormat() ? Allocate(FormatPtr(format.Clone()), frames)
                                     : AudioBufferPtr();
}

AudioBufferPtr AudioBuffer::Allocate(FormatPtr format, unsigned int bytes) {
  // The size check applies to PCM only, where 0 means the byte count is accepted; other formats
  // take any count.
  if (!IsValid(format) ||
      (format->IsPcmAudioFormat() && CheckDataSizeForPcmFormat(*format, bytes) != 0))
    return {};
  return AllocateSetUp(format, bytes);
}

AudioBufferPtr AudioBuffer::Allocate(const AudioFormat& format, unsigned int bytes) {
  return format.IsValidAudioFormat() ? Allocate(FormatPtr(format.Clone()), bytes)
                                     : AudioBufferPtr();
}

// A plain int such as 1024 matches this overload exactly and therefore means bytes, not frames.
// Negative values stop here, because the cast would turn -1 into 4294967295.
AudioBufferPtr AudioBuffer::Allocate(FormatPtr format, int bytes) {
  return bytes >= 0 ? Allocate(std::move(format), static_cast<unsigned int>(bytes))
                    : AudioBufferPtr();
}

AudioBufferPtr AudioBuffer::Allocate(const AudioFormat& format, int bytes) {
  return bytes >= 0 ? Allocate(format, static_cast<unsigned int>(bytes)) : AudioBufferPtr();
}

AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(FormatPtr format, void* memory,
                                                    unsigned int bits, bool isFloat,
                                                    const SampleCounter& memoryFrames,
                                                    const SampleCounter& dataFrames) {
  // Zero data frames means the whole memory is filled. With 480 memory frames, 0 becomes 480, 200
  // stays 200, and 500 is refused below.
  const SampleCounter frames = dataFrames == 0 ? memoryFrames : dataFrames;
  if (frames <= 0 || frames > memoryFrames || !IsValidPcm(format)) return {};
  const PcmFormatInfo& info = GetPcmFormatInfo(format->GetCodecType());
  unsigned int memoryBytes = 0;
  unsigned int dataBytes = 0;
  // The caller states the sample type it believes the memory holds, and a mismatch with the
  // codec's own type is refused rather than reinterpreted. Both sizes are computed, as capacity
  // and filled part are passed on separately.
  if (info.BitsPerSample != bits || info.IsFloat != isFloat ||
      !BytesOfFrames(*format, memoryFrames, memoryBytes) ||
      !BytesOfFrames(*format, frames, dataBytes))
    return {};
  return AttachSetUp(format, memory, memoryBytes, dataBytes);
}

AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(const AudioFormat& format, void* memory,
                                                    unsigned int bits, bool isFloat,
                                                    const SampleCounter& memoryFrames,
                                                    const SampleCounter& dataFrames) {
  if (!format.IsValidAudioFormat()) return {};
  return AllocateAndAttachMemory(FormatPtr(format.Clone()), memory, bits, isFloat, memoryFrames,
                                 dataFrames);
}

AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(FormatPtr format, void* memory,
                                                    unsigned int memoryBytes,
                                                    unsigned int dataBytes) {
  // As with frames, zero data bytes stands for the full block; a block of zero bytes is then
  // caught by the next test.
  const unsigned int bytes = dataBytes == 0 ? memoryBytes : dataBytes;
  if (bytes == 0 || bytes > memoryBytes || !IsValid(format) ||
      (format->IsPcmAudioFormat() && CheckDataSizeForPcmFormat(*format, memoryBytes) != 0))
    return {};
  return AttachSetUp(format, memory, memoryBytes, bytes);
}

// Swaps the memory under an existing buffer without a trip through the pool. It works only on a
// buffer that already has attached memory and is its sole holder, since a copy made by
// Allocate(other) would have its samples replaced too. All tests come before the first change, so
// false leaves the buffer as it was.
bool AudioBuffer::ReattachMemory(void* memory, unsigned int memoryBytes, unsigned int dataBytes) {
  const unsigned int bytes = dataBytes == 0 ? memoryBytes : dataBytes;
  if (!memory || !memory_ || !memory_->IsMemoryAttached() || memory_.use_count() != 1 ||
      bytes == 0 || bytes > memoryBytes || !IsValid(format_) ||
      (format_->IsPcmAudioFormat() && CheckDataSizeForPcmFormat(*format_, memoryBytes) != 0))
    return false;
  memory_->AttachMemoryToBuffer(memory, memoryBytes, bytes);
  // New memory starts a new timeline: the position returns to sample 0 at the format's rate.
  position_ = AudioPosition(0, format_->GetSampleFrequency());
  return true;
}

AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(const AudioFormat& format, void* memory,
                                                    unsigned int memoryBytes,
                                                    unsigned int dataBytes) {
  if (!format.IsValidAudioFormat()) return {};
  return AllocateAndAttachMemory(FormatPtr(format.Clone()), memory, memoryBytes, dataBytes);
}

}  // namespace media
