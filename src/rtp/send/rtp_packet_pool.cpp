#include "rtp/send/rtp_packet_pool.h"

#include <algorithm>
#include <cstring>

namespace Network {

std::shared_ptr<Packet> RtpPacketPool::Make(std::uint32_t size) const {
  return std::make_shared<Packet>(std::max(size, capacity_));
}

void RtpPacketPool::Reserve(std::size_t count) {
  packets_.reserve(std::max(count, kMaxPooled));
  while (packets_.size() < count) packets_.push_back(Make(capacity_));
}

std::shared_ptr<Packet> RtpPacketPool::Take(std::uint32_t size) {
  for (std::size_t tried = 0; tried < packets_.size(); ++tried) {
    std::shared_ptr<Packet>& candidate = packets_[next_];
    next_ = next_ + 1 == packets_.size() ? 0 : next_ + 1;
    // Only this pool holds it: the last send has let it go.
    if (!HeldOnlyHere(candidate) || candidate->GetBufSize() < size) continue;
    candidate->SetDataSize(size);
    std::memset(candidate->GetDataPtr(), 0, size);
    return candidate;
  }
  std::shared_ptr<Packet> packet = Make(size);
  packet->SetDataSize(size);
  if (packets_.size() < kMaxPooled) packets_.push_back(packet);
  return packet;
}

}  // namespace Network
