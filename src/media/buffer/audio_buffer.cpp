/*
 * Sizes, moves and describes the samples of an audio block. The byte-to-frame arithmetic rests on
 * GetPcmLayout, which derives a layout from the format and the data size at the moment of the
 * call, so a layout obtained before a resize is stale after it. A setup stores the format first,
 * since SetDataBufferSize consults it to decide whether channel blocks must move. The data size
 * lives in the memory object and not here, so a resize or drop through one buffer shows in every
 * buffer sharing that memory.
 */
#include "media/buffer/audio_buffer.h"

#include <cstring>
#include <new>

#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/video_position.h"
#include "media/format/audio_format.h"
#include "media/internal/byte_sizes.h"

namespace media {
using impl::BytesOfFrames;
using impl::kMaxBufferBytes;

namespace {
constexpr char kAudioBufferCounterName[] = "AudioBuffer";
}

AudioBuffer::AudioBuffer() : usageCounter_(kAudioBufferCounterName) {}

AudioBuffer::AudioBuffer(impl::PoolConstruct construct)
    : usageCounter_(kAudioBufferCounterName, construct.node->usageCounters),
      poolLink_(construct.node) {}

// The body runs before members are destroyed, so both the link and the memory pointer are still
// usable for the handover.
AudioBuffer::~AudioBuffer() { poolLink_.KeepMemory(memory_); }

// The layout is written only after every check has passed. With `valid` false a zero sample rate
// is accepted, which is enough for counting or moving bytes.
bool AudioBuffer::GetPcmLayout(PcmLayout& layout, bool valid) const {
  // IsPcmAudioFormat and IsValidAudioFormat spelled out: every sample
  // transfer asks this once or twice, and the calls cost as much as a short
  // transfer's checks. PCM types are those of the PCM table after entry 0.
  if (!format_ || format_->GetMediaType() != MediaType::Audio) return false;
  const auto type = static_cast<std::uint32_t>(format_->GetCodecType());
  const unsigned int channels = format_->GetNumberOfChannels();
  if (type == 0 || type >= kPcmFormatEntries ||
      (valid && (format_->GetSampleFrequency() == 0 || channels == 0)))
    return false;
  const PcmFormatInfo& info = pcm_format_data[type];
  // The product is taken in 64 bits so that a huge channel count cannot wrap to a small frame
  // size. Refusing 0 below protects the divisions by frameBytes here and in the callers.
  const std::uint64_t frameBytes = std::uint64_t{info.BytesPerSample} * channels;
  if (frameBytes == 0 || frameBytes > kMaxBufferBytes) return false;
  layout.bits = info.BitsPerSample;
  layout.bytesPerSample = info.BytesPerSample;
  layout.isFloat = info.IsFloat;
  layout.planar = info.IsPlanar;
  layout.channels = channels;
  layout.frameBytes = static_cast<unsigned int>(frameBytes);
  // Integer division ignores a trailing partial frame: 1922 bytes of 16-bit stereo (4 bytes a
  // frame) count as 480 frames.
  layout.frames = memory_ ? memory_->GetDataSize() / layout.frameBytes : 0;
  return true;
}

bool AudioBuffer::EnsureMemory() noexcept {
  if (memory_) return true;
  try {
    memory_ = std::make_shared<AlignedMemoryBuffer>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void AudioBuffer::AdoptPoolMemory() noexcept {
  if (!memory_) memory_ = poolLink_.TakeMemory();
}

// The format check comes before EnsureMemory, so a bad format creates no memory object. Success
// leaves the data size alone, and bytes already held are then read under the new format.
bool AudioBuffer::SetupAudioBuffer(const FormatPtr& format) {
  if (!format || !format->IsValidAudioFormat() || !EnsureMemory()) {
    position_.SetInvalid();
    if (memory_) (void)memory_->SetDataSize(0);  // a shrink cannot fail
    return false;
  }
  format_ = format;
  position_ = AudioPosition(0, format->GetSampleFrequency());
  return true;
}

// When only the sizing fails the result is false, yet the format and position of the first step
// stay set.
bool AudioBuffer::SetupAudioBuffer(const FormatPtr& format, unsigned int bytes) {
  return SetupAudioBuffer(format) && SetDataBufferSize(bytes, false);
}

// A negative size is refused before anything is touched, unlike a bad format, which invalidates
// the position and empties the data.
bool AudioBuffer::SetupAudioBuffer(const FormatPtr& format, int bytes) {
  return bytes >= 0 && SetupAudioBuffer(format, static_cast<unsigned int>(bytes));
}

bool AudioBuffer::SetupAudioBuffer(const FormatPtr& format, SampleCounter frames) {
  if (!SetupAudioBuffer(format)) return false;
  PcmLayout layout;
  unsigned int bytes = 0;
  return GetPcmLayout(layout, true) && BytesOfFrames(frames, layout.frameBytes, bytes) &&
         SetDataBufferSize(bytes, false);
}

void AudioBuffer::ResetAudioBuffer() {
  format_.reset();
  position_.SetInvalid();
  if (memory_) (void)memory_->SetDataSize(0);  // a shrink cannot fail
}

void AudioBuffer::CleanupAudioBuffer() {
  format_.reset();
  position_.SetInvalid();
  if (memory_ && !memory_->IsMemoryAttached()) memory_->ReleaseBufferMemory();
}

// Only the bytes go; the memory object stays in place for a later resize.
bool AudioBuffer::ReleaseDataBuffer() { return memory_ && memory_->SetMemorySize(0, true); }

unsigned char* AudioBuffer::GetMemoryPtr() const {
  return memory_ ? memory_->GetMemoryPtr() : nullptr;
}

unsigned int AudioBuffer::GetDataSize() const { return memory_ ? memory_->GetDataSize() : 0; }

unsigned int AudioBuffer::GetMemorySize() const { return memory_ ? memory_->GetMemorySize() : 0; }

// The rate test matters after a failed setup, which keeps the old format but invalidates the
// position.
bool AudioBuffer::IsValidAudioBuffer() const {
  return position_.GetSampleRate() != 0 && format_ && format_->IsValidAudioFormat();
}

bool AudioBuffer::IsPcmAudioBuffer() const { return format_ && format_->IsPcmAudioFormat(); }

bool AudioBuffer::IsCompressedAudioBuffer() const {
  return format_ && format_->IsCompressedAudioFormat();
}

AudioCodecType AudioBuffer::GetAudioCodecType() const {
  return format_ ? format_->GetCodecType() : AudioCodecType::Undefined;
}

unsigned int AudioBuffer::GetNumChannels() const {
  return format_ ? format_->GetNumberOfChannels() : 0;
}

unsigned int AudioBuffer::GetSampleFrequency() const {
  return format_ ? format_->GetSampleFrequency() : 0;
}

SampleCounter AudioBuffer::GetNumPcmSamples() const {
  PcmLayout layout;
  return GetPcmLayout(layout, false) ? layout.frames : 0;
}

// Planar data is refused even for one channel. For 16-bit stereo, frame 10 starts at byte 40.
unsigned char* AudioBuffer::GetSampleMemoryPtrByOffset(const SampleCounter& frame) const {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, true) || layout.planar || frame < 0 ||
      frame >= layout.frames)
    return nullptr;
  return memory_->GetMemoryPtr() + static_cast<std::size_t>(frame) * layout.frameBytes;
}

AudioPosition AudioBuffer::GetEndingAudioPosition() const {
  if (!format_ || !format_->IsPcmAudioFormat() || !position_.IsValid()) return {};
  return position_ + GetNumPcmSamples();
}

AudioPosition AudioBuffer::GetBufferDuration() const {
  if (!format_ || format_->GetSampleFrequency() == 0) return {};
  return {GetNumPcmSamples(), format_->GetSampleFrequency()};
}

// Planar blocks must move while both strides fit in memory: before a shrink, which could cut off
// the last channels, and after a growth, which provides the room. Two float channels going from
// 800 to 400 bytes change stride from 400 to 200, so channel 1 has to leave byte 400 before the
// memory is reduced. A failed growth returns before any block has moved.
bool AudioBuffer::SetDataBufferSize(unsigned int bytes, bool exact) {
  if (!EnsureMemory()) return false;
  PcmLayout layout;
  const bool valid = format_ && format_->IsValidAudioFormat();
  const bool planar = valid && GetPcmLayout(layout, true) && layout.planar && layout.channels > 1;
  const unsigned int old = memory_->GetDataSize();
  const bool shrunk = planar && bytes < old;
  if (shrunk) _RelocatePLanarPcmData(old, bytes);
  if (!memory_->SetMemorySize(bytes, exact)) {
    // The channels already moved to the smaller stride: the larger memory
    // holds them as well.
    return shrunk && memory_->SetDataSize(bytes);
  }
  if (planar && 0 < old && old < bytes) _RelocatePLanarPcmData(old, bytes);
  return memory_->SetDataSize(bytes);
}

// Channel 0 starts at byte 0 under either stride and stays put. Strides count whole frames only,
// and the tail each channel gains in a growth is not filled here.
void AudioBuffer::_RelocatePLanarPcmData(unsigned int oldBytes, unsigned int newBytes) {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, false) || layout.channels < 2) return;
  const std::size_t oldStride = std::size_t{oldBytes / layout.frameBytes} * layout.bytesPerSample;
  const std::size_t newStride = std::size_t{newBytes / layout.frameBytes} * layout.bytesPerSample;
  unsigned char* const memory = memory_->GetMemoryPtr();
  if (oldStride > newStride) {
    // Blocks move down, so ascending order writes only over places already vacated. A block may
    // overlap its own destination, hence memmove.
    for (std::size_t c = 1; c < layout.channels; ++c)
      std::memmove(memory + c * newStride, memory + c * oldStride, newStride);
  } else {
    // Blocks move up, so the last goes first. With three channels and a stride going from 4 to 6,
    // channel 2 moves from 8 to 12, then channel 1 from 4 to 6; the reverse order would overwrite
    // bytes 8 and 9 of channel 2 before they were moved.
    for (std::size_t c = layout.channels - 1; c >= 1; --c)
      std::memmove(memory + c * newStride, memory + c * oldStride, oldStride);
  }
}

bool AudioBuffer::SetPcmSampleSize(SampleCounter frames, bool exact) {
  PcmLayout layout;
  unsigned int bytes = 0;
  return GetPcmLayout(layout, true) && BytesOfFrames(frames, layout.frameBytes, bytes) &&
         SetDataBufferSize(bytes, exact);
}

std::pair<unsigned char*, unsigned int> AudioBuffer::GetBufferSpaceForWriting(
    const SampleCounter& offset, const SampleCounter& frames) {
  PcmLayout layout;
  unsigned int start = 0;
  unsigned int bytes = 0;
  unsigned int needed = 0;
  // One planar channel lies exactly like interleaved data and is accepted. The sum is checked in
  // 64 bits because two sizes that each fit could wrap together.
  if (!GetPcmLayout(layout, true) || (layout.planar && layout.channels > 1) ||
      !BytesOfFrames(offset, layout.frameBytes, start) ||
      !BytesOfFrames(frames, layout.frameBytes, bytes) ||
      std::uint64_t{start} + bytes > kMaxBufferBytes || !EnsureMemory())
    return {nullptr, 0};
  needed = start + bytes;
  // Plain SetDataSize suffices, as no channel blocks can need moving. The pointer is fetched after
  // it because growth may move the memory. With 4-byte frames, offset 100 and 50 frames need 600
  // bytes; a gap between the old end and the offset becomes data without being filled here.
  if (memory_->GetDataSize() < needed && !memory_->SetDataSize(needed)) return {nullptr, 0};
  return {memory_->GetMemoryPtr() + start, bytes};
}

// The start position is not advanced, so a caller that tracks time has to move it separately.
SampleCounter AudioBuffer::DropFrontAudioSamples(SampleCounter frames) {
  PcmLayout layout;
  if (!memory_ || !GetPcmLayout(layout, false) || layout.frames == 0) return 0;
  const SampleCounter held = layout.frames;
  if (frames >= held) {
    (void)memory_->SetDataSize(0);  // shrinks here and below cannot fail
    return 0;
  }
  // From here on 0 < frames < held, so the byte products below stay under the present data size
  // and fit 32 bits.
  if (frames <= 0) return held;
  const SampleCounter left = held - frames;
  if (!layout.planar || layout.channels < 2) {
    memory_->PopFront(static_cast<unsigned int>(frames) * layout.frameBytes);
    return left;
  }
  unsigned char* const memory = memory_->GetMemoryPtr();
  const std::size_t sample = layout.bytesPerSample;
  const std::size_t oldStride = static_cast<std::size_t>(held) * sample;
  const std::size_t newStride = static_cast<std::size_t>(left) * sample;
  const std::size_t dropped = static_cast<std::size_t>(frames) * sample;
  // Dropping and closing up happen in one pass, channel 0 included. For 16-bit stereo, 10 frames
  // less 4 give strides 20 and 12: bytes 8 to 19 go to 0, bytes 28 to 39 go to 12, and 24 bytes
  // remain. Ascending order never overwrites a later channel's unread samples.
  for (std::size_t c = 0; c < layout.channels; ++c)
    std::memmove(memory + c * newStride, memory + c * oldStride + dropped, newStride);
  (void)memory_->SetDataSize(static_cast<unsigned int>(left) * layout.frameBytes);
  return left;
}

// The VideoPosition overloads are defined here because the header only forward-declares that
// class.
bool AudioBuffer::SetAudioPosition(const VideoPosition& position) {
  return position_.Set(position);
}

void AudioBuffer::AddAudioPosition(const VideoPosition& position) { position_ += position; }

}  // namespace media
