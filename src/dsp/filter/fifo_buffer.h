#pragma once
// A growable ring of samples: the stretch buffers queue audio in it between
// a push and a pull. Only EnsureMemorySize allocates; Write, WriteZeros,
// Read and Drop copy within the memory held and refuse (false, nothing
// done) what does not fit, so a caller that forgot to grow it loses a block
// instead of writing past the ring.
//
// The memory is zero pages (os::ZeroPages): a ring sized for the longest
// delay a stream may ask for is made without touching it, and becomes
// resident only where samples are written. The ring remembers how far it
// has ever written, so that silence appended to memory never written costs
// no write at all (WriteZeros), and reading it back reads no memory either;
// a ring that was never filled stays as cheap as it was made.
//
// Thread contract: owner thread (its owner serialises the calls; Write,
// WriteZeros, Read, Drop and the peeks are realtime-safe, though the first
// write to each page of the memory costs the kernel's page fault).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/core/zero_pages.h"

template <class T>
class TFifoBuffer {
  // Zero pages are zeros of T only for arithmetic types.
  static_assert(std::is_arithmetic_v<T>);

 public:
  // Grows the memory to n samples (never shrinks); the positions added are
  // zeros. Held samples that wrap round the end move in order to the start
  // of a new memory. False, with nothing changed, when the memory cannot be
  // had.
  bool EnsureMemorySize(unsigned n) {
    if (capacity_ >= n) return true;
    if (std::size_t(n) > std::size_t(-1) / sizeof(T)) return false;
    if (std::size_t(read_) + fill_ <= capacity_) {
      // Nothing wraps: the held samples keep their places; the kernel may
      // move the pages, never the bytes.
      if (!memory_.Grow(std::size_t(n) * sizeof(T))) return false;
      capacity_ = n;
      return true;
    }
    os::ZeroPages grown(std::size_t(n) * sizeof(T));
    if (grown.Data() == nullptr) return false;
    T* to = static_cast<T*>(grown.Data());
    const unsigned tail = capacity_ - read_;
    std::copy_n(Data() + read_, tail, to);
    std::copy_n(Data(), fill_ - tail, to + tail);
    memory_ = std::move(grown);
    capacity_ = n;
    read_ = 0;
    written_ = fill_;
    return true;
  }

  bool Write(const T* src, unsigned k) {
    if (capacity_ - fill_ < k) return false;
    if (k == 0) return true;
    const unsigned at = WriteIndex();
    const unsigned first = std::min(k, capacity_ - at);
    std::copy_n(src, first, Data() + at);
    std::copy_n(src + first, k - first, Data());
    MarkWritten(at, first, k - first);
    fill_ += k;
    return true;
  }

  // Appends k zeros; memory never written already holds them and is left
  // untouched.
  bool WriteZeros(unsigned k) {
    if (capacity_ - fill_ < k) return false;
    const unsigned at = WriteIndex();
    const unsigned first = std::min(k, capacity_ - at);
    if (at < written_) std::fill(Data() + at, Data() + std::min(at + first, written_), T{});
    std::fill(Data(), Data() + std::min(k - first, written_), T{});
    fill_ += k;
    return true;
  }

  bool Read(T* dst, unsigned k) {
    if (fill_ < k) return false;
    if (k == 0) return true;
    const unsigned first = std::min(k, capacity_ - read_);
    CopyOut(read_, first, dst);
    CopyOut(0, k - first, dst + first);
    Advance(k);
    return true;
  }

  // Where the next k samples go, for a writer that fills them in place: a
  // first run behind the held samples and, when they wrap, a second one at
  // the start of the memory (secondCount 0 otherwise). False when k does
  // not fit. Nothing is held until CommitWrite.
  bool PeekWrite(unsigned k, T*& first, unsigned& firstCount, T*& second, unsigned& secondCount) {
    if (capacity_ - fill_ < k) return false;
    const unsigned at = WriteIndex();
    firstCount = std::min(k, capacity_ - at);
    secondCount = k - firstCount;
    first = Data() + at;
    second = Data();
    // The writer may write all of it.
    MarkWritten(at, firstCount, secondCount);
    return true;
  }
  // Makes the k samples after the held ones held (after PeekWrite).
  bool CommitWrite(unsigned k) {
    if (capacity_ - fill_ < k) return false;
    fill_ += k;
    return true;
  }

  // Forgets the k oldest samples.
  bool Drop(unsigned k) {
    if (fill_ < k) return false;
    if (k != 0) Advance(k);
    return true;
  }

  void Clear() { read_ = fill_ = 0; }

  unsigned GetFill() const { return fill_; }
  unsigned GetMemorySize() const { return capacity_; }
  unsigned GetFreeSpace() const { return capacity_ - fill_; }
  unsigned ReadIndex() const { return read_; }
  const T* Memory() const { return Data(); }

 private:
  T* Data() const { return static_cast<T*>(memory_.Data()); }
  unsigned WriteIndex() const {
    const std::size_t at = std::size_t(read_) + fill_;
    return unsigned(at >= capacity_ ? at - capacity_ : at);
  }
  // `count` samples from position `at`. Those never written are zeros and
  // are not read: some kernels make a page resident at its first read too.
  void CopyOut(unsigned at, unsigned count, T* dst) const {
    const unsigned held = at < written_ ? std::min(count, written_ - at) : 0;
    std::copy_n(Data() + at, held, dst);
    std::fill_n(dst + held, count - held, T{});
  }
  // A write of `first` samples from `at` and `second` more from the start.
  void MarkWritten(unsigned at, unsigned first, unsigned second) {
    written_ = second != 0 ? capacity_ : std::max(written_, at + first);
  }
  void Advance(unsigned k) {
    read_ = unsigned((std::size_t(read_) + k) % capacity_);
    fill_ -= k;
  }

  os::ZeroPages memory_;
  unsigned capacity_ = 0;
  unsigned read_ = 0;
  unsigned fill_ = 0;
  // Positions from here on were never written: they hold zeros.
  unsigned written_ = 0;
};
