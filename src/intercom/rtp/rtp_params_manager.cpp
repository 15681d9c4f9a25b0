/*
 * Answers what a device type may use for its RTP streams. Packet bounds, queue limit and defaults
 * come from one table in RulesOf, which the getters and both parameter validators read. The
 * validators return nothing for good input and otherwise a corrected value with the faults found.
 * The codec functions decide by payload generation, device type and, for Qnxx devices, device
 * class. Opus defaults come from OpusSettingOf and are copied into a newly created parameter
 * object. Nothing is remembered between calls.
 */
#include "intercom/rtp/rtp_params_manager.h"

#include <algorithm>

#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"

namespace VelmoraCommon {

namespace {

using media::AudioCodecType;
using Velmora::Core::DeviceType;
using Velmora::Core::ServiceType;
using Errors = RtpParamsValidationErrors;

// RulesOf fills this by position, so the member order matters: {2, 20, 200, 2, kPcm16} means
// packets of 2 to 20, a queue of at most 200, a default packet of 2 and PCM16Fixed.
struct TypeRules {
  unsigned int minLength;
  unsigned int maxLength;
  unsigned int maxQueue;
  // Empty for types without a default, which is different from a default of zero.
  std::optional<unsigned int> defaultPacketLength;
  AudioCodecType defaultCodec;
};

TypeRules RulesOf(DeviceType type) {
  constexpr unsigned int kQueue = 9999;
  constexpr auto kPcm16 = AudioCodecType::PCM16Fixed;
  constexpr auto kOpus = AudioCodecType::OPUS;
  // The whole Qnxx family is caught by this test before the switch. It is the one row with a queue
  // limit below 9999.
  if (IsDeviceTypeQnxx(type)) return {2, 20, 200, 2, kPcm16};
  switch (type) {
    case DeviceType::QN24:
    case DeviceType::QN27:
    case DeviceType::Trunk:
    case DeviceType::Ingest:
    case DeviceType::DECT:
      return {1, 1, kQueue, 1, kPcm16};
    case DeviceType::Desktop:
      return {10, 20, kQueue, 10, kOpus};
    case DeviceType::SipProxy:
      return {1, 20, kQueue, 20, kOpus};
    case DeviceType::PLEXOR:
      return {1, 1000, kQueue, 1, kOpus};
    default:  // None, the DECT controllers, Virtual and unknown numbers
      return {1, 1, kQueue, std::nullopt, kPcm16};
  }
}

// The device class counts for Qnxx types alone; with another type the answer is false whatever
// class is passed.
bool IsQnxxOfClass(DeviceType type, QnxxDeviceClass deviceClass, QnxxDeviceClass wanted) {
  return IsDeviceTypeQnxx(type) && deviceClass == wanted;
}

bool IsDectController(DeviceType type) {
  return type == DeviceType::QN26 || type == DeviceType::QN26M || type == DeviceType::QN26M2;
}

// The per-type Opus settings; the members not named keep the class's
// defaults.
struct OpusSetting {
  opus::AppType application;
  opus::Bandwidth bandwidth;
  opus::FrameSize frameSize;
  std::int32_t complexity;
  bool fec;
  std::uint32_t maxEncodedLength;
};

// The limits are inclusive and have to rise from left to right, since the first match wins. With
// 7, 15 and 31, a count of 7 gives 20 ms, 8 gives 10 ms, 16 gives 5 ms and 32 gives 2.5 ms.
opus::FrameSize FrameSizeByCount(unsigned int n, unsigned int below20, unsigned int below10,
                                 unsigned int below5) {
  if (n <= below20) return opus::FrameSize::Ms20;
  if (n <= below10) return opus::FrameSize::Ms10;
  if (n <= below5) return opus::FrameSize::Ms5;
  return opus::FrameSize::Ms2_5;
}

// An empty result means the type has no Opus defaults, and CreateDefaultCompressedCodecParams then
// returns null. The service matters for PLEXOR alone; `n` matters for SipProxy and for PLEXOR with
// a service not listed below.
std::optional<OpusSetting> OpusSettingOf(DeviceType type, unsigned int n, ServiceType service,
                                         QnxxDeviceClass deviceClass) {
  using opus::AppType;
  using opus::Bandwidth;
  using opus::FrameSize;
  // A Qnxx emulator shares the Desktop settings; a Qnxx device of another class ends at the empty
  // result further down.
  if (type == DeviceType::Desktop || IsQnxxOfClass(type, deviceClass, QnxxDeviceClass::Emulator))
    return OpusSetting{AppType::Audio, Bandwidth::Full, FrameSize::Ms10, 10, true, 5000};
  if (type == DeviceType::Trunk || type == DeviceType::Ingest)
    return OpusSetting{AppType::Audio, Bandwidth::Full, FrameSize::Ms2_5, 10, false, 32000};
  if (type == DeviceType::SipProxy) {
    return OpusSetting{AppType::Voip, Bandwidth::Wide, FrameSizeByCount(n, 7, 15, 31), 10, false,
                       8000};
  }
  if (type != DeviceType::PLEXOR) return std::nullopt;
  switch (service) {
    case ServiceType::Generator:
      return OpusSetting{AppType::Audio, Bandwidth::Full, FrameSize::Ms5, 5, false, 32000};
    case ServiceType::RtpProxy:
      return OpusSetting{AppType::Voip, Bandwidth::Narrow, FrameSize::Ms40, 5, false, 32000};
    case ServiceType::Logging:
      return OpusSetting{AppType::Voip, Bandwidth::Medium, FrameSize::Ms2_5, 5, false, 32000};
    default: {
      // The limit is inclusive: 15 still gives 5 ms frames, 16 gives 2.5 ms.
      const FrameSize frame = n <= 15 ? FrameSize::Ms5 : FrameSize::Ms2_5;
      return OpusSetting{AppType::Voip, Bandwidth::Wide, frame, 5, false, 32000};
    }
  }
}

}  // namespace

unsigned int GetMinRtpAudioDataLengthByDeviceType(DeviceType type) {
  return RulesOf(type).minLength;
}

unsigned int GetMaxRtpAudioDataLengthByDeviceType(DeviceType type) {
  return RulesOf(type).maxLength;
}

unsigned int GetMaxRtpQueueLengthByDeviceType(DeviceType type) { return RulesOf(type).maxQueue; }

std::optional<unsigned int> GetDefaultRtpPacketLength(DeviceType type,
                                                      const media::AudioFormat& format) {
  // Compressed formats get no default whatever the type, even where the table has a number.
  if (format.IsCompressedAudioFormat()) return std::nullopt;
  return RulesOf(type).defaultPacketLength;
}

unsigned int ResolveRtpIoImplType(DeviceType type) {
  if (type == DeviceType::Virtual) return kRtpIoImplVirtual;
  if (type == DeviceType::DECT) return kRtpIoImplDect;
  return kRtpIoImplStretch;
}

std::optional<std::pair<Velmora::Core::RtpQueueData, RtpParamsValidationErrors>>
ValidateRtpQueueParams(const Velmora::Core::RtpQueueData& data, unsigned int packetLength,
                       DeviceType type) {
  // Widened to 64 bits so that the multiples of the packet length below cannot wrap: ten packets
  // of 500,000,000 would not fit in 32 bits.
  const std::uint64_t delay = data.RecvDelay;
  const std::uint64_t delayMax = data.RecvDelayMax;
  const std::uint64_t queue = GetMaxRtpQueueLengthByDeviceType(type);
  const std::uint64_t packet = packetLength;
  Errors errors;
  std::uint64_t newDelay = delay;
  std::uint64_t newMax = delayMax;
  // Either fault discards both given delays and rebuilds them from the packet length. For a Qnxx
  // device with packet 10, delay 5 and maximum 50, the result is delay 50 and maximum 100. Both
  // faults can be reported together.
  if (delay < packet || delay > delayMax) {
    if (delay < packet) errors += Errors::RecvDelayLessThanPacketLength;
    if (delay > delayMax) errors += Errors::RecvDelayMaxLessThanRecvDelay;
    newDelay = 5 * packet;
    newMax = std::min(10 * packet, queue);
  } else if (delayMax <= queue) {
    // Reached when packet <= delay <= maximum <= queue limit holds, so there is nothing to
    // correct.
    return std::nullopt;
  }
  // Tests the maximum as it was given, so this fault can be reported beside the earlier ones. With
  // a delay that was in order, the maximum alone is lowered: packet 10, delay 30, maximum 300 and
  // limit 200 become 30 and 200.
  if (delayMax > queue) {
    errors += Errors::RecvDelayMaxMoreThanQueueLength;
    newMax = queue;
  }
  // Keeps the corrected record self-consistent: a delay past its own
  // maximum would be refused again by the receiver.
  newDelay = std::min(newDelay, newMax);
  // Starts from a copy so that the stretch buffer parameters come back unchanged. Narrowing to 32
  // bits loses nothing: on every path here the maximum is at most the queue limit, and the delay
  // at most the maximum.
  Velmora::Core::RtpQueueData corrected = data;
  corrected.RecvDelay = static_cast<std::uint32_t>(newDelay);
  corrected.RecvDelayMax = static_cast<std::uint32_t>(newMax);
  return std::make_pair(corrected, errors);
}

// Both bounds are themselves allowed. For Desktop, with bounds 10 and 20, a length of 5 is
// answered with 10, a length of 25 with 20, and 10 or 20 with nothing.
std::optional<std::pair<unsigned int, RtpParamsValidationErrors>> ValidateRtpAudioDataLength(
    unsigned int length, DeviceType type) {
  const TypeRules rules = RulesOf(type);
  if (length < rules.minLength) {
    if (length > rules.maxLength) {
      Errors errors(Errors::PacketLengthLessThanMinimal);
      return std::make_pair(rules.maxLength, errors + Errors::PacketLengthMoreThanMaximal);
    }
    return std::make_pair(rules.minLength, Errors(Errors::PacketLengthLessThanMinimal));
  }
  if (length > rules.maxLength)
    return std::make_pair(rules.maxLength, Errors(Errors::PacketLengthMoreThanMaximal));
  return std::nullopt;
}

bool ValidateRtpUdpPacketLength(const media::AudioFormat& format, unsigned int packetLength,
                                Network::RtpPayloadProtocolVersion version) {
  if (!format.IsPcmAudioFormat()) return format.IsCompressedAudioFormat();
  // In 64 bits: a packet of 89,479 ms at 48 kHz would wrap to a few frames
  // and "fit".
  const std::uint64_t frames = std::uint64_t{packetLength} * format.GetSampleFrequency() / 1000;
  // Two channels of 2-byte samples at 48 kHz make 960 bytes in 5 ms, which fits, and 1920 bytes in
  // 10 ms, which does not. The frame count is rounded down, so 1 ms at 44.1 kHz counts as 44
  // frames.
  const std::uint64_t bytes = std::uint64_t{format.GetNumberOfChannels()} *
                              media::GetPcmFormatInfo(format.GetCodecType()).BytesPerSample *
                              frames;
  // The generation can decide the answer: one channel of 3-byte samples at 48 kHz makes 1440 bytes
  // in 10 ms, too much for generation 2 but not for generation 3. A packet exactly at the limit
  // still fits.
  const std::uint64_t limit = Network::ToNumber(version) > 2 ? 1472 : 1432;
  return bytes > limit;
}

AudioCodecType ValidateAudioCodecType(const media::AudioFormat& format, DeviceType type,
                                      QnxxDeviceClass deviceClass,
                                      Network::RtpPayloadProtocolVersion version) {
  const AudioCodecType asked = format.GetCodecType();
  const bool valid = media::IsValidAudioType(asked);
  // Comes first because the oldest two generations get PCM16Fixed whatever was asked and whatever
  // the device is.
  if (Network::ToNumber(version) <= 1) return AudioCodecType::PCM16Fixed;
  // Hardware never gets what it asked for, while an emulator does if the codec is valid. A Qnxx
  // device of another class goes on to the general rules below.
  if (IsDeviceTypeQnxx(type)) {
    if (deviceClass == QnxxDeviceClass::Hardware) return AudioCodecType::PCM16Fixed;
    if (deviceClass == QnxxDeviceClass::Emulator) return valid ? asked : AudioCodecType::PCM16Fixed;
  }
  // These types are held to PCM16Fixed before the asked codec is considered, so this test has to
  // stay above the next one.
  if (IsDectController(type) || IsVirtualDevice(type)) return AudioCodecType::PCM16Fixed;
  if (valid) return asked;
  // Reached when the format names no valid codec. The fallback is chosen here and not read from
  // the RulesOf table, so changing a default there does not change this answer.
  if (type == DeviceType::SipProxy || type == DeviceType::PLEXOR) return AudioCodecType::OPUS;
  return AudioCodecType::PCM16Fixed;
}

AudioCodecType GetDefaultAudioCodecType(DeviceType type,
                                        Network::RtpPayloadProtocolVersion version) {
  // Overrides the table, whose default may be OPUS, for which these generations have no payload
  // type.
  if (Network::ToNumber(version) <= 1) return AudioCodecType::PCM16Fixed;
  return RulesOf(type).defaultCodec;
}

std::vector<AudioCodecType> GetAvailableRtpCodecs(DeviceType type,
                                                  Network::RtpPayloadProtocolVersion version,
                                                  QnxxDeviceClass deviceClass) {
  const unsigned int v = Network::ToNumber(version);
  const bool emulator = IsQnxxOfClass(type, deviceClass, QnxxDeviceClass::Emulator);
  std::vector<AudioCodecType> codecs{AudioCodecType::PCM16Fixed};
  // Leaves before the generation is looked at, so newer generations add nothing for Qnxx hardware
  // and virtual devices.
  if (IsQnxxOfClass(type, deviceClass, QnxxDeviceClass::Hardware) || IsVirtualDevice(type))
    return codecs;
  // SipProxy is left out of the wider PCM formats: under generation 3 its list is PCM16Fixed and
  // OPUS. PLEXOR under generation 4 gets all six codecs, in the order of the steps here.
  if (v > 1 && type != DeviceType::SipProxy) {
    codecs.insert(codecs.end(), {AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                 AudioCodecType::PCM32Float});
  }
  const bool opusType = type == DeviceType::Desktop || type == DeviceType::SipProxy ||
                        type == DeviceType::Trunk || type == DeviceType::Ingest ||
                        type == DeviceType::PLEXOR || emulator;
  if (v > 2 && opusType) codecs.push_back(AudioCodecType::OPUS);
  const bool compressedPcmType =
      IsGatewayDevice(type) || type == DeviceType::Ingest || type == DeviceType::PLEXOR || emulator;
  if (v >= 4 && compressedPcmType) codecs.push_back(AudioCodecType::CompressedPCM);
  return codecs;
}

std::shared_ptr<media::CodecParameters> CreateDefaultCompressedCodecParams(
    DeviceType type, AudioCodecType codec, unsigned int n,
    Network::RtpPayloadProtocolVersion version, ServiceType service, QnxxDeviceClass deviceClass) {
  const unsigned int v = Network::ToNumber(version);
  // Below generation 3 compressed formats have no payload type of their own, so there are no
  // parameters to offer; a PCM codec gets null as well.
  if (v <= 2 || !media::IsCompressedAudioType(codec)) return nullptr;
  // Handled ahead of the Opus settings because a gateway's CompressedPCM has fixed values,
  // independent of `n` and the service.
  if (v >= 4 && IsGatewayDevice(type) && codec == AudioCodecType::CompressedPCM) {
    auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
    pars->PcmCodecType = AudioCodecType::PCM16Fixed;
    pars->FrameLengthMs = 1;
    return pars;
  }
  const std::optional<OpusSetting> setting = OpusSettingOf(type, n, service, deviceClass);
  // Applies to any compressed codec, not just OPUS: a type without Opus settings gets null here.
  if (!setting) return nullptr;
  std::shared_ptr<media::CodecParameters> pars = media::AudioFormat::CreateCodecParameters(codec);
  auto* opusPars = pars ? static_cast<media::OpusAudioCodecParameters*>(*pars) : nullptr;
  // Without an Opus object to fill, the result of CreateCodecParameters is returned as it is,
  // which may be null.
  if (opusPars == nullptr) return pars;
  opusPars->Application = setting->application;
  opusPars->Bandwidth = setting->bandwidth;
  opusPars->FrameSize = setting->frameSize;
  opusPars->Complexity = setting->complexity;
  // Loss, DTX and bitrate are the same for all device types; the remaining values come from the
  // chosen setting.
  opusPars->PacketsLossPercents = 0;
  opusPars->FEC = setting->fec;
  opusPars->DTX = true;
  opusPars->Bitrate = opus::kBitrateAuto;
  opusPars->MaxEncodedLength = setting->maxEncodedLength;
  return pars;
}

Velmora::Core::RtpIoStreamSyncScheme GetDefaultRtpIoSyncScheme(
    DeviceType type, Network::RtpSyncProtocolVersion syncVersion) {
  Velmora::Core::RtpIoStreamSyncScheme scheme(Network::RtpSyncScheme::NoSync,
                                              syncVersion != Network::RtpSyncProtocolVersion::Legacy
                                                  ? dsp::AudioResamplerType::Bez6
                                                  : dsp::AudioResamplerType::None);
  // The device type's default replaces both members, the version-dependent
  // resampler included, so the result is the per-type default whatever the
  // version. Kept so: that is the answer every user of it has had.
  scheme.InitToDefault(type);
  return scheme;
}

}  // namespace VelmoraCommon
