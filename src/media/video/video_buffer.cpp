/*
 * Manages the state of one frame: position, format and memory are set up together, resized,
 * queried and released. The public set-ups check the class of the format, then the common step
 * takes it, and only then is the data sized from the format or the caller's byte count. The memory
 * object is created on first need and kept across resets, so a later set-up can reuse it. Format
 * and memory are held by shared pointers, so another buffer may be using the same ones.
 */
#include "media/video/video_buffer.h"

#include <new>
#include <stdexcept>

#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_position.h"
#include "media/video/video_format.h"

namespace media {
namespace {
constexpr char kVideoBufferCounterName[] = "VideoBuffer";
}

VideoBuffer::VideoBuffer() : usageCounter_(kVideoBufferCounterName) {}

VideoBuffer::VideoBuffer(impl::PoolConstruct construct)
    : usageCounter_(kVideoBufferCounterName, construct.node->usageCounters),
      poolLink_(construct.node) {}

// The memory is offered to the pool link here, before the members are destroyed and this buffer's
// reference goes.
VideoBuffer::~VideoBuffer() { poolLink_.KeepMemory(memory_); }

// Turns a failed allocation of the memory object into false, which keeps the noexcept promise. It
// creates only the object; the data size is set separately.
bool VideoBuffer::EnsureMemory() noexcept {
  if (memory_) return true;
  try {
    memory_ = std::make_shared<AlignedMemoryBuffer>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Has to run before any set-up: EnsureMemory would otherwise create a new object, and this call
// would then find memory present and take nothing.
void VideoBuffer::AdoptPoolMemory() noexcept {
  if (!memory_) memory_ = poolLink_.TakeMemory();
}

bool VideoBuffer::_SetupVideoBuffer(FormatPtr format) {
  // The format is tested before EnsureMemory, so a refused format does not cause an allocation.
  if (!format || !format->IsValidVideoFormat() || !EnsureMemory()) {
    position_.SetInvalid();
    if (memory_) (void)memory_->SetDataSize(0);  // a shrink cannot fail
    return false;
  }
  (void)memory_->SetDataSize(0);
  // The frame rate is read before the move below, which leaves `format` empty.
  position_ = VideoPosition(0, format->GetFrameRate());
  format_ = std::move(format);
  return true;
}

bool VideoBuffer::SetupVideoBuffer(FormatPtr format, CreateType type) {
  // A format refused by these first tests leaves the buffer untouched. Once they pass, the common
  // set-up can fail only for want of memory, and that failure does invalidate the position.
  if (!format || !format->IsValidVideoFormat() || !format->IsRasterVideoFormat() ||
      !_SetupVideoBuffer(std::move(format)))
    return false;
  switch (type) {
    case RasterEmpty:
      return SetDataBufferSize(0);
    case RasterFrame:
      return _SetupRasterBuffer();
    default:
      throw std::invalid_argument("video buffer: a raster set-up is RasterEmpty or RasterFrame");
  }
}

// The && chain fixes the order: the format is moved only after its last test, and the data is
// sized only after the set-up has set it to 0.
bool VideoBuffer::SetupVideoBuffer(FormatPtr format, unsigned bytes) {
  return format && format->IsValidVideoFormat() && format->IsCompressedVideoFormat() &&
         _SetupVideoBuffer(std::move(format)) && SetDataBufferSize(bytes);
}

bool VideoBuffer::SetDataBufferSize(unsigned bytes) {
  return EnsureMemory() && memory_->SetDataSize(bytes);
}

bool VideoBuffer::_SetupRasterBuffer() {
  return format_ && SetDataBufferSize(format_->GetRequiredBufferSize());
}

void VideoBuffer::CleanupVideoBuffer() {
  format_.reset();
  position_.SetInvalid();
  (void)ReleaseDataBuffer();
}

void VideoBuffer::ResetVideoBuffer() {
  format_.reset();
  position_.SetInvalid();
  if (memory_) (void)memory_->SetDataSize(0);  // a shrink cannot fail
}

// Works on the memory object itself, so buffers sharing it are affected too. The pointer is kept,
// so IsValidVideoBuffer can still be true afterwards.
bool VideoBuffer::ReleaseDataBuffer() { return memory_ && memory_->SetMemorySize(0, true); }

// Asks only that a memory object exists, not that it holds data; a RasterEmpty buffer is valid
// with data size 0.
bool VideoBuffer::IsValidVideoBuffer() const {
  return position_.IsValid() && format_ && format_->IsValidVideoFormat() && memory_;
}

bool VideoBuffer::IsRasterVideoBuffer() const { return format_ && format_->IsRasterVideoFormat(); }

bool VideoBuffer::IsCompressedVideoBuffer() const {
  return format_ && format_->IsCompressedVideoFormat();
}

VideoCodecType VideoBuffer::GetVideoCodecType() const {
  return format_ ? format_->GetCodecType() : VideoCodecType::Undefined;
}

// Needs the whole buffer to be valid, so an invalid position gives 0 even when the format knows
// its width.
unsigned VideoBuffer::GetPixelWidth() const {
  return IsValidVideoBuffer() ? format_->GetPixelWidth() : 0;
}

unsigned VideoBuffer::GetPixelHeight() const {
  return IsValidVideoBuffer() ? format_->GetPixelHeight() : 0;
}

const VideoFormat& VideoBuffer::RasterFormat() const {
  if (!IsRasterVideoBuffer()) throw std::logic_error("video buffer: no raster format");
  return *format_;
}

unsigned VideoBuffer::GetPlaneLineSize(unsigned plane) const {
  return RasterFormat().GetRequiredPlaneLineSize(plane);
}

unsigned VideoBuffer::GetPlaneSize(unsigned plane) const {
  return RasterFormat().GetRequiredPlaneSize(plane);
}

unsigned VideoBuffer::GetFormatBufferSize() const { return RasterFormat().GetRequiredBufferSize(); }

unsigned char* VideoBuffer::GetPlaneMemoryPtr(unsigned plane) const {
  const VideoFormat& format = RasterFormat();
  if (!memory_ || !memory_->GetMemoryPtr() || memory_->GetDataSize() == 0) return nullptr;
  const unsigned offset = format.GetPlaneOffset(plane);
  // A plane starting at offset 16 is null when the data size is 16 and present when it is 17; the
  // check covers the plane's first byte, not its full length.
  return offset < memory_->GetDataSize() ? memory_->GetMemoryPtr() + offset : nullptr;
}

unsigned VideoBuffer::GetBufferSize() const { return memory_ ? memory_->GetDataSize() : 0; }

unsigned char* VideoBuffer::GetBufferMemoryPtr() const {
  return memory_ ? memory_->GetMemoryPtr() : nullptr;
}

ratio::NaturalRatio32 VideoBuffer::GetFormatFrameRate() const {
  return format_ ? format_->GetFrameRate() : ratio::NaturalRatio32{0, 1};
}

VideoPosition VideoBuffer::GetEndingVideoPosition() const {
  if (!position_.IsValid()) return {};
  return position_ + 1;
}

VideoPosition VideoBuffer::GetBufferDuration() const {
  if (!format_) return {};
  // A duration is written as frame 1 at the format's rate: at 25 frames per second it stands for
  // 40 ms. The buffer's own position plays no part.
  const VideoPosition duration(1, format_->GetFrameRate());
  return duration.IsValid() ? duration : VideoPosition();
}

bool VideoBuffer::SetVideoPosition(const AudioPosition& position) {
  return position_.Set(position);
}

void VideoBuffer::AddVideoPosition(const AudioPosition& position) { position_ += position; }

// For example 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000, which combine to 0x44332211.
unsigned swaby(unsigned value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

}  // namespace media
