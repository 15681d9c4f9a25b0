#include "net/sockets/recv_packet_pool.h"

namespace Network {

namespace {

// Nobody but `packet` holds it. The copy's count increment is an
// acquire-release operation, so whatever another thread did with the
// packet before it let go happens before this packet is written again (a
// plain use_count() read would not order it).
bool HeldOnlyHere(std::shared_ptr<Packet> const& packet) {
  std::shared_ptr<Packet> const probe = packet;
  return probe.use_count() == 2;
}

}  // namespace

std::shared_ptr<Packet> RecvPacketPool::Take(std::uint32_t capacity) {
  while (!free_.empty()) {
    std::shared_ptr<Packet> packet = std::move(free_.back());
    free_.pop_back();
    if (packet->GetBufSize() == capacity && HeldOnlyHere(packet)) {
      packet->MarkFilled(0);
      return packet;
    }
  }
  return std::make_shared<Packet>(capacity);
}

void RecvPacketPool::Give(std::shared_ptr<Packet> packet) {
  if (packet && free_.size() < kKept) free_.push_back(std::move(packet));
}

}  // namespace Network
