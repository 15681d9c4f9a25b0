#pragma once
// Byte sizes of frame counts, checked: sizes of media buffers are unsigned
// 32-bit on every target, and a count that is negative or whose bytes pass
// 4 GiB names no size at all.

#include <cstdint>
#include <limits>

namespace media::impl {

inline constexpr std::uint64_t kMaxBufferBytes = std::numeric_limits<std::uint32_t>::max();

// frames × frameBytes; false when frames is negative or the product does
// not fit 32 bits.
inline bool BytesOfFrames(std::int64_t frames, std::uint32_t frameBytes, unsigned int& bytes) {
  if (frames < 0 || static_cast<std::uint64_t>(frames) > kMaxBufferBytes) return false;
  const std::uint64_t product = static_cast<std::uint64_t>(frames) * frameBytes;
  if (product > kMaxBufferBytes) return false;
  bytes = static_cast<unsigned int>(product);
  return true;
}

}  // namespace media::impl
