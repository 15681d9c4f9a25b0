#pragma once
// Memory that reads as zeros and costs nothing until it is written: the
// kernel maps a page in at its first write (a read of an unwritten page
// sees the shared zero page). A ring sized for the longest delay a server
// may set is made in a moment, and only the part that audio passes
// through ever becomes resident.
//
//   os::ZeroPages memory(bytes);      // empty when the memory cannot be had
//   std::memcpy(memory.Data(), src, n);
//   memory.Grow(more);                // held bytes stay; false leaves it as it was
//
// Thread contract: owner thread; the bytes themselves belong to whoever the
// owner hands them to. Making, growing and releasing are system calls, not
// heap allocations; using the bytes is neither.

#include <cstddef>

namespace os {

class ZeroPages {
 public:
  ZeroPages() = default;
  // `bytes` of zeros, or nothing (Size() 0) when they cannot be mapped.
  explicit ZeroPages(std::size_t bytes);
  ~ZeroPages();
  ZeroPages(ZeroPages&& other) noexcept;
  ZeroPages& operator=(ZeroPages&& other) noexcept;
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // Makes the memory at least `bytes` long: what it held stays, the bytes
  // added are zeros, and it may move (Data() changes). False, with nothing
  // changed, when the memory cannot be had.
  bool Grow(std::size_t bytes);

  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  void Release();

  void* data_ = nullptr;
  std::size_t size_ = 0;    // as asked
  std::size_t mapped_ = 0;  // whole pages
};

}  // namespace os
