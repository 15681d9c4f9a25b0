#pragma once
// The 4-byte headers of the binary frames a JSON connection writes (0xFF,
// 0x00, the body length, least significant byte first). A header waits in
// the socket's send queue beside its body until the socket has written it,
// so the pool keeps a fixed set of headers and hands out one that no queue
// holds any more: once frames flow, a frame costs no allocation (the audio
// thread sends RTP over the server link this way). Each slot's header is
// made on its first use; with every header still queued, one is made for
// that frame alone.
//
// Thread contract: any thread, lock-free: a slot is claimed with one atomic exchange and
// released at once.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/sockets/packet.h"

namespace Network {

class FrameHeaderPool {
 public:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::uint32_t kHeaderBytes = 4;

  FrameHeaderPool() = default;
  FrameHeaderPool(FrameHeaderPool const&) = delete;
  FrameHeaderPool& operator=(FrameHeaderPool const&) = delete;

  // The header of a frame whose body is `bodySize` bytes (at most 65535).
  std::shared_ptr<Packet> Take(std::uint32_t bodySize) {
    std::size_t const start = next_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSlots; ++i) {
      Slot& slot = slots_[(start + i) % kSlots];
      if (slot.claimed.exchange(true, std::memory_order_acquire)) continue;
      if (!slot.header) slot.header = AllocateUdpPacket(kHeaderBytes);
      std::shared_ptr<Packet> header;
      if (HeldOnlyHere(slot.header)) {
        Write(*slot.header, bodySize);
        header = slot.header;
      }
      slot.claimed.store(false, std::memory_order_release);
      if (header) return header;
    }
    std::shared_ptr<Packet> once = AllocateUdpPacket(kHeaderBytes);
    Write(*once, bodySize);
    return once;
  }

 private:
  static void Write(Packet& header, std::uint32_t bodySize) {
    std::uint8_t const bytes[kHeaderBytes] = {0xFF, 0x00,
                                              static_cast<std::uint8_t>(bodySize & 0xFF),
                                              static_cast<std::uint8_t>(bodySize >> 8)};
    header.SetDataSize(0);
    header.Append(bytes, kHeaderBytes);
  }

  struct Slot {
    std::atomic<bool> claimed{false};
    std::shared_ptr<Packet> header;  // written only by the claimer
  };

  std::array<Slot, kSlots> slots_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace Network
