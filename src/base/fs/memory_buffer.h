// A growable block of bytes; the whole-file reader fills one. Owned blocks
// come from malloc; attached memory may belong to someone else.
//
// Thread contract: owner thread.
#pragma once

#include <cstdint>

class MemoryBuffer {
 public:
  MemoryBuffer() = default;
  MemoryBuffer(const MemoryBuffer&) = delete;
  MemoryBuffer& operator=(const MemoryBuffer&) = delete;
  virtual ~MemoryBuffer();

  std::uint8_t* GetData() const { return data_; }
  std::uint32_t GetDataSize() const { return data_size_; }
  std::uint32_t GetMemorySize() const { return memory_size_; }
  bool IsOwned() const { return owned_; }

  // Room for n more bytes after the data (grows to exactly data size + n);
  // a pointer to the first byte after the data, or null when there is no
  // block (also when the memory cannot be had).
  std::uint8_t* EnsureFreeSpace(std::uint32_t n);
  // Grows the block to exactly n bytes when needed (never shrinks) and sets
  // the data size; returns the data size, which stays as it was when the
  // memory cannot be had.
  std::uint32_t SetDataSize(std::uint32_t n);
  // Copies the other buffer's data; false when the memory cannot be had.
  [[nodiscard]] bool CopyFrom(const MemoryBuffer& other);
  // Data size 0 and at least n bytes of memory; null when they cannot be had.
  std::uint8_t* Allocate(std::uint32_t n);
  void Free();
  void Attach(void* memory, std::uint32_t memorySize, std::uint32_t dataSize, bool owned);

 private:
  // Replaces the block by a new one of `size` bytes keeping `keep` bytes.
  bool Regrow(std::uint32_t size, std::uint32_t keep);

  std::uint8_t* data_ = nullptr;
  std::uint32_t memory_size_ = 0;
  std::uint32_t data_size_ = 0;
  bool owned_ = false;
};
