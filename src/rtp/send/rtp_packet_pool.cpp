#include "rtp/send/rtp_packet_pool.h"

namespace Network {

namespace {

// A pooled packet over its share of the pool's block, which it keeps alive.
class BlockPacket : public Packet {
 public:
  BlockPacket(std::shared_ptr<std::uint8_t[]> block, std::size_t offset, std::uint32_t capacity)
      : Packet(block.get() + offset, capacity), block_(std::move(block)) {}

 private:
  std::shared_ptr<std::uint8_t[]> block_;
};

}  // namespace

void RtpPacketPool::Reserve(std::size_t count, std::uint32_t capacity) {
  if (capacity != capacity_) {
    packets_.clear();
    next_ = 0;
    capacity_ = capacity;
  }
  if (packets_.size() >= count || capacity_ == 0) return;
  const std::size_t added = count - packets_.size();
  // Each packet's bytes begin at a packet's alignment, whatever its room.
  constexpr std::size_t kAlign = Packet::kDataAlignment;
  const std::size_t stride = (std::size_t{capacity_} + kAlign - 1) / kAlign * kAlign;
  // Not value-initialised: the pages of the block stay untouched until a
  // packet is filled (Take zeroes what it hands out).
  std::shared_ptr<std::uint8_t[]> block(new std::uint8_t[added * stride]);
  packets_.reserve(count);
  for (std::size_t i = 0; i < added; ++i)
    packets_.push_back(std::make_shared<BlockPacket>(block, i * stride, capacity_));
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
