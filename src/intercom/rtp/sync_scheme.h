#pragma once
// The sync scheme and resampler the server sets for a device's RTP streams,
// in the servers' vocabulary: the default per device type, the choice from
// the server's two sync flags, what each device type supports, and the
// stretch-buffer kind that follows. JSON {"Scheme", "ResamplerType"}.
// Thread contract: one thread at a time per object; the static functions
// from any thread.

#include <vector>

#include "intercom/device/device_type.h"
#include "intercom/device/service_type.h"
#include "intercom/rtp/stretch_type_rules.h"
#include "intercom/stream/rtp_stream_names.h"
#include "intercom/stream/stretch_buffer_type.h"

namespace JSON {
class Value;
}

namespace Velmora::Core {

struct RtpIoStreamSyncScheme {
  Network::RtpSyncScheme first = Network::RtpSyncScheme::NoSync;
  dsp::AudioResamplerType second = dsp::AudioResamplerType::Bez6;

  RtpIoStreamSyncScheme() = default;
  RtpIoStreamSyncScheme(Network::RtpSyncScheme scheme, dsp::AudioResamplerType resampler)
      : first(scheme), second(resampler) {}
  // The scheme; the resampler only for a scheme above Channels and when it
  // is not None, Bez6 otherwise.
  explicit RtpIoStreamSyncScheme(const Network::RtpIoStreamSyncScheme& scheme);
  explicit RtpIoStreamSyncScheme(DeviceType type) { InitToDefault(type); }

  bool operator==(const RtpIoStreamSyncScheme&) const = default;

  void InitToDefault(DeviceType type);
  // `sync` asks for clock synchronisation, `ptp` for the PTP-locked form.
  void Setup(DeviceType type, bool sync, bool ptp, dsp::AudioResamplerType resampler,
             ServiceType service);
  static RtpIoStreamSyncScheme Create(DeviceType type, bool sync, bool ptp,
                                      dsp::AudioResamplerType resampler);

  static bool IsSupportedByDevice(DeviceType type, Network::RtpSyncScheme scheme,
                                  dsp::AudioResamplerType resampler,
                                  Network::RtpSyncProtocolVersion version);

  StretchBufferType ResolveClientStretchBufferType(Network::RtpSyncProtocolVersion version) const;
  static StretchBufferType ResolveClientStretchBufferType(Network::RtpSyncScheme scheme);
  static StretchBufferType ResolveServerStretchBufferType(Network::RtpSyncScheme scheme);

  void GetToJson(JSON::Value& out) const;
  // Never fails: a missing scheme reads NoSync, a missing resampler None and
  // an unknown resampler text Lin.
  bool SetFromJson(const JSON::Value& in);
};

// The resamplers a device offers, in the order it lists them.
std::vector<dsp::AudioResamplerType> GetSupportedResamplers(
    DeviceType type, Network::RtpSyncProtocolVersion version);

}  // namespace Velmora::Core
