#pragma once
// Receive packets that a socket reads into again once nobody else holds
// them: a read then costs neither an allocation nor the release (and the
// heap trimming) of a large block. A packet its user kept, or handed to
// another thread, is simply left to that holder and replaced.
//
//   std::shared_ptr<Packet> packet = pool.Take(capacity);
//   ... recv into packet->GetDataPtr(), packet->MarkFilled(n), deliver a copy ...
//   pool.Give(std::move(packet));
//
// Thread contract: owner thread (the socket's service thread, under its lock).

#include <cstdint>
#include <memory>
#include <vector>

#include "net/sockets/packet.h"

namespace Network {

class RecvPacketPool {
 public:
  // At most this many packets wait to be read into again.
  static constexpr std::size_t kKept = 16;

  // A packet of exactly `capacity` bytes with no data.
  std::shared_ptr<Packet> Take(std::uint32_t capacity);
  // Back after use; kept only while nobody else holds it when it is taken.
  void Give(std::shared_ptr<Packet> packet);
  void Clear() { free_.clear(); }

 private:
  std::vector<std::shared_ptr<Packet>> free_;
};

}  // namespace Network
