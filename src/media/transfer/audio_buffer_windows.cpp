// The windows and sizes of the audio buffer's sample transfers: where a
// transfer reads or writes, how the data grows for it, and whether a
// source buffer's bytes lie in this buffer's memory.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/internal/byte_sizes.h"
#include "media/internal/sample_dispatch.h"

namespace media {
using impl::BytesOfFrames;
using impl::ToFrames32;

namespace {

// The buffer's side of a window (the record and the layout are private
// types of the buffer, reached by deduction).
template <class Info, class Layout>
void Record(Info& info, const Layout& layout) {
  info.channels = layout.channels;
  info.bits = layout.bits;
  info.isFloat = layout.isFloat;
  info.planar = layout.planar;
  info.frameBytes = layout.frameBytes;
}

}  // namespace

bool AudioBuffer::GetFilledLayout(PcmLayout& layout) const {
  return memory_ && GetPcmLayout(layout, true) && layout.frames > 0;
}

unsigned char* AudioBuffer::_PrepareCopyConvertFromBuf(CopyConvertInfo& info) const {
  info.frames = 0;
  PcmLayout layout;
  unsigned int count = 0;
  if (!GetFilledLayout(layout) || !ToFrames32(info.count, count)) return nullptr;
  // A planar block of several channels has no frame at an offset.
  if (layout.channels > 1 && (info.monoOnly || (layout.planar && info.offset != 0))) return nullptr;
  Record(info, layout);
  info.framesHeld = layout.frames;
  if (info.offset < 0 || info.offset >= layout.frames) return nullptr;
  const SampleCounter rest = layout.frames - info.offset;
  info.frames = count != 0 && count < rest ? count : rest;
  return memory_->GetMemoryPtr() + static_cast<std::size_t>(info.offset) * layout.frameBytes;
}

unsigned char* AudioBuffer::_PrepareCopyConvertToBuf(CopyConvertInfo& info) {
  info.frames = 0;
  PcmLayout layout;
  unsigned int offset = 0;
  unsigned int count = 0;
  unsigned int endBytes = 0;
  if (!GetPcmLayout(layout, true) || (info.floatOnly && !layout.isFloat) ||
      !ToFrames32(info.offset, offset) || !ToFrames32(info.count, count) || count == 0 ||
      (layout.channels > 1 && (info.monoOnly || layout.planar)) ||
      !BytesOfFrames(SampleCounter{offset} + count, layout.frameBytes, endBytes) || !EnsureMemory())
    return nullptr;
  Record(info, layout);
  const unsigned int oldBytes = memory_->GetDataSize();
  info.framesHeld = layout.frames;  // 0 for memory made just now
  info.frames = count;
  if (info.framesHeld < SampleCounter{offset} + count) {
    if (memory_->SetDataSize(endBytes)) {
      if (info.zeroFill) std::memset(memory_->GetMemoryPtr() + oldBytes, 0, endBytes - oldBytes);
    } else {
      // Only the frames the data already holds behind the offset.
      info.frames = std::max<SampleCounter>(info.framesHeld, offset) - offset;
    }
  }
  if (info.frames == 0) return nullptr;
  return memory_->GetMemoryPtr() + std::size_t{offset} * layout.frameBytes;
}

bool AudioBuffer::SharesBytesWith(const AudioBuffer& source) const {
  if (!memory_ || !source.memory_) return false;
  if (memory_ == source.memory_) return true;
  // Attached memory of two memory objects may still be the same bytes.
  const std::uint64_t own = reinterpret_cast<std::uintptr_t>(memory_->GetMemoryPtr());
  const std::uint64_t other = reinterpret_cast<std::uintptr_t>(source.memory_->GetMemoryPtr());
  const unsigned int ownSize = memory_->GetMemorySize();
  const unsigned int otherSize = source.memory_->GetDataSize();
  if (own == 0 || other == 0 || ownSize == 0 || otherSize == 0) return false;
  return other < own + ownSize && own < other + otherSize;
}

unsigned char* AudioBuffer::ResizeForContent(const PcmLayout& layout, SampleCounter frames) {
  unsigned int bytes = 0;
  if (!BytesOfFrames(frames, layout.frameBytes, bytes) || !EnsureMemory() ||
      !memory_->SetDataSize(bytes))
    return nullptr;
  return memory_->GetMemoryPtr();
}

bool AudioBuffer::GrowToFrames(PcmLayout& layout, SampleCounter needed) {
  unsigned int bytes = 0;
  if (!BytesOfFrames(needed, layout.frameBytes, bytes)) return false;
  if (memory_ && layout.frames >= needed) return true;
  if (!SetDataBufferSize(bytes, false)) return false;
  layout.frames = needed;
  return true;
}

}  // namespace media
