#pragma once
// Helpers of the RTP tests: enumerators made from raw numbers (the cases walk
// known and unknown values alike) and audio formats in one call.
//
// Thread contract: any thread.

#include <memory>
#include <utility>

#include "intercom/device/device_type.h"
#include "intercom/rtp/payload_type_plan.h"
#include "media/format/audio_format.h"
#include "media/format/codec_parameters.h"

namespace intercom_test {

inline Network::RtpPayloadProtocolVersion V(unsigned v) {
  return static_cast<Network::RtpPayloadProtocolVersion>(v);
}

inline Velmora::Core::DeviceType T(unsigned t) { return static_cast<Velmora::Core::DeviceType>(t); }

inline media::AudioFormat Format(media::AudioCodecType type, unsigned rate = 48000,
                                 unsigned channels = 2,
                                 std::shared_ptr<media::CodecParameters> pars = nullptr) {
  media::AudioFormat format;
  format.Setup(type, rate, channels, std::move(pars));
  return format;
}

}  // namespace intercom_test
