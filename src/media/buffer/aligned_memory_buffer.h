#pragma once
// The byte container under every media buffer: the samples of an audio
// buffer, the pixels of a video buffer, the coded frames of the codecs. It
// keeps two sizes, the memory size (bytes available) and the data size
// (valid bytes from the start of the memory). Its memory is either owned,
// 32-byte aligned and framed by 32 zeroed guard bytes on each side, or
// attached: memory of the caller that it uses but never frees or grows.
// Growth is exact (the request rounded up to 32 bytes); operations that
// stay within the memory size never allocate. Failures are false results;
// the cases of the system's log texts also write one record through
// DoLogging, an allocation failure only the first of a run of failures.
// No size computation wraps: a request beyond 4 GiB fails.
// Thread contract: owner thread (one thread at a time); the operations
// that stay within the memory size are realtime-safe: no lock, no
// allocation, no system call.

#include <atomic>
#include <cstdint>

namespace media {

class AlignedMemoryBuffer {
 public:
  AlignedMemoryBuffer() = default;
  // An owned copy of the source's data (memory size: its data size rounded
  // up to 32); stays empty when the allocation fails.
  AlignedMemoryBuffer(const AlignedMemoryBuffer& other);
  // Throws std::bad_alloc when the data cannot be copied.
  AlignedMemoryBuffer& operator=(const AlignedMemoryBuffer& other);
  virtual ~AlignedMemoryBuffer();

  // Frees owned memory and uses the caller's: a data size beyond the memory
  // size is cut to it, and null memory has no size.
  void AttachMemoryToBuffer(void* memory, unsigned int memorySize, unsigned int dataSize);
  // Frees owned memory, forgets attached memory, clears every field.
  void DetachMemoryFromBuffer();
  void ReleaseBufferMemory();
  void SwapBuffersMemory(AlignedMemoryBuffer& other) noexcept;

  unsigned char* GetMemoryPtr() const { return memory_; }
  unsigned int GetDataSize() const { return dataSize_; }
  unsigned int GetMemorySize() const { return memorySize_; }
  bool IsMemoryAttached() const { return attached_; }

  // Copies min(data size - offset, maximum) bytes from the offset; 0 when
  // the offset is not inside the data.
  unsigned int GetDataFromBuffer(unsigned int offset, void* destination,
                                 unsigned int maximum) const;

  // exact false: grows only. exact true: reallocates to the size (0 frees
  // the memory); attached memory only answers whether the size fits.
  [[nodiscard]] bool SetMemorySize(unsigned int size, bool exact);
  // Grows the memory when needed; bytes between the old and the new data
  // size keep what the memory held.
  [[nodiscard]] bool SetDataSize(unsigned int size);
  // Data size := offset, then the bytes are written there. In these three
  // the source may lie in this buffer's own memory, also when it grows.
  [[nodiscard]] bool PutDataToBuffer(unsigned int offset, const void* bytes, unsigned int count);
  [[nodiscard]] bool PushBack(const void* bytes, unsigned int count);
  [[nodiscard]] bool PushFront(const void* bytes, unsigned int count);
  // Dropping more than the data size empties the buffer and gives false.
  bool PopFront(unsigned int count);
  bool PopBack(unsigned int count);
  // Replaces the data with a copy of the source's (itself: no change).
  [[nodiscard]] bool CopyDataFromAnotherBuffer(const AlignedMemoryBuffer& source);
  // Takes the source's owned memory as it is, or copies attached data; the
  // source ends empty (itself: no change).
  [[nodiscard]] bool MoveDataFromAnotherBuffer(AlignedMemoryBuffer& source);

 private:
  // A new owned block of `size` bytes rounded up to 32, guards zeroed; the
  // previous memory is neither freed nor copied.
  bool _AllocateBufferMemory(unsigned int size);
  static void _FreeBufferMemory(unsigned char* memory);
  // A new block for `size` bytes keeping as much data as fits; the old
  // owned block is handed to `retired` for the caller to free after it
  // read from it. Unchanged on failure.
  bool Grow(unsigned int size, unsigned char*& retired);
  bool Reallocate(unsigned int size);
  void Clear();

  unsigned char* memory_ = nullptr;
  unsigned int memorySize_ = 0;
  unsigned int dataSize_ = 0;
  bool attached_ = false;
};

// Allocation failures since the last successful allocation, of every
// buffer of the process.
extern std::atomic<std::uint32_t> mem_assert_flag;

// Writes the text as one record without level to the process debug log.
void DoLogging(const char* text);

namespace impl {

// Test seam: the function that obtains the owned blocks of every buffer
// (os::aligned_malloc unless replaced). A replacement returns null or a
// block that os::aligned_free releases. Installs `allocate` (null:
// os::aligned_malloc again) and returns the previous one; set it only while
// no buffer allocates.
using AlignedMalloc = void* (*)(std::uint32_t size, std::uint32_t alignment);
AlignedMalloc SetAlignedMalloc(AlignedMalloc allocate);

}  // namespace impl

}  // namespace media
