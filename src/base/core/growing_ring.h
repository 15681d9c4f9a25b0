#pragma once
// A first-in first-out queue on a ring that only grows (doubling when full):
// it keeps its ring when it is emptied, so adding and taking allocate
// nothing once it has held as many elements as it is asked to hold again.
// A queue that a realtime thread adds to is made with its working length,
// and that thread adds only where there is room (Room).
//
// Thread contract: owner thread (its users serialise their access).

#include <cstddef>
#include <utility>
#include <vector>

namespace os {

template <class T>
class GrowingRing {
 public:
  // With room for `slots` elements, made now.
  explicit GrowingRing(std::size_t slots = 0) : ring_(slots) {}

  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  // Elements it takes before it has to grow.
  std::size_t Room() const { return ring_.size() - count_; }
  // The i-th element from the front; i < Size().
  T const& operator[](std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
  T& Front() { return ring_[head_]; }
  T const& Front() const { return ring_[head_]; }
  // Grows the ring only when it is full.
  void PushBack(T value) {
    if (count_ == ring_.size()) Grow();
    ring_[(head_ + count_) % ring_.size()] = std::move(value);
    ++count_;
  }
  // Drops the front element (its slot is reset, so what it held is let go).
  void PopFront() {
    if (count_ == 0) return;
    ring_[head_] = T();
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    --count_;
  }
  // Drops every element; the ring stays.
  void Clear() {
    while (count_ != 0) PopFront();
    head_ = 0;
  }
  void Swap(GrowingRing& other) noexcept {
    ring_.swap(other.ring_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }

 private:
  static constexpr std::size_t kFirstRing = 64;

  void Grow() {
    std::vector<T> larger(ring_.empty() ? kFirstRing : ring_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i)
      larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    ring_.swap(larger);
    head_ = 0;
  }

  std::vector<T> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace os
