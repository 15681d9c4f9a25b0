#pragma once
// The payload header of the compressed-PCM RTP coding. Byte 0 (the TOC)
// holds the packet kind in bits 0-1 (1 all channels, 2 channels selected by
// a mask, 3 silence), the sample code in bits 2-4 (1 PCM16Fixed, 2
// PCM24Fixed, 3 PCM32Fixed, 4 PCM32Float) and zeros in bits 5-7; byte 1 is
// the stream's channel count. A silence header adds a 16-bit frame count,
// high byte first; a masked header adds ceil(channels / 8) mask bytes, bit
// (c mod 8) of byte (c div 8) set when channel c is present. The samples
// follow, interleaved, least significant byte first.
// Thread contract: any thread (plain values). The realtime path may build
// and write the native and silence headers; the masked header owns a bit
// set and allocates.

#include <cstdint>

#include <boost/dynamic_bitset.hpp>

#include "media/format/audio_codec_type.h"

namespace media {

enum class PcmPacketKind : std::uint8_t { None = 0, Native = 1, Compressed = 2, Silent = 3 };

// The first byte of a payload; may be read directly over a received byte.
struct PcmCompressedTOC {
  std::uint8_t value = 0;

  PcmCompressedTOC() = default;
  // The sample code of `type` in bits 2-4 (0 for a type that has none); the
  // other bits stay 0.
  explicit PcmCompressedTOC(AudioCodecType type);
  PcmCompressedTOC(PcmPacketKind kind, AudioCodecType type);

  PcmPacketKind GetKind() const { return static_cast<PcmPacketKind>(value & 3u); }
  // The type of sample codes 1 to 4; 0 for the others.
  AudioCodecType GetCodecType() const;
};
static_assert(sizeof(PcmCompressedTOC) == 1);

// All channels of the stream: 2 bytes, written as they stand.
struct PcmPacketHeaderNative {
  PcmCompressedTOC toc{PcmPacketKind::Native, AudioCodecType::Undefined};
  std::uint8_t channels = 0;

  PcmPacketHeaderNative() = default;
  PcmPacketHeaderNative(AudioCodecType type, std::uint8_t channelCount)
      : toc(PcmPacketKind::Native, type), channels(channelCount) {}
};
static_assert(sizeof(PcmPacketHeaderNative) == 2);

// Silence for a count of frames: 4 bytes, written as they stand.
struct PcmPacketHeaderSilent {
  PcmCompressedTOC toc{PcmPacketKind::Silent, AudioCodecType::Undefined};
  std::uint8_t channels = 0;
  std::uint8_t framesHigh = 0;
  std::uint8_t framesLow = 0;

  PcmPacketHeaderSilent() = default;
  PcmPacketHeaderSilent(AudioCodecType type, std::uint8_t channelCount, std::uint16_t frames)
      : toc(PcmPacketKind::Silent, type),
        channels(channelCount),
        framesHigh(static_cast<std::uint8_t>(frames >> 8)),
        framesLow(static_cast<std::uint8_t>(frames)) {}

  std::uint16_t GetFrames() const {
    return static_cast<std::uint16_t>(framesHigh << 8 | framesLow);
  }
};
static_assert(sizeof(PcmPacketHeaderSilent) == 4);

// The channels selected by a mask: 2 + ceil(channels / 8) bytes.
class PcmPacketHeaderCompressed {
 public:
  using Mask = boost::dynamic_bitset<unsigned char>;
  // A channel count is one byte: a mask of more bits cannot be described.
  static constexpr std::size_t kMaxChannels = 255;

  PcmPacketHeaderCompressed() = default;
  // The channel count is the mask's size. A mask of more than 255 bits is
  // refused: the header keeps 0 channels and an empty mask.
  PcmPacketHeaderCompressed(AudioCodecType type, const Mask& mask);
  // `channels` channels, none present.
  PcmPacketHeaderCompressed(AudioCodecType type, std::uint8_t channels);

  // Replaces the mask and the channel count; false (nothing changed) for a
  // mask of more than 255 bits.
  bool SetChannelsMask(const Mask& mask);

  PcmCompressedTOC GetToc() const { return toc_; }
  std::uint8_t GetChannels() const { return channels_; }
  const Mask& GetChannelsMask() const { return mask_; }
  // TOC, channel count and mask bytes.
  unsigned GetBinarySize() const { return ((channels_ + 7u) >> 3) + 2u; }
  // Writes the GetBinarySize() bytes; 0 (nothing written) when `capacity` is
  // smaller.
  unsigned Write(std::uint8_t* out, unsigned capacity) const;

 private:
  PcmCompressedTOC toc_{PcmPacketKind::Compressed, AudioCodecType::Undefined};
  std::uint8_t channels_ = 0;
  Mask mask_;
};

}  // namespace media
