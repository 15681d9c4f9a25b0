#pragma once
// A packet with room for one datagram in its own bytes, made from a pool:
// a freed one goes back to the pool (up to kPooled of them) and the next
// one is made there, so a socket thread that reads a steady stream into
// them, and the receiver that frees them after use on any thread, allocate
// nothing per datagram. It is a Packet like any other: held as one, freed
// as one (its virtual destructor finds the pool), grown past its room into
// memory of its own. The binary frames of a server link may be longer than
// a datagram (RTP over TCP, PCM of many channels): up to kFrameCapacity
// they come from a second pool the same way.
//
// Thread contract: as Packet; made and freed on any thread (the pool takes
// no lock).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/sockets/packet.h"

namespace Network {

class DatagramPacket final : public Packet {
 public:
  // The largest UDP payload of an unfragmented IPv4 datagram on Ethernet
  // (1500 - 20 - 8), the receive capacity of the RTP sockets.
  static constexpr std::uint32_t kCapacity = 1472;
  static constexpr std::size_t kPooled = 256;
  // The room of the second pool's packets (a frame of a few milliseconds of
  // PCM, of every channel), and how many freed ones it keeps.
  static constexpr std::uint32_t kFrameCapacity = 8192;
  static constexpr std::size_t kPooledFrames = 64;

  DatagramPacket() : Packet(bytes_, kCapacity) {}

  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

  // Freed packets waiting in the pool now.
  static std::size_t Pooled();
  // A packet for a datagram (or frame) of up to `capacity` bytes: a pooled
  // one when it fits in kCapacity, or else in kFrameCapacity, one of exactly
  // that capacity otherwise.
  static std::unique_ptr<Packet> Make(std::uint32_t capacity);

 private:
  // Aligned explicitly: left to itself the compiler placed the array in the
  // base's tail padding, at an odd address.
  alignas(kDataAlignment) std::uint8_t bytes_[kCapacity];
};

}  // namespace Network
