// The factories of video buffers and the process-wide pool they come from.

#include "media/buffer/aligned_memory_buffer.h"
#include "media/internal/modules.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"

namespace media {

// Null until the module's start-up function runs and again after its termination. The factories
// and ReturnToPool use it without a test, so buffers must be handed back before termination.
ObjectPool<VideoBuffer>* _VideoBufferPool = nullptr;

namespace impl {

// A start-up that failed in a later module leaves the pool made here; the
// next start-up keeps it.
void init_module_video_buffer() {
  if (!_VideoBufferPool) _VideoBufferPool = new ObjectPool<VideoBuffer>();
}

// Resetting the pointer lets a later start-up make a new pool, since the start-up function creates
// one only when it finds null.
void term_module_video_buffer() {
  delete _VideoBufferPool;
  _VideoBufferPool = nullptr;
}

}  // namespace impl

namespace {

using Wish = impl::SpareWish;

// The empty pointer has to be made before the pool is touched, so these two statements cannot be
// folded into one that reads the pool first.
VideoBufferPtr NewVideoBuffer(const Wish& wish = {}) {
  VideoBufferPtr buffer;  // a library user: the pool exists from here on
  buffer.reset(_VideoBufferPool->ObtainObjectInstance(wish));
  return buffer;
}

bool Fits(const VideoFormat& format, VideoBuffer::CreateType type) {
  if (!format.IsValidVideoFormat()) return false;
  switch (type) {
    case VideoBuffer::Compressed:
      return format.IsCompressedVideoFormat();
    case VideoBuffer::RasterEmpty:
    case VideoBuffer::RasterFrame:
      return format.IsRasterVideoFormat();
    // Any and unknown values accept every valid format, raster or compressed.
    default:
      return true;
  }
}

}  // namespace

void VideoBuffer::ReturnToPool(VideoBuffer* buffer) noexcept {
  _VideoBufferPool->ReturnObjectInstance(buffer);
}

VideoBufferPtr VideoBuffer::Allocate() { return NewVideoBuffer(); }

// Shares rather than copies: pixels written through one buffer show in the other, while each has
// its own position. No memory is asked of the pool, as the other's is used.
VideoBufferPtr VideoBuffer::Allocate(const VideoBuffer& other) {
  VideoBufferPtr buffer = NewVideoBuffer();
  buffer->position_ = other.position_;
  buffer->format_ = other.format_;
  buffer->memory_ = other.memory_;
  return buffer;
}

VideoBufferPtr VideoBuffer::Allocate(FormatPtr format, CreateType type) {
  if (!format || !Fits(*format, type)) return {};
  // Computed before the format is moved away. The same number serves as the wish to the pool and
  // as the final data size; types other than RasterFrame give 0.
  const unsigned bytes = type == RasterFrame ? format->GetRequiredBufferSize() : 0;
  VideoBufferPtr buffer = NewVideoBuffer({Wish::Kind::Block, bytes});
  // Comes before the set-up so that memory from the pool, if any, is used instead of a new object.
  buffer->AdoptPoolMemory();
  // On failure the reset hands the half-prepared buffer back to the pool and the caller gets an
  // empty pointer.
  if (!buffer->_SetupVideoBuffer(std::move(format)) || !buffer->SetDataBufferSize(bytes))
    buffer.reset();
  return buffer;
}

VideoBufferPtr VideoBuffer::Allocate(const VideoFormat& format, CreateType type) {
  // Tested before cloning, so a refused format costs no copy.
  return Fits(format, type) ? Allocate(FormatPtr(format.Clone()), type) : VideoBufferPtr();
}

VideoBufferPtr VideoBuffer::Allocate(FormatPtr format, unsigned bytes) {
  // SetupVideoBuffer repeats these tests; making them here first avoids taking a buffer from the
  // pool for a format that will be refused.
  if (!format || !format->IsValidVideoFormat() || !format->IsCompressedVideoFormat()) return {};
  VideoBufferPtr buffer = NewVideoBuffer({Wish::Kind::Block, bytes});
  buffer->AdoptPoolMemory();
  if (!buffer->SetupVideoBuffer(std::move(format), bytes)) buffer.reset();
  return buffer;
}

VideoBufferPtr VideoBuffer::Allocate(const VideoFormat& format, unsigned bytes) {
  return format.IsValidVideoFormat() && format.IsCompressedVideoFormat()
             ? Allocate(FormatPtr(format.Clone()), bytes)
             : VideoBufferPtr();
}

}  // namespace media
