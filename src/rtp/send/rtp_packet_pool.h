#pragma once
// The outgoing packets of a sender whose sockets send on the calling thread,
// or whose link queues them (RTP over the server link): a packet comes back
// to the pool as soon as the send returns or the link's socket has written
// it, so a steady stream reuses the same few buffers and the realtime thread
// allocates nothing. A packet still held elsewhere (a send queue) is never
// handed out again; the pool then grows, up to a bound past which packets
// are made for one use.
// Thread contract: one thread at a time (the sender's own lock); the holders it waits for may
// let packets go on any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "net/sockets/packet.h"

namespace Network {

class RtpPacketPool {
 public:
  // Packets are made with room for at least `capacity` bytes.
  explicit RtpPacketPool(std::uint32_t capacity) : capacity_(capacity) {}

  // Makes `count` packets ready, so that the first sends allocate nothing.
  void Reserve(std::size_t count);
  // A packet held by no one else, of `size` zero bytes.
  std::shared_ptr<Packet> Take(std::uint32_t size);
  std::size_t Size() const { return packets_.size(); }

 private:
  static constexpr std::size_t kMaxPooled = 64;

  std::shared_ptr<Packet> Make(std::uint32_t size) const;

  std::uint32_t capacity_;
  std::vector<std::shared_ptr<Packet>> packets_;
  std::size_t next_ = 0;
};

}  // namespace Network
