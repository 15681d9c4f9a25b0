#pragma once
// The 12-byte fixed RTP header laid over the first bytes of a packet, with
// the payload-type plan's lookups: which number names which PCM rate,
// channel count and sample width, and the legacy form in which older peers
// write the payload type one bit to the left (byte 1 = type x 2).
//
//   RtpHeader& header = RtpHeader::Over(packet.GetDataPtr());
//   header.Clear(2);
//   header.SetPayloadType(RtpPayloadType(107));
//
// Multi-byte fields are big-endian on the wire. The header is used in place
// and never copied into another layout.
// Thread contract: the header is the caller's bytes (one thread at a time);
// the static lookups from any thread.

#include <cstdint>

#include "intercom/rtp/payload_type_plan.h"

namespace Network {

class RtpHeader {
 public:
  static constexpr unsigned int kSize = 12;

  // The header over `bytes`, which must hold at least kSize bytes.
  static RtpHeader& Over(std::uint8_t* bytes) { return *reinterpret_cast<RtpHeader*>(bytes); }
  static const RtpHeader& Over(const std::uint8_t* bytes) {
    return *reinterpret_cast<const RtpHeader*>(bytes);
  }

  // All 12 bytes zero, then the version in bits 7-6 of byte 0.
  void Clear(int version);
  int Version() const { return bytes_[0] >> 6; }
  void SetVersion(int version);
  RtpPayloadType PayloadType() const { return static_cast<RtpPayloadType>(bytes_[1] & 0x7F); }
  // The low 7 bits of the argument; the marker bit stays.
  void SetPayloadType(RtpPayloadType type) { SetPayloadType(static_cast<unsigned char>(type)); }
  void SetPayloadType(unsigned char type);
  int MarkerBit() const { return bytes_[1] >> 7; }
  // Bit 0 of the argument; the payload type stays.
  void SetMarkerBit(unsigned char marker);
  bool HasExt() const { return (bytes_[0] & 0x10) != 0; }
  void SetExt(bool ext);
  std::uint16_t SeqNum() const;
  void SetSeqNum(std::uint16_t seq);
  std::uint32_t Timestamp() const;
  void SetTimestamp(std::uint32_t timestamp);
  std::uint32_t SSrc() const;
  void SetSSrc(std::uint32_t ssrc);
  static constexpr unsigned int PayloadOffset() { return kSize; }
  std::uint8_t* PayloadPtr() { return bytes_ + kSize; }
  const std::uint8_t* PayloadPtr() const { return bytes_ + kSize; }
  std::uint8_t* Bytes() { return bytes_; }
  const std::uint8_t* Bytes() const { return bytes_; }

  bool IsAudioPayload() const { return IsAudioPayloadType(PayloadType()); }
  bool IsOpusPayload() const { return PayloadType() == RtpPayloadType::Opus; }
  int AudioPayloadChannels() const { return AudioNumChannelsFromPayloadType(PayloadType()); }
  int AudioPayloadBytePerSample() const { return AudioBytePerSampleFromPayloadType(PayloadType()); }

  // The audio set: 72, 74, 80, 81, 84, 86, 88 and 90 to 125 (82, compressed
  // PCM, is named by the stream description, not by this set).
  static bool IsAudioPayloadType(RtpPayloadType type);
  // The audio set without the five legacy numbers.
  static bool IsStandardPayloadType(RtpPayloadType type);
  static bool IsLegacyPayloadType(RtpPayloadType type);
  static int AudioSampleRateFromPayloadType(RtpPayloadType type);
  static int AudioNumChannelsFromPayloadType(RtpPayloadType type);
  // 3 for the 24-bit types, 2 for the 16-bit ones, 0 otherwise (80 and 81
  // have no fixed width).
  static int AudioBytePerSampleFromPayloadType(RtpPayloadType type);
  // The 16-bit PCM type of the pair; None when the plan has none.
  static RtpPayloadType AudioGetPayloadType(unsigned int rate, unsigned int channels);
  // The 24-bit stereo type of the rate (44100 or 48000); None otherwise.
  static RtpPayloadType AudioGetDefaultPayloadTypeFromFreq(int rate);
  // 12 + samples x width x channels for an audio type; 0 for another.
  static int GetPacketSizeInBytes(RtpPayloadType type, unsigned int samples);
  static RtpPayloadType ConvertToStandard(RtpPayloadType type);
  static RtpPayloadType ConvertToLegacy(RtpPayloadType type);

 private:
  std::uint8_t bytes_[kSize];
};

static_assert(sizeof(RtpHeader) == RtpHeader::kSize && alignof(RtpHeader) == 1);

// Byte 1 as a legacy peer writes it for ConvertToStandard(type): 0x80 | type
// for the legacy numbers, otherwise (type x 2) mod 256 (the marker bit then
// carries bit 6 of the type).
void SetLegacyPayloadType(RtpHeader& header, RtpPayloadType type);

}  // namespace Network
