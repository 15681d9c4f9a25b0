/*
 * Manages one malloc block or attached memory, with data_size_ counting the bytes in use out of
 * memory_size_. Growth goes through Regrow, which always ends with an owned block, so attached
 * memory is left behind once it is too small.
 */
#include "base/fs/memory_buffer.h"

#include <cstdlib>
#include <cstring>

MemoryBuffer::~MemoryBuffer() { Free(); }

// The old block is released only after the new one exists, so a failed allocation changes nothing.
// A size of 0 still allocates one byte, which keeps data_ non-null.
bool MemoryBuffer::Regrow(std::uint32_t size, std::uint32_t keep) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (block == nullptr) return false;
  if (keep != 0) std::memcpy(block, data_, keep);
  if (owned_) std::free(data_);
  data_ = block;
  memory_size_ = size;
  owned_ = true;
  return true;
}

std::uint8_t* MemoryBuffer::EnsureFreeSpace(std::uint32_t n) {
  if (memory_size_ - data_size_ < n) {
    // The first test stops the 32-bit sum from wrapping to a small size.
    if (n > UINT32_MAX - data_size_ || !Regrow(data_size_ + n, data_size_)) return nullptr;
  }
  return data_ == nullptr ? nullptr : data_ + data_size_;
}

std::uint32_t MemoryBuffer::SetDataSize(std::uint32_t n) {
  if (n > memory_size_ && !Regrow(n, data_size_)) return data_size_;
  data_size_ = n;
  return n;
}

bool MemoryBuffer::CopyFrom(const MemoryBuffer& other) {
  if (&other == this) return true;
  if (other.data_size_ == 0) {
    data_size_ = 0;
    return true;
  }
  if (other.data_size_ > memory_size_ && !Regrow(other.data_size_, 0)) return false;
  std::memcpy(data_, other.data_, other.data_size_);
  data_size_ = other.data_size_;
  return true;
}

std::uint8_t* MemoryBuffer::Allocate(std::uint32_t n) {
  data_size_ = 0;
  if (data_ == nullptr || memory_size_ < n) {
    if (!Regrow(n, 0)) return nullptr;
  }
  return data_;
}

void MemoryBuffer::Free() {
  if (owned_) std::free(data_);
  data_ = nullptr;
  memory_size_ = 0;
  data_size_ = 0;
  owned_ = false;
}

void MemoryBuffer::Attach(void* memory, std::uint32_t memorySize, std::uint32_t dataSize,
                          bool owned) {
  if (owned_ && memory != data_) std::free(data_);
  data_ = static_cast<std::uint8_t*>(memory);
  memory_size_ = memorySize;
  data_size_ = dataSize;
  owned_ = owned;
}
