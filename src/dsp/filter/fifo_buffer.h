#pragma once
// A growable ring of samples: the stretch buffers queue audio in it between
// a push and a pull. Only EnsureMemorySize allocates; Write, Read and Drop
// copy within the memory held and refuse (false, nothing done) what does not
// fit, so a caller that forgot to grow it loses a block instead of writing
// past the ring.
//
// Thread contract: owner thread (its owner serialises the calls; Write, Read
// and Drop are realtime-safe).

#include <algorithm>
#include <cstring>
#include <vector>

template <class T>
class TFifoBuffer {
 public:
  // Grows the memory to n samples (never shrinks). Held samples that wrap
  // round the end move in order to the start of the new memory.
  void EnsureMemorySize(unsigned n) {
    const auto capacity = unsigned(memory_.size());
    if (capacity >= n) return;
    if (std::size_t(read_) + fill_ <= capacity) {
      memory_.resize(n, T{});
      return;
    }
    std::vector<T> grown(n, T{});
    const unsigned tail = capacity - read_;
    std::copy_n(memory_.data() + read_, tail, grown.data());
    std::copy_n(memory_.data(), fill_ - tail, grown.data() + tail);
    memory_.swap(grown);
    read_ = 0;
  }

  bool Write(const T* src, unsigned k) {
    const auto capacity = unsigned(memory_.size());
    if (capacity - fill_ < k) return false;
    if (k == 0) return true;
    unsigned at = read_ + fill_;
    if (at >= capacity) at -= capacity;
    const unsigned first = std::min(k, capacity - at);
    std::copy_n(src, first, memory_.data() + at);
    std::copy_n(src + first, k - first, memory_.data());
    fill_ += k;
    return true;
  }

  bool Read(T* dst, unsigned k) {
    if (fill_ < k) return false;
    if (k == 0) return true;
    const auto capacity = unsigned(memory_.size());
    const unsigned first = std::min(k, capacity - read_);
    std::copy_n(memory_.data() + read_, first, dst);
    std::copy_n(memory_.data(), k - first, dst + first);
    Advance(k);
    return true;
  }

  // Where the next k samples go, for a writer that fills them in place: a
  // first run behind the held samples and, when they wrap, a second one at
  // the start of the memory (secondCount 0 otherwise). False when k does
  // not fit. Nothing is held until CommitWrite.
  bool PeekWrite(unsigned k, T*& first, unsigned& firstCount, T*& second, unsigned& secondCount) {
    const auto capacity = unsigned(memory_.size());
    if (capacity - fill_ < k) return false;
    unsigned at = read_ + fill_;
    if (at >= capacity) at -= capacity;
    firstCount = std::min(k, capacity - at);
    secondCount = k - firstCount;
    first = memory_.data() + at;
    second = memory_.data();
    return true;
  }
  // Makes the k samples after the held ones held (after PeekWrite).
  bool CommitWrite(unsigned k) {
    if (unsigned(memory_.size()) - fill_ < k) return false;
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
  unsigned GetMemorySize() const { return unsigned(memory_.size()); }
  unsigned GetFreeSpace() const { return unsigned(memory_.size()) - fill_; }
  unsigned ReadIndex() const { return read_; }
  const T* Memory() const { return memory_.data(); }

 private:
  void Advance(unsigned k) {
    const auto capacity = unsigned(memory_.size());
    read_ = unsigned((std::size_t(read_) + k) % capacity);
    fill_ -= k;
  }

  std::vector<T> memory_;
  unsigned read_ = 0;
  unsigned fill_ = 0;
};
