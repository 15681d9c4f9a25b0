#pragma once
// The 4-byte headers of the binary frames a JSON connection writes (0xFF,
// 0x00, the body length, least significant byte first). A header waits in
// the socket's send queue beside its body until the socket has written it,
// so the pool keeps a fixed set of headers and hands out one that no queue
// holds any more: a frame costs no allocation once the headers are made
// (the audio thread sends RTP over the server link this way). There are
// slots for every frame the connection lets wait on its socket (it refuses
// frames past 2000 queued packets, a thousand frames). MakeAll makes every
// header in one allocation, which they share and which lasts as long as the
// last of them (the connection calls it when it joins a send pipe, before
// the audio thread's frames come); without it, a slot's header is made on its first
// use by a caller that may allocate. With every header queued (or none made
// that the caller may make), Take answers none.
//
// Thread contract: any thread, lock-free: a slot is claimed with one atomic exchange and
// released at once.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "net/sockets/packet.h"

namespace Network {

class FrameHeaderPool {
 public:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kHeaderBytes = 4;

  FrameHeaderPool() = default;
  FrameHeaderPool(FrameHeaderPool const&) = delete;
  FrameHeaderPool& operator=(FrameHeaderPool const&) = delete;

  // Makes the header of every slot that has none yet, all in one block of
  // memory.
  void MakeAll() {
    if (allMade_.exchange(true)) return;
    auto const block = std::make_shared<Block>();
    for (std::size_t i = 0; i < kSlots; ++i) {
      Slot& slot = slots_[i];
      while (slot.claimed.exchange(true, std::memory_order_acquire)) {
        // A Take holds the slot for a few instructions.
      }
      if (!slot.header) slot.header = std::allocate_shared<Header>(InBlock<Header>(block, i));
      slot.claimed.store(false, std::memory_order_release);
    }
  }

  // The header of a frame whose body is `bodySize` bytes (at most 65535);
  // a slot without one gets it made only when `mayAllocate`. Null while
  // every header is queued.
  std::shared_ptr<Packet> Take(std::uint32_t bodySize, bool mayAllocate) {
    std::size_t const start = next_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSlots; ++i) {
      Slot& slot = slots_[(start + i) % kSlots];
      if (slot.claimed.exchange(true, std::memory_order_acquire)) continue;
      if (!slot.header && mayAllocate) slot.header = std::make_shared<Header>();
      std::shared_ptr<Packet> header;
      if (slot.header && HeldOnlyHere(slot.header)) {
        Write(*slot.header, bodySize);
        header = slot.header;
      }
      slot.claimed.store(false, std::memory_order_release);
      if (header) return header;
    }
    return nullptr;
  }

 private:
  // A header with its bytes inside it: one allocation each.
  class Header : public Packet {
   public:
    Header() : Packet(bytes_, kHeaderBytes) {}

   private:
    alignas(kDataAlignment) std::uint8_t bytes_[kHeaderBytes] = {};
  };

  static void Write(Packet& header, std::uint32_t bodySize) {
    std::uint8_t const bytes[kHeaderBytes] = {0xFF, 0x00,
                                              static_cast<std::uint8_t>(bodySize & 0xFF),
                                              static_cast<std::uint8_t>(bodySize >> 8)};
    header.SetDataSize(0);
    header.Append(bytes, kHeaderBytes);
  }

  // Room for one header with its shared count, for each slot: the memory
  // MakeAll's headers live in.
  struct Block {
    static constexpr std::size_t kBytesPerHeader = 128;
    alignas(std::max_align_t) std::byte bytes[kSlots * kBytesPerHeader];
  };
  // Places a header (and its shared count) in its slot's room of a block;
  // every header holds the block, so it lasts as long as the last of them.
  template <class T>
  struct InBlock {
    using value_type = T;
    InBlock(std::shared_ptr<Block> block, std::size_t slot) : block(std::move(block)), slot(slot) {}
    template <class U>
    InBlock(InBlock<U> const& other) : block(other.block), slot(other.slot) {}  // NOLINT: rebinding
    T* allocate(std::size_t count) {
      static_assert(alignof(T) <= alignof(std::max_align_t));
      if (count * sizeof(T) > Block::kBytesPerHeader) throw std::bad_alloc();
      return reinterpret_cast<T*>(block->bytes + slot * Block::kBytesPerHeader);
    }
    void deallocate(T*, std::size_t) {}
    template <class U>
    bool operator==(InBlock<U> const& other) const {
      return block == other.block && slot == other.slot;
    }

    std::shared_ptr<Block> block;
    std::size_t slot;
  };

  struct Slot {
    std::atomic<bool> claimed{false};
    std::shared_ptr<Packet> header;  // made and written only by the claimer
  };

  std::array<Slot, kSlots> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> allMade_{false};
};

}  // namespace Network
