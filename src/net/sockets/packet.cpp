#include "net/sockets/packet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Network {

// A packet's own memory comes from new[], which aligns it for any
// fundamental type.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= Packet::kDataAlignment);

Packet::Packet(std::uint32_t capacity) {
  if (capacity == 0) return;
  begin_ = new std::uint8_t[capacity];
  end_ = begin_;
  capacityEnd_ = begin_ + capacity;
}

Packet::Packet(std::uint8_t* storage, std::uint32_t capacity)
    : begin_(storage), end_(storage), capacityEnd_(storage + capacity), owned_(false) {}

Packet::~Packet() {
  if (owned_) delete[] begin_;
}

void Packet::Reallocate(std::uint32_t capacity) {
  std::uint32_t const size = GetDataSize();
  auto* fresh = new std::uint8_t[capacity];
  if (size != 0) std::memcpy(fresh, begin_, size);
  if (owned_) delete[] begin_;
  owned_ = true;
  begin_ = fresh;
  end_ = begin_ + size;
  capacityEnd_ = begin_ + capacity;
}

void Packet::SetDataSize(std::uint32_t size) {
  std::uint32_t const old = GetDataSize();
  if (size <= old) {
    if (begin_ != nullptr) end_ = begin_ + size;
    return;
  }
  if (size > GetBufSize()) {
    std::uint64_t const doubled = std::min<std::uint64_t>(2ULL * old, UINT32_MAX);
    Reallocate(static_cast<std::uint32_t>(std::max<std::uint64_t>(doubled, size)));
  }
  std::memset(end_, 0, size - old);
  end_ = begin_ + size;
}

void Packet::MarkFilled(std::uint32_t size) {
  if (begin_ == nullptr) return;
  end_ = begin_ + std::min(size, GetBufSize());
}

void Packet::SetBufSize(std::uint32_t size) {
  if (size > GetBufSize()) Reallocate(size);
}

void Packet::PopFront(std::uint32_t count) {
  std::uint32_t const size = GetDataSize();
  if (count == 0) return;
  if (count >= size) {
    end_ = begin_;
    return;
  }
  std::memmove(begin_, begin_ + count, size - count);
  end_ = begin_ + (size - count);
}

void Packet::Append(void const* data, std::uint32_t length) {
  if (data == nullptr || length == 0) return;
  std::uint32_t const size = GetDataSize();
  if (length > GetBufSize() - size) {
    // A packet describes at most 4 GiB; the sizes must not wrap.
    if (std::uint64_t{size} + length > UINT32_MAX) throw std::length_error("Packet: beyond 4 GiB");
    std::uint64_t const wanted = std::uint64_t{size} + std::max(size, length);
    Reallocate(static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, UINT32_MAX)));
  }
  std::memcpy(end_, data, length);
  end_ += length;
}

std::unique_ptr<Packet> AllocateUdpPacket(std::uint32_t capacity) {
  return std::make_unique<Packet>(capacity);
}

bool HeldOnlyHere(std::shared_ptr<Packet> const& packet) {
  // The copy's count increment is an acquire-release operation, so whatever
  // another thread did with the packet before it let go happens before the
  // packet is written again (a plain use_count() read would not order it).
  std::shared_ptr<Packet> const probe = packet;
  return probe.use_count() == 2;
}

}  // namespace Network
