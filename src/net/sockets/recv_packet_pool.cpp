/*
 * Recycles receive packets, the last returned first: Take discards spares of another capacity or
 * still held elsewhere until one fits, and allocates when none does.
 */
#include "net/sockets/recv_packet_pool.h"

namespace Network {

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
