/*
 * Brings a received datagram to a fixed 12-byte header followed directly by the payload.
 * TrimToRtpPayload narrows a begin and end offset over the sources, padding and extension, and
 * changes the packet only once every check has passed, which is what keeps a refused datagram
 * intact.
 */
#include "rtp/packet/rtp_datagram.h"

#include <cstdint>
#include <cstring>

#include "rtp/packet/rtp_header.h"

namespace Network {

namespace rtp_datagram {

constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kSourceCountBits = 0x0F;
// The extension's own header: profile and length in 32-bit words.
constexpr std::uint32_t kExtensionHeaderBytes = 4;
// A fragment's extension header with the index and count after it.
constexpr std::uint32_t kFragmentFieldBytes = 8;
constexpr std::uint16_t kFragmentProfile = 1;

std::uint16_t BigEndian16(const std::uint8_t* b) { return std::uint16_t((b[0] << 8) | b[1]); }

}  // namespace rtp_datagram

bool TrimToRtpPayload(Packet& packet, bool keepFragmentExtension) {
  namespace d = rtp_datagram;
  const std::uint32_t size = packet.GetDataSize();
  if (size < RtpHeader::kSize) return false;
  std::uint8_t* bytes = packet.GetDataPtr();
  if (RtpHeader::Over(bytes).Version() != 2) return false;
  // Each source takes 4 bytes, so two of them put begin at 20.
  std::uint32_t begin = RtpHeader::kSize + 4u * (bytes[0] & d::kSourceCountBits);
  if (begin > size) return false;
  std::uint32_t end = size;
  if ((bytes[0] & d::kPaddingBit) != 0) {
    // The count includes its own byte, so 0 is no padding of RFC 3550.
    const std::uint32_t padding = bytes[size - 1];
    // Measured against what follows the source list, so end never falls below begin and the
    // unsigned differences further down cannot wrap.
    if (padding == 0 || padding > size - begin) return false;
    end = size - padding;
  }
  bool fragment = false;
  if ((bytes[0] & d::kExtensionBit) != 0) {
    if (end - begin < d::kExtensionHeaderBytes) return false;
    const std::uint16_t profile = d::BigEndian16(bytes + begin);
    const std::uint32_t words = d::BigEndian16(bytes + begin + 2);
    fragment = keepFragmentExtension && profile == d::kFragmentProfile && words == 0;
    // A kept fragment extension only has to fit. Begin stays in front of it, so it moves along
    // with the payload.
    if (fragment) {
      if (end - begin < d::kFragmentFieldBytes) return false;
    } else {
      const std::uint32_t extension = d::kExtensionHeaderBytes + 4u * words;
      if (extension > end - begin) return false;
      begin += extension;
    }
  }
  // The ranges may overlap, hence memmove. For 40 bytes with two sources, a one-word extension and
  // 4 bytes of padding, begin is 28 and end 36: 8 bytes move to offset 12 and the size becomes 20.
  if (begin > RtpHeader::kSize) std::memmove(bytes + RtpHeader::kSize, bytes + begin, end - begin);
  const auto cleared = std::uint8_t(d::kPaddingBit | d::kSourceCountBits |
                                    (fragment ? 0 : d::kExtensionBit));
  // Must follow the move, so that the header no longer announces parts that are gone.
  bytes[0] = std::uint8_t(bytes[0] & ~cleared);
  packet.SetDataSize(RtpHeader::kSize + (end - begin));
  return true;
}

}  // namespace Network
