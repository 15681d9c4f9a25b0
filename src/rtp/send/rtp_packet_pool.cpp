#include "rtp/send/rtp_packet_pool.h"

namespace Network {

void RtpPacketPool::Reserve(std::size_t count, std::uint32_t capacity) {
  if (capacity != capacity_) {
    packets_.clear();
    next_ = 0;
    capacity_ = capacity;
  }
  packets_.reserve(count);
  while (packets_.size() < count) packets_.push_back(std::make_shared<Packet>(capacity_));
}

std::shared_ptr<Packet> RtpPacketPool::Take(std::uint32_t size) {
  if (size > capacity_) return nullptr;
  for (std::size_t tried = 0; tried < packets_.size(); ++tried) {
    std::shared_ptr<Packet>& candidate = packets_[next_];
    next_ = next_ + 1 == packets_.size() ? 0 : next_ + 1;
    // Only this pool holds it: the last send has let it go.
    if (!HeldOnlyHere(candidate)) continue;
    candidate->SetDataSize(0);
    candidate->SetDataSize(size);  // zero bytes
    return candidate;
  }
  return nullptr;
}

}  // namespace Network
