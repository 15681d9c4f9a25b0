#pragma once
// What a device type allows for its RTP streams: bounds and defaults of the
// packet length and the receive queue, their validation with corrected
// values, the codecs it may use with their default Opus settings, and its
// default sync scheme. Lengths and delays are milliseconds.
// Thread contract: any thread (pure functions).

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "intercom/common/page_modes.h"
#include "intercom/device/device_type.h"
#include "intercom/device/service_type.h"
#include "intercom/rtp/payload_type_plan.h"
#include "intercom/rtp/rtp_params_errors.h"
#include "intercom/rtp/rtp_queue_data.h"
#include "intercom/rtp/sync_scheme.h"
#include "media/format/audio_format.h"

namespace VelmoraCommon {

// The kinds ResolveRtpIoImplType answers.
inline constexpr unsigned int kRtpIoImplStretch = 0;
inline constexpr unsigned int kRtpIoImplDect = 2;
inline constexpr unsigned int kRtpIoImplVirtual = 3;

unsigned int GetMinRtpAudioDataLengthByDeviceType(Velmora::Core::DeviceType type);
unsigned int GetMaxRtpAudioDataLengthByDeviceType(Velmora::Core::DeviceType type);
// The largest maximum receive delay.
unsigned int GetMaxRtpQueueLengthByDeviceType(Velmora::Core::DeviceType type);
// Nothing for a compressed format or a type without a default.
std::optional<unsigned int> GetDefaultRtpPacketLength(Velmora::Core::DeviceType type,
                                                      const media::AudioFormat& format);
unsigned int ResolveRtpIoImplType(Velmora::Core::DeviceType type);

// Nothing when the queue data suits packets of `packetLength`; otherwise the
// corrected data (receive delay 5 packets, maximum 10 packets, each within
// the type's queue length, the delay never above the maximum) and what was
// wrong.
std::optional<std::pair<Velmora::Core::RtpQueueData, RtpParamsValidationErrors>>
ValidateRtpQueueParams(const Velmora::Core::RtpQueueData& data, unsigned int packetLength,
                       Velmora::Core::DeviceType type);
// Nothing when the length is within the type's bounds; otherwise the nearest
// bound and what was wrong.
std::optional<std::pair<unsigned int, RtpParamsValidationErrors>> ValidateRtpAudioDataLength(
    unsigned int length, Velmora::Core::DeviceType type);
// Compressed formats: true; other non-PCM formats: false. PCM: true when a
// packet of `packetLength` exceeds the UDP payload (1472 bytes from payload
// generation 3, else 1432).
bool ValidateRtpUdpPacketLength(const media::AudioFormat& format, unsigned int packetLength,
                                Network::RtpPayloadProtocolVersion version);
// The codec the device type may use for `format`.
media::AudioCodecType ValidateAudioCodecType(const media::AudioFormat& format,
                                             Velmora::Core::DeviceType type,
                                             QnxxDeviceClass deviceClass,
                                             Network::RtpPayloadProtocolVersion version);

media::AudioCodecType GetDefaultAudioCodecType(Velmora::Core::DeviceType type,
                                               Network::RtpPayloadProtocolVersion version);
// PCM16Fixed first, then what the type and generation add.
std::vector<media::AudioCodecType> GetAvailableRtpCodecs(Velmora::Core::DeviceType type,
                                                         Network::RtpPayloadProtocolVersion version,
                                                         QnxxDeviceClass deviceClass);
// The default parameters of a compressed codec for the device type; null
// when there are none. `n` picks the Opus frame size of some types (the
// larger, the shorter the frame).
std::shared_ptr<media::CodecParameters> CreateDefaultCompressedCodecParams(
    Velmora::Core::DeviceType type, media::AudioCodecType codec, unsigned int n,
    Network::RtpPayloadProtocolVersion version, Velmora::Core::ServiceType service,
    QnxxDeviceClass deviceClass);
Velmora::Core::RtpIoStreamSyncScheme GetDefaultRtpIoSyncScheme(
    Velmora::Core::DeviceType type, Network::RtpSyncProtocolVersion syncVersion);

}  // namespace VelmoraCommon
