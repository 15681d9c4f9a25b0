/*
 * Maps audio formats to RTP payload types and back, and PCM codec numbers between their two byte
 * orders. The payload generation steers the forward mapping: 0 and 1 look up a number through
 * LegacyPcmPayloadType, 2 and above use one Pcm type, and from 3 on compressed formats have types
 * of their own. IsValidAudioFormat walks the same steps as AudioFormatToPayloadType, so a change
 * to one has to be made in the other. The reverse mapping takes no generation, because it first
 * converts the number to the standard plan. No state is kept between calls.
 */
#include "intercom/rtp/rtp_io.h"

namespace Network {

namespace {

using media::AudioCodecType;

// The payload type of a PCM format under the first two generations, which
// name rate and channels in the number.
RtpPayloadType LegacyPcmPayloadType(const media::AudioFormat& format, unsigned version) {
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(format.GetCodecType());
  const unsigned rate = format.GetSampleFrequency();
  const unsigned channels = format.GetNumberOfChannels();
  // Three-byte samples have a number for interleaved stereo at two rates: 48000 gives 100 and
  // 44100 gives 101. Another rate leaves None.
  if (info.BytesPerSample == 3) {
    if (info.IsPlanar || channels != 2) return RtpPayloadType::None;
    RtpPayloadType type = RtpPayloadType::None;
    if (rate == 48000) type = static_cast<RtpPayloadType>(100);
    if (rate == 44100) type = static_cast<RtpPayloadType>(101);
    return version == 0 ? RtpPayloadPlan::ConvertToLegacy(type) : type;
  }
  // Byte order is not tested here, so both orders of a 16-bit format get the same number. Planar
  // or float samples fall through to None.
  if (info.BytesPerSample == 2 && !info.IsFloat && !info.IsPlanar) {
    const RtpPayloadType type = RtpPayloadPlan::AudioGetPayloadType(rate, channels);
    return version == 0 ? RtpPayloadPlan::ConvertToLegacy(type) : type;
  }
  return RtpPayloadType::None;
}

// The byte-order functions below rely on this numbering: twins are neighbours, the odd number
// first (3 and 4, up to 21 and 22). Renumbering the codec enum would break them.
bool IsOrderedPcm(AudioCodecType type) {
  const auto number = static_cast<unsigned>(type);
  return number >= 3 && number <= 22;
}

}  // namespace

RtpPayloadType IRtpIo::AudioFormatToPayloadType(const media::AudioFormat& format,
                                                RtpPayloadProtocolVersion version) {
  const unsigned v = ToNumber(version);
  if (v >= 6 || !format.IsValidAudioFormat()) return RtpPayloadType::None;
  // Has to come before the general Pcm answer, which would otherwise take compressed formats too.
  // CompressedPCM needs generation 4, so under 3 it gets None while OPUS already has its type.
  if (v > 2 && format.IsCompressedAudioFormat()) {
    if (format.GetCodecType() == AudioCodecType::OPUS) return RtpPayloadType::Opus;
    if (format.GetCodecType() == AudioCodecType::CompressedPCM && v > 3)
      return RtpPayloadType::CompressedPcm;
    return RtpPayloadType::None;
  }
  // From generation 2 the type no longer tells rate or channels, so every format that gets this
  // far shares one number.
  if (v > 1) return RtpPayloadType::Pcm;
  return LegacyPcmPayloadType(format, v);
}

RtpPayloadType IRtpIo::AudioFormatToPayloadType(
    const std::shared_ptr<const media::AudioFormat>& format, RtpPayloadProtocolVersion version) {
  // A null pointer gives None and is not dereferenced.
  return format ? AudioFormatToPayloadType(*format, version) : RtpPayloadType::None;
}

bool IRtpIo::IsValidAudioFormat(const media::AudioFormat& format,
                                RtpPayloadProtocolVersion version) {
  const unsigned v = ToNumber(version);
  if (v >= 6 || !format.IsValidAudioFormat()) return false;
  if (v > 2 && format.IsCompressedAudioFormat()) {
    // Stricter than AudioFormatToPayloadType, which does not look at the codec parameters: an OPUS
    // format without them has a payload type there but is not valid here.
    if (!format.GetCodecSpecificParameters()) return false;
    if (format.GetCodecType() == AudioCodecType::OPUS) return true;
    return format.GetCodecType() == AudioCodecType::CompressedPCM && v > 3;
  }
  if (v > 1) return true;
  return LegacyPcmPayloadType(format, v) != RtpPayloadType::None;
}

bool IRtpIo::IsValidAudioFormat(const std::shared_ptr<const media::AudioFormat>& format,
                                RtpPayloadProtocolVersion version) {
  return format && IsValidAudioFormat(*format, version);
}

std::shared_ptr<media::AudioFormat> IRtpIo::PayloadTypeToAudioFormat(RtpPayloadType type) {
  auto format = std::make_shared<media::AudioFormat>();
  // Brings first-generation numbers into the standard plan, so that the ranges below have to be
  // written once.
  const RtpPayloadType standard = RtpPayloadPlan::ConvertToStandard(type);
  const auto number = static_cast<unsigned>(standard);
  AudioCodecType codec = AudioCodecType::Undefined;
  // For the two compressed types this sets the codec alone; rate and channels are not derived from
  // the payload type.
  if (standard == RtpPayloadType::Opus) {
    format->SetCodecType(AudioCodecType::OPUS);
    return format;
  }
  if (standard == RtpPayloadType::CompressedPcm) {
    format->SetCodecType(AudioCodecType::CompressedPCM);
    return format;
  }
  // 100 and 101 lie inside the 16-bit range 90 to 125 and are cut out of it as 24-bit, matching
  // the numbers LegacyPcmPayloadType gives.
  if (number == 100 || number == 101) codec = AudioCodecType::PCM24Fixed;
  if ((number >= 90 && number <= 99) || (number >= 102 && number <= 125))
    codec = AudioCodecType::PCM16Fixed;
  if (codec == AudioCodecType::Undefined) return format;  // 80 and unknown types
  format->Setup(
      codec, static_cast<unsigned>(RtpPayloadPlan::AudioSampleRateFromPayloadType(standard)),
      static_cast<unsigned>(RtpPayloadPlan::AudioNumChannelsFromPayloadType(standard)), nullptr);
  return format;
}

bool IRtpIo::IsIntelByteOrder(AudioCodecType type) {
  return IsOrderedPcm(type) && static_cast<unsigned>(type) % 2 == 1;
}

bool IRtpIo::IsMotorolaByteOrder(AudioCodecType type) {
  return IsOrderedPcm(type) && static_cast<unsigned>(type) % 2 == 0;
}

AudioCodecType IRtpIo::ToMotorolaByteOrder(AudioCodecType type) {
  // Adding one is right for the odd twin alone: 3 becomes 4, while 4 is already in the wanted
  // order and stays 4. Numbers outside 3 to 22 pass through as well.
  if (!IsIntelByteOrder(type)) return type;
  return static_cast<AudioCodecType>(static_cast<unsigned>(type) + 1);
}

AudioCodecType IRtpIo::ToIntelByteOrder(AudioCodecType type) {
  if (!IsMotorolaByteOrder(type)) return type;
  return static_cast<AudioCodecType>(static_cast<unsigned>(type) - 1);
}

}  // namespace Network
