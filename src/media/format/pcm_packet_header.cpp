/*
 * Packs the PCM sample format and the packet kind into one byte, and writes the compressed packet
 * header: that byte, the channel count, then the channel mask. The codec type travels as a small
 * code, so a type without a code of its own comes back as Undefined.
 */
#include "media/format/pcm_packet_header.h"

#include <algorithm>
#include <iterator>

namespace media {
namespace {

// Sample codes of the types 3 to 15; every other type has code 0.
constexpr std::uint8_t kCodes[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
constexpr unsigned kFirstCoded = 3;
// Indexed by sample code, so it must stay the inverse of kCodes.
constexpr AudioCodecType kTypes[] = {AudioCodecType::Undefined, AudioCodecType::PCM16Fixed,
                                     AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                     AudioCodecType::PCM32Float};

std::uint8_t SampleCode(AudioCodecType type) {
  const unsigned index = static_cast<unsigned>(type) - kFirstCoded;  // wraps below 3
  return index < sizeof(kCodes) ? kCodes[index] : 0;
}

}  // namespace

PcmCompressedTOC::PcmCompressedTOC(AudioCodecType type)
    : value(static_cast<std::uint8_t>(SampleCode(type) << 2)) {}

// The kind goes below the code, which starts at bit 2: code 4 adds 16 to the byte.
PcmCompressedTOC::PcmCompressedTOC(PcmPacketKind kind, AudioCodecType type)
    : value(static_cast<std::uint8_t>(SampleCode(type) << 2 | static_cast<std::uint8_t>(kind))) {}

AudioCodecType PcmCompressedTOC::GetCodecType() const {
  const unsigned code = (value >> 2) & 7u;
  return code < std::size(kTypes) ? kTypes[code] : AudioCodecType::Undefined;
}

PcmPacketHeaderCompressed::PcmPacketHeaderCompressed(AudioCodecType type, const Mask& mask)
    : toc_(PcmPacketKind::Compressed, type) {
  SetChannelsMask(mask);
}

// The mask gets one bit per channel, all of them clear.
PcmPacketHeaderCompressed::PcmPacketHeaderCompressed(AudioCodecType type, std::uint8_t channels)
    : toc_(PcmPacketKind::Compressed, type), channels_(channels), mask_(channels) {}

bool PcmPacketHeaderCompressed::SetChannelsMask(const Mask& mask) {
  // Tested before either member changes, so a refusal leaves mask and count in agreement.
  if (mask.size() > kMaxChannels) return false;
  mask_ = mask;
  channels_ = static_cast<std::uint8_t>(mask.size());
  return true;
}

unsigned PcmPacketHeaderCompressed::Write(std::uint8_t* out, unsigned capacity) const {
  const unsigned size = GetBinarySize();
  // A result of 0 means the header did not fit and nothing was written.
  if (capacity < size) return 0;
  out[0] = toc_.value;
  out[1] = channels_;
  // The mask's blocks are the mask bytes in wire order; bits above the
  // channel count are kept 0 by the bit set.
  std::fill(out + 2, out + size, std::uint8_t{0});
  boost::to_block_range(mask_, out + 2);
  return size;
}

}  // namespace media
