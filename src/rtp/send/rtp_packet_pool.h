#pragma once
// The outgoing packets of a sender whose sockets send on the calling thread,
// or whose link queues them (RTP over the server link): a packet comes back
// to the pool as soon as the send returns or the link's socket has written
// it, so a steady stream reuses the same buffers and the realtime thread
// allocates nothing. The pool is made before the stream starts and never
// grows: while every packet is still held elsewhere (a link that does not
// get its packets out) it has none to give.
//
// The packets' bytes lie in one block made with them, which the packets
// share: a pool of a second of a stream costs one small allocation per
// packet and one for the bytes, and the bytes become resident only as
// packets are filled. A packet the link still holds when the pool is made
// anew keeps its block until it is let go.
// Thread contract: one thread at a time (the sender's own lock); the holders it waits for may
// let packets go on any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "net/sockets/packet.h"

namespace Network {

class RtpPacketPool {
 public:
  RtpPacketPool() = default;

  // Makes `count` packets ready with room for `capacity` bytes each; those
  // of another room are let go (their holders free them).
  void Reserve(std::size_t count, std::uint32_t capacity);
  // A packet held by no one else, of `size` zero bytes; null when every
  // packet is held elsewhere, or `size` is beyond their room. Never
  // allocates.
  std::shared_ptr<Packet> Take(std::uint32_t size);
  std::size_t Size() const { return packets_.size(); }
  std::uint32_t Capacity() const { return capacity_; }

 private:
  std::uint32_t capacity_ = 0;
  std::vector<std::shared_ptr<Packet>> packets_;
  std::size_t next_ = 0;
};

}  // namespace Network
