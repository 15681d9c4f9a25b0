#pragma once
// Which stretch buffer a stream gets: the transport's rule per sync scheme
// (client and server side differ), and the mappings between the servers'
// stretch-buffer kinds and the transport's.
// Thread contract: any thread (pure functions).

#include <optional>

#include "intercom/device/device_type.h"
#include "intercom/stream/rtp_stream_names.h"
#include "intercom/stream/stretch_buffer_type.h"

namespace Network {

// A sync scheme with the resampler that goes with it.
struct RtpIoStreamSyncScheme {
  RtpSyncScheme first = RtpSyncScheme::NoSync;
  dsp::AudioResamplerType second = dsp::AudioResamplerType::Bez6;

  bool operator==(const RtpIoStreamSyncScheme&) const = default;

  // Unknown schemes take Bypass on both sides.
  static StretchBufferType ResolveClientStretchBufferType(RtpSyncScheme scheme);
  static StretchBufferType ResolveServerStretchBufferType(RtpSyncScheme scheme);
};

}  // namespace Network

namespace Velmora::Core {

// DD and unknown kinds become Soxr.
StretchBufferType StretchBufferTypeDspToVelServer(Network::StretchBufferType type);
// Default means Soxr. DD and unknown kinds have no transport twin: a trunk
// bypasses, an ingest stretches with soxr, anything else (or no device
// given) stretches per channel.
Network::StretchBufferType StretchBufferTypeVelServerToDsp(
    StretchBufferType type, std::optional<DeviceType> device = std::nullopt);
// Default becomes Soxr; everything else stays.
StretchBufferType StretchBufferTypeToConcreteType(StretchBufferType type);

// Default and Soxr match Soxr, Bypass matches Bypass, and DD, Channels and
// unknown kinds match Channels.
bool operator==(StretchBufferType server, Network::StretchBufferType transport);
inline bool operator!=(StretchBufferType server, Network::StretchBufferType transport) {
  return !(server == transport);
}

}  // namespace Velmora::Core
