#include "net/sockets/datagram_packet.h"

#include <atomic>
#include <new>

#include "base/thread/bounded_mpmc_queue.h"

namespace Network {

namespace {

// Memory of freed packets. Never destroyed: a packet freed while the
// program ends still finds it.
struct Pool {
  os::BoundedMpmcQueue<void*, DatagramPacket::kPooled> free;
  std::atomic<std::size_t> held{0};
};

Pool& ThePool() {
  static Pool* const pool = new Pool;
  return *pool;
}

}  // namespace

void* DatagramPacket::operator new(std::size_t size) {
  Pool& pool = ThePool();
  void* memory = nullptr;
  if (size == sizeof(DatagramPacket) && pool.free.TryPop(memory)) {
    pool.held.fetch_sub(1, std::memory_order_relaxed);
    return memory;
  }
  return ::operator new(size);
}

void DatagramPacket::operator delete(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  Pool& pool = ThePool();
  if (size == sizeof(DatagramPacket) && pool.free.TryPush(memory)) {
    pool.held.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ::operator delete(memory);
}

std::unique_ptr<Packet> DatagramPacket::Make(std::uint32_t capacity) {
  if (capacity <= kCapacity) return std::make_unique<DatagramPacket>();
  return std::make_unique<Packet>(capacity);
}

std::size_t DatagramPacket::Pooled() { return ThePool().held.load(std::memory_order_relaxed); }

}  // namespace Network
