#pragma once
// A first-in first-out queue of shared packets on a ring that only grows: a
// queue that has reached its working length takes and drops packets
// without allocating, so a realtime thread may add to it (a socket's send
// queue, filled by the audio thread over the server link).
//
// Thread contract: owner thread (the socket's queue mutex serialises its users).

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "net/sockets/packet.h"

namespace Network {

class PacketQueue {
 public:
  PacketQueue() = default;

  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  // The i-th packet from the front; i < Size().
  std::shared_ptr<Packet> const& operator[](std::size_t i) const {
    return ring_[(head_ + i) % ring_.size()];
  }
  std::shared_ptr<Packet> const& Front() const { return ring_[head_]; }
  // Grows the ring (doubling it) only when it is full.
  void PushBack(std::shared_ptr<Packet> packet) {
    if (count_ == ring_.size()) Grow();
    ring_[(head_ + count_) % ring_.size()] = std::move(packet);
    ++count_;
  }
  void PopFront() {
    if (count_ == 0) return;
    ring_[head_].reset();
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    --count_;
  }
  void Swap(PacketQueue& other) noexcept {
    ring_.swap(other.ring_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }

 private:
  static constexpr std::size_t kFirstRing = 64;

  void Grow() {
    std::vector<std::shared_ptr<Packet>> larger(ring_.empty() ? kFirstRing : ring_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i)
      larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    ring_.swap(larger);
    head_ = 0;
  }

  std::vector<std::shared_ptr<Packet>> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace Network
