/*
 * Reads and writes the fixed RTP header byte by byte, so the result does not depend on the host's
 * byte order or on alignment. Setters for fields that share a byte mask out their own bits and
 * keep the neighbours. The payload-type lookups partly forward to RtpPayloadPlan and partly test
 * the numbers here, and GetPacketSizeInBytes combines both kinds into a packet size.
 */
#include "rtp/packet/rtp_header.h"

#include <cstring>

namespace Network {

namespace {

unsigned Number(RtpPayloadType type) { return static_cast<unsigned>(type); }

// The bytes 0x12 0x34 give 0x1234; count may be at most 4 for the value to fit.
std::uint32_t ReadBigEndian(const std::uint8_t* bytes, unsigned count) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void WriteBigEndian(std::uint8_t* bytes, unsigned count, std::uint32_t value) {
  // Runs from the last byte to the first, because the lowest 8 bits of the value belong at the
  // end.
  for (unsigned i = count; i-- > 0;) {
    bytes[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

void RtpHeader::Clear(int version) {
  std::memset(bytes_, 0, kSize);
  SetVersion(version);
}

void RtpHeader::SetVersion(int version) {
  // Only the low two bits of the version are used; padding, extension and source count in bits 5-0
  // survive.
  bytes_[0] = static_cast<std::uint8_t>((bytes_[0] & 0x3F) | ((version & 0x3) << 6));
}

void RtpHeader::SetPayloadType(unsigned char type) {
  bytes_[1] = static_cast<std::uint8_t>((bytes_[1] & 0x80) | (type & 0x7F));
}

void RtpHeader::SetMarkerBit(unsigned char marker) {
  bytes_[1] = static_cast<std::uint8_t>((bytes_[1] & 0x7F) | ((marker & 1) << 7));
}

void RtpHeader::SetExt(bool ext) {
  bytes_[0] = static_cast<std::uint8_t>(ext ? bytes_[0] | 0x10 : bytes_[0] & ~0x10);
}

std::uint16_t RtpHeader::SeqNum() const {
  return static_cast<std::uint16_t>(ReadBigEndian(bytes_ + 2, 2));
}
void RtpHeader::SetSeqNum(std::uint16_t seq) { WriteBigEndian(bytes_ + 2, 2, seq); }
std::uint32_t RtpHeader::Timestamp() const { return ReadBigEndian(bytes_ + 4, 4); }
void RtpHeader::SetTimestamp(std::uint32_t timestamp) { WriteBigEndian(bytes_ + 4, 4, timestamp); }
std::uint32_t RtpHeader::SSrc() const { return ReadBigEndian(bytes_ + 8, 4); }
void RtpHeader::SetSSrc(std::uint32_t ssrc) { WriteBigEndian(bytes_ + 8, 4, ssrc); }

bool RtpHeader::IsAudioPayloadType(RtpPayloadType type) {
  const unsigned n = Number(type);
  return n == 72 || n == 74 || n == 80 || n == 81 || n == 84 || n == 86 || n == 88 ||
         (n >= 90 && n <= 125);
}

// No list of its own: a type is legacy exactly when the plan converts it to a different number.
bool RtpHeader::IsLegacyPayloadType(RtpPayloadType type) { return ConvertToStandard(type) != type; }

bool RtpHeader::IsStandardPayloadType(RtpPayloadType type) {
  return IsAudioPayloadType(type) && !IsLegacyPayloadType(type);
}

int RtpHeader::AudioSampleRateFromPayloadType(RtpPayloadType type) {
  return RtpPayloadPlan::AudioSampleRateFromPayloadType(type);
}

int RtpHeader::AudioNumChannelsFromPayloadType(RtpPayloadType type) {
  return RtpPayloadPlan::AudioNumChannelsFromPayloadType(type);
}

int RtpHeader::AudioBytePerSampleFromPayloadType(RtpPayloadType type) {
  const unsigned n = Number(type);
  // Must come before the range test below, which also covers 100 and 101 and would give them 2
  // bytes.
  if (n == 72 || n == 74 || n == 100 || n == 101) return 3;
  if (n == 84 || n == 86 || n == 88 || (n >= 90 && n <= 125)) return 2;
  return 0;
}

RtpPayloadType RtpHeader::AudioGetPayloadType(unsigned int rate, unsigned int channels) {
  return RtpPayloadPlan::AudioGetPayloadType(rate, channels);
}

RtpPayloadType RtpHeader::AudioGetDefaultPayloadTypeFromFreq(int rate) {
  if (rate == 44100) return static_cast<RtpPayloadType>(101);
  if (rate == 48000) return static_cast<RtpPayloadType>(100);
  return RtpPayloadType::None;
}

int RtpHeader::GetPacketSizeInBytes(RtpPayloadType type, unsigned int samples) {
  if (!IsAudioPayloadType(type)) return 0;
  // Widened before multiplying so the product cannot wrap an int. Type 100, 24-bit stereo, with 48
  // samples gives 48 x 3 x 2 + 12 = 300. Types 80 and 81 have width 0 and give the bare 12.
  const long long bytes = static_cast<long long>(samples) *
                          AudioBytePerSampleFromPayloadType(type) *
                          AudioNumChannelsFromPayloadType(type);
  // 128 channels of 24 bits would pass an int after some 5.6 million
  // samples; no packet is that large, and a wrapped size would be worse
  // than a refusal.
  return bytes > 0x7FFFFFFF - kSize ? 0 : static_cast<int>(kSize + bytes);
}

RtpPayloadType RtpHeader::ConvertToStandard(RtpPayloadType type) {
  return RtpPayloadPlan::ConvertToStandard(type);
}

RtpPayloadType RtpHeader::ConvertToLegacy(RtpPayloadType type) {
  return RtpPayloadPlan::ConvertToLegacy(type);
}

void SetLegacyPayloadType(RtpHeader& header, RtpPayloadType type) {
  const unsigned n = static_cast<unsigned>(type);
  // Replaces the whole byte, so a marker set earlier is lost, and a later SetMarkerBit would alter
  // the type of a doubled number. Type 107 becomes 214 (0xD6), which PayloadType() reads back as
  // 86 with the marker set.
  header.Bytes()[1] = RtpHeader::IsLegacyPayloadType(type)
                          ? static_cast<std::uint8_t>(0x80 | n)
                          : static_cast<std::uint8_t>((n * 2) & 0xFE);
}

}  // namespace Network
