#pragma once
// The owned byte buffer of the socket layer: every send, receive, packet pipe
// and serialised JSON message travels in one. A packet has a capacity (bytes
// allocated) and a data size (bytes held); growing it past its capacity
// reallocates and keeps the data.
//
// Thread contract: owner thread (one thread at a time; shared packets are not changed).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Network {

class Packet {
 public:
  // Where every packet's bytes begin: a multiple of this. Readers take
  // samples of up to 8 bytes in place from a received packet (an RTP
  // payload at a multiple of 4 bytes into it is then aligned for every
  // sample of up to 4), so no packet may start them off that alignment.
  static constexpr std::size_t kDataAlignment = 8;

  explicit Packet(std::uint32_t capacity = 0);
  virtual ~Packet();
  Packet(Packet const&) = delete;
  Packet& operator=(Packet const&) = delete;

  // Null while nothing was ever allocated.
  std::uint8_t* GetDataPtr() { return begin_; }
  std::uint8_t const* GetDataPtr() const { return begin_; }
  std::uint32_t GetDataSize() const { return static_cast<std::uint32_t>(end_ - begin_); }
  std::uint32_t GetBufSize() const { return static_cast<std::uint32_t>(capacityEnd_ - begin_); }

  // Shrinking drops the tail; growing appends zero bytes, reallocating to
  // max(2 x data size, size) when the capacity is too small.
  void SetDataSize(std::uint32_t size);
  // The caller wrote the bytes up to `size` into the buffer itself (recv,
  // BIO_read...): the data size becomes `size`, at most the capacity, and
  // nothing is zero-filled, unlike SetDataSize.
  void MarkFilled(std::uint32_t size);
  // Reserves: reallocates to exactly `size` when the capacity is smaller;
  // never shrinks.
  void SetBufSize(std::uint32_t size);
  // Removes the first `count` bytes (all of them when count >= data size).
  void PopFront(std::uint32_t count);
  // Adds bytes after the data; null or 0 does nothing. Reallocates to
  // data size + max(data size, length) when they do not fit.
  void Append(void const* data, std::uint32_t length);

 protected:
  // A packet over `capacity` bytes at `storage`, which it does not own (a
  // pooled packet's own bytes); growing past them moves the data into
  // memory of its own. `storage` lies at kDataAlignment.
  Packet(std::uint8_t* storage, std::uint32_t capacity);

 private:
  void Reallocate(std::uint32_t capacity);

  std::uint8_t* begin_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint8_t* capacityEnd_ = nullptr;
  bool owned_ = true;  // begin_ was allocated here
};

// A new empty packet of the given capacity, as the receive paths use it.
std::unique_ptr<Packet> AllocateUdpPacket(std::uint32_t capacity);

// Whether `packet` is the only reference left to its packet, for a pool that
// hands a packet out again once every other holder (a socket's send queue,
// on another thread) has let it go. Unlike a bare use_count(), a true answer
// also orders all that holder did with the packet before the caller's next
// writes into it.
bool HeldOnlyHere(std::shared_ptr<Packet> const& packet);

}  // namespace Network
