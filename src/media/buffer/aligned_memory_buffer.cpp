/*
 * Keeps a byte block with a memory size and a data size, and moves to a new block when a write
 * does not fit. Owned blocks come from _AllocateBufferMemory, which points memory_ past the front
 * guard, and go back through _FreeBufferMemory, which undoes that step. The put and push
 * operations grow through Grow and hold the old block in a RetiredBlock until the source is
 * copied, since the source may lie in it. Attached memory is written in place, and a write that
 * would outgrow it fails.
 */
#include "media/buffer/aligned_memory_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "base/core/environment.h"
#include "base/thread/my_thread.h"

namespace media {

constinit std::atomic<std::uint32_t> mem_assert_flag{0};

namespace {

constexpr std::uint64_t kAlignment = 32;
constexpr std::uint64_t kGuardBytes = 32;
constexpr std::uint64_t kMaxBlockBytes = std::numeric_limits<std::uint32_t>::max();

// Null selects os::aligned_malloc. Constant initialisation makes this valid even for buffers built
// during static start-up.
constinit std::atomic<impl::AlignedMalloc> allocateBlock{nullptr};

void* AllocateBlock(std::uint32_t size) {
  const impl::AlignedMalloc allocate = allocateBlock.load(std::memory_order_acquire);
  return allocate ? allocate(size, kAlignment) : os::aligned_malloc(size, kAlignment);
}

void LogAllocationFailure(unsigned int size) {
  // Only the failure that starts a run is logged; the next success re-arms.
  if (mem_assert_flag.fetch_add(1) != 0) return;
  char text[128];
  std::snprintf(text, sizeof(text),
                "AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has failed to "
                "allocate %u (0x%X) bytes",
                size, size);
  DoLogging(text);
}

// Whether [a, a + aSize) and [b, b + bSize) share a byte; compared as
// addresses, since the two need not lie in one object.
bool Overlaps(const unsigned char* a, std::uint64_t aSize, const unsigned char* b,
              std::uint64_t bSize) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  // The ranges are half open, so neighbours do not overlap: [0, 32) and [32, 64) fail the test 32
  // < 32.
  return x < y + bSize && y < x + aSize;
}

constexpr char kNoSourceText[] = "AlignedMemoryBuffer::PutDataToBuffer(): !pt_data";

// Frees a retired block when the scope ends, after the bytes that may lie
// in it were copied.
class RetiredBlock {
 public:
  explicit RetiredBlock(void (*release)(unsigned char*)) : release_(release) {}
  ~RetiredBlock() { release_(block); }
  RetiredBlock(const RetiredBlock&) = delete;
  RetiredBlock& operator=(const RetiredBlock&) = delete;

  // Stays null when nothing was retired; the release function must accept that, as
  // _FreeBufferMemory does.
  unsigned char* block = nullptr;

 private:
  void (*release_)(unsigned char*);
};

}  // namespace

namespace impl {

AlignedMalloc SetAlignedMalloc(AlignedMalloc allocate) {
  return allocateBlock.exchange(allocate, std::memory_order_acq_rel);
}

}  // namespace impl

void DoLogging(const char* text) {
  Environment environment;
  IEnvironment* const process = environment.Get();
  if (!process) return;
  if (const auto log = process->DebugLog()) log->LogRecord(std::string_view(text));
}

AlignedMemoryBuffer::AlignedMemoryBuffer(const AlignedMemoryBuffer& other) {
  if (other.dataSize_ == 0) return;
  if (!other.memory_) {
    DoLogging(kNoSourceText);
    return;
  }
  if (!_AllocateBufferMemory(other.dataSize_)) return;
  std::memcpy(memory_, other.memory_, other.dataSize_);
  dataSize_ = other.dataSize_;
}

// Reuses the present memory when the data fits. An attached target stays attached, so the bytes
// are then written into the caller's memory.
AlignedMemoryBuffer& AlignedMemoryBuffer::operator=(const AlignedMemoryBuffer& other) {
  if (this != &other && !CopyDataFromAnotherBuffer(other)) throw std::bad_alloc();
  return *this;
}

AlignedMemoryBuffer::~AlignedMemoryBuffer() {
  if (!attached_) _FreeBufferMemory(memory_);
}

bool AlignedMemoryBuffer::_AllocateBufferMemory(unsigned int size) {
  // The sum is made in 64 bits so that a size near 4 GiB cannot wrap. A size of 100 becomes 128,
  // and the block with both guards is 192 bytes.
  const std::uint64_t rounded = (std::uint64_t{size} + kAlignment - 1) & ~(kAlignment - 1);
  void* block = nullptr;
  if (rounded + 2 * kGuardBytes <= kMaxBlockBytes)
    block = AllocateBlock(static_cast<std::uint32_t>(rounded + 2 * kGuardBytes));
  if (!block) {
    LogAllocationFailure(size);
    return false;
  }
  mem_assert_flag.store(0);
  // The front guard is as long as the alignment, so memory_ stays 32-byte aligned.
  memory_ = static_cast<unsigned char*>(block) + kGuardBytes;
  attached_ = false;
  memorySize_ = static_cast<unsigned int>(rounded);
  // Only the guards are zeroed; the bytes between them are left uninitialised.
  std::memset(memory_ - kGuardBytes, 0, kGuardBytes);
  std::memset(memory_ + rounded, 0, kGuardBytes);
  return true;
}

void AlignedMemoryBuffer::_FreeBufferMemory(unsigned char* memory) {
  // The allocator knows the block by its start, one guard before the pointer. Attached memory has
  // no such guard and must never be passed here.
  if (memory) os::aligned_free(memory - kGuardBytes);
}

void AlignedMemoryBuffer::Clear() {
  if (!attached_) _FreeBufferMemory(memory_);
  memory_ = nullptr;
  memorySize_ = 0;
  dataSize_ = 0;
  attached_ = false;
}

bool AlignedMemoryBuffer::Grow(unsigned int size, unsigned char*& retired) {
  // The old fields are saved first because _AllocateBufferMemory overwrites them.
  unsigned char* const old = memory_;
  const bool oldAttached = attached_;
  const unsigned int kept = old ? dataSize_ : 0;
  if (!_AllocateBufferMemory(size)) return false;
  // The limit matters when shrinking: 100 data bytes reallocated to 40 get 64 bytes of memory, and
  // 64 data bytes remain.
  const unsigned int copied = std::min(kept, memorySize_);
  if (copied) std::memcpy(memory_, old, copied);
  dataSize_ = copied;
  if (!oldAttached) retired = old;
  return true;
}

bool AlignedMemoryBuffer::Reallocate(unsigned int size) {
  RetiredBlock retired(_FreeBufferMemory);
  return Grow(size, retired.block);
}

void AlignedMemoryBuffer::AttachMemoryToBuffer(void* memory, unsigned int memorySize,
                                               unsigned int dataSize) {
  Clear();
  memory_ = static_cast<unsigned char*>(memory);
  memorySize_ = memory ? memorySize : 0;
  dataSize_ = std::min(dataSize, memorySize_);
  attached_ = true;
}

void AlignedMemoryBuffer::DetachMemoryFromBuffer() { Clear(); }

void AlignedMemoryBuffer::ReleaseBufferMemory() { Clear(); }

void AlignedMemoryBuffer::SwapBuffersMemory(AlignedMemoryBuffer& other) noexcept {
  std::swap(memory_, other.memory_);
  std::swap(memorySize_, other.memorySize_);
  std::swap(dataSize_, other.dataSize_);
  // Ownership must travel with the pointer, or the destructor would free a caller's memory or leak
  // an owned block.
  std::swap(attached_, other.attached_);
}

unsigned int AlignedMemoryBuffer::GetDataFromBuffer(unsigned int offset, void* destination,
                                                    unsigned int maximum) const {
  // An empty buffer leaves here for every offset, so the copy never starts from null memory.
  if (offset >= dataSize_ || !destination) return 0;
  // With 100 data bytes, offset 90 and maximum 32, 10 bytes are copied.
  const unsigned int count = std::min(dataSize_ - offset, maximum);
  std::memcpy(destination, memory_ + offset, count);
  return count;
}

bool AlignedMemoryBuffer::SetMemorySize(unsigned int size, bool exact) {
  if (!exact) {
    if (memorySize_ >= size) return true;
    return !attached_ && Reallocate(size);
  }
  if (attached_) return size <= memorySize_;
  // Allocating for 0 would still take a block for the two guards, so the memory is dropped
  // instead.
  if (size == 0) {
    Clear();
    return true;
  }
  return Reallocate(size);
}

bool AlignedMemoryBuffer::SetDataSize(unsigned int size) {
  // The data size changes only after the memory is there, so a failure leaves it as it was.
  if (memorySize_ < size && (attached_ || !Reallocate(size))) return false;
  dataSize_ = size;
  return true;
}

bool AlignedMemoryBuffer::PutDataToBuffer(unsigned int offset, const void* bytes,
                                          unsigned int count) {
  const std::uint64_t end = std::uint64_t{offset} + count;
  if (end > kMaxBlockBytes) return false;
  // A write that grows past the offset grows once, to its end: growing to
  // the offset first would free the block the source may lie in. The data
  // below the offset is all kept either way.
  if (memorySize_ < offset && count != 0 && bytes) {
    if (attached_) return false;
  } else if (!SetDataSize(offset)) {
    return false;
  }
  if (count == 0) return true;
  if (!bytes) {
    DoLogging(kNoSourceText);
    return false;
  }
  // Grow carries over only the data below the offset; a source further on is still read from the
  // retired block.
  RetiredBlock retired(_FreeBufferMemory);
  if (memorySize_ < end && (attached_ || !Grow(static_cast<unsigned int>(end), retired.block)))
    return false;
  std::memmove(memory_ + offset, bytes, count);
  dataSize_ = static_cast<unsigned int>(end);
  return true;
}

// Growth leaves little spare room, so many small pushes reallocate often; reserving with
// SetMemorySize first avoids that.
bool AlignedMemoryBuffer::PushBack(const void* bytes, unsigned int count) {
  if (count == 0) return true;
  if (!bytes) {
    DoLogging("AlignedMemoryBuffer::PushBack() - !buf");
    return false;
  }
  const std::uint64_t end = std::uint64_t{dataSize_} + count;
  RetiredBlock retired(_FreeBufferMemory);
  if (memorySize_ < end &&
      (attached_ || end > kMaxBlockBytes || !Grow(static_cast<unsigned int>(end), retired.block))) {
    DoLogging("AlignedMemoryBuffer::PushBack() - SetMemorySize has failed");
    return false;
  }
  std::memmove(memory_ + dataSize_, bytes, count);
  dataSize_ = static_cast<unsigned int>(end);
  return true;
}

bool AlignedMemoryBuffer::PushFront(const void* bytes, unsigned int count) {
  if (count == 0) return true;
  if (!bytes) {
    DoLogging("AlignedMemoryBuffer::PushFront() !buf");
    return false;
  }
  const std::uint64_t end = std::uint64_t{dataSize_} + count;
  RetiredBlock retired(_FreeBufferMemory);
  if (memorySize_ < end &&
      (attached_ || end > kMaxBlockBytes || !Grow(static_cast<unsigned int>(end), retired.block))) {
    DoLogging("AlignedMemoryBuffer::PushFront() - SetMemorySize has failed");
    return false;
  }
  const auto* const source = static_cast<const unsigned char*>(bytes);
  // Tested after any growth: a source in the retired block no longer overlaps and takes the plain
  // branch. In place, pushing CD in front of ABCD makes ABCDCD, then CDABCD.
  if (Overlaps(source, count, memory_, memorySize_)) {
    // The source lies in the memory that the data moves through: it is put
    // behind the data first and rotated to the front, in place.
    std::memmove(memory_ + dataSize_, source, count);
    std::rotate(memory_, memory_ + dataSize_, memory_ + end);
  } else {
    // The data must move up before the source is written, or its first bytes would be lost.
    std::memmove(memory_ + count, memory_, dataSize_);
    std::memcpy(memory_, source, count);
  }
  dataSize_ = static_cast<unsigned int>(end);
  return true;
}

bool AlignedMemoryBuffer::PopFront(unsigned int count) {
  if (count == 0) return true;
  if (count < dataSize_) {
    // Moves all remaining bytes down, so the cost grows with what is left, not with what is
    // dropped.
    std::memmove(memory_, memory_ + count, dataSize_ - count);
    dataSize_ -= count;
    return true;
  }
  const bool whole = count == dataSize_;
  dataSize_ = 0;
  return whole;
}

bool AlignedMemoryBuffer::PopBack(unsigned int count) {
  if (count == 0) return true;
  if (count > dataSize_) {
    DoLogging("AlignedMemoryBuffer::PopBack byte_size > _DataSize");
    dataSize_ = 0;
    return false;
  }
  dataSize_ -= count;
  return true;
}

bool AlignedMemoryBuffer::CopyDataFromAnotherBuffer(const AlignedMemoryBuffer& source) {
  if (this == &source) return true;
  // Emptied up front, so a failed copy leaves no old data behind.
  dataSize_ = 0;
  if (source.dataSize_ == 0) return true;
  if (!source.memory_) {
    DoLogging(kNoSourceText);
    return false;
  }
  if (memorySize_ < source.dataSize_) {
    if (attached_) return false;
    // The old data is being replaced, so a plain allocation serves instead of Grow, and the old
    // block is freed only once the new one exists.
    unsigned char* const old = memory_;
    if (!_AllocateBufferMemory(source.dataSize_)) return false;
    _FreeBufferMemory(old);
  }
  std::memcpy(memory_, source.memory_, source.dataSize_);
  dataSize_ = source.dataSize_;
  return true;
}

bool AlignedMemoryBuffer::MoveDataFromAnotherBuffer(AlignedMemoryBuffer& source) {
  if (this == &source) return true;
  // This buffer is empty from here on, so the swap below also leaves the source empty.
  Clear();
  if (!source.attached_) {
    SwapBuffersMemory(source);
    return true;
  }
  if (source.dataSize_ != 0) {
    if (!source.memory_) {
      DoLogging(kNoSourceText);
      return false;
    }
    if (!_AllocateBufferMemory(source.dataSize_)) return false;
    std::memcpy(memory_, source.memory_, source.dataSize_);
    dataSize_ = source.dataSize_;
  }
  // Reached only after a successful copy; on failure the source keeps its data.
  source.Clear();
  return true;
}

}  // namespace media
