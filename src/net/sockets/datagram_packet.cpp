#include "net/sockets/datagram_packet.h"

#include <atomic>
#include <new>

#include "base/thread/bounded_mpmc_queue.h"

namespace Network {

namespace {

// Memory of freed packets of one kind. Never destroyed: a packet freed
// while the program ends still finds it.
template <std::size_t N>
struct Pool {
  os::BoundedMpmcQueue<void*, N> free;
  std::atomic<std::size_t> held{0};
};

template <class T, std::size_t N>
Pool<N>& PoolOf() {
  static Pool<N>* const pool = new Pool<N>;
  return *pool;
}

template <class T, std::size_t N>
void* TakeMemory(std::size_t size) {
  Pool<N>& pool = PoolOf<T, N>();
  void* memory = nullptr;
  if (size == sizeof(T) && pool.free.TryPop(memory)) {
    pool.held.fetch_sub(1, std::memory_order_relaxed);
    return memory;
  }
  return ::operator new(size);
}

template <class T, std::size_t N>
void GiveMemory(void* memory, std::size_t size) {
  if (memory == nullptr) return;
  Pool<N>& pool = PoolOf<T, N>();
  if (size == sizeof(T) && pool.free.TryPush(memory)) {
    pool.held.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ::operator delete(memory);
}

// The second pool's packet: a frame of a server link.
class FramePacket final : public Packet {
 public:
  FramePacket() : Packet(bytes_, DatagramPacket::kFrameCapacity) {}

  static void* operator new(std::size_t size) {
    return TakeMemory<FramePacket, DatagramPacket::kPooledFrames>(size);
  }
  static void operator delete(void* memory, std::size_t size) noexcept {
    GiveMemory<FramePacket, DatagramPacket::kPooledFrames>(memory, size);
  }

 private:
  alignas(kDataAlignment) std::uint8_t bytes_[DatagramPacket::kFrameCapacity];
};

// The pools hand out memory of the plain operator new, aligned for no more
// than its default.
static_assert(alignof(DatagramPacket) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
static_assert(alignof(FramePacket) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

}  // namespace

void* DatagramPacket::operator new(std::size_t size) {
  return TakeMemory<DatagramPacket, kPooled>(size);
}

void DatagramPacket::operator delete(void* memory, std::size_t size) noexcept {
  GiveMemory<DatagramPacket, kPooled>(memory, size);
}

std::unique_ptr<Packet> DatagramPacket::Make(std::uint32_t capacity) {
  if (capacity <= kCapacity) return std::make_unique<DatagramPacket>();
  if (capacity <= kFrameCapacity) return std::make_unique<FramePacket>();
  return std::make_unique<Packet>(capacity);
}

std::size_t DatagramPacket::Pooled() {
  return PoolOf<DatagramPacket, kPooled>().held.load(std::memory_order_relaxed);
}

}  // namespace Network
