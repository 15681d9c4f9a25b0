#pragma once
// Makes the RTP objects by kind: the stream transceiver the audio engine
// uses, the packet renderer of a compressed stream, the packet sender of a
// format, the per-channel renderer, and the other audio paths (over the
// channel manager, and without a network).
// Thread contract: any thread (no state).

#include <memory>
#include <string>

#include "base/core/component_info.h"
#include "intercom/rtp/rtp_io.h"
#include "media/format/audio_format.h"
#include "metrics/metric.h"
#include "rtp/receive/rtp_audio_packet_renderer.h"
#include "rtp/receive/rtp_stretch_receiver_info.h"
#include "rtp/send/rtp_audio_channels_renderer.h"
#include "rtp/send/rtp_audio_sender.h"

namespace metrics {
class Registry;
}

namespace Network {

class INetManager;

class RtpIoFactory {
 public:
  RtpIoFactory() = delete;

  // The registry and the net manager must outlive the transceiver. An
  // empty name gives "RtpStretchTransceiver".
  static std::shared_ptr<IRtpIo> CreateRtpStretchTransceiver(metrics::Registry& registry,
                                                             INetManager& netManager,
                                                             const std::wstring& name);
  static std::unique_ptr<IRtpAudioPacketRenderer> CreateRtpPacketRenderer(
      const RtpStretchReceiverInfo& info);
  static std::unique_ptr<IRtpAudioSender> CreateRtpAudioSender(metrics::Registry& registry,
                                                               const metrics::Labels& labels,
                                                               const media::AudioFormat& format,
                                                               const ComponentInfo& component,
                                                               INetManager& netManager);
  // The per-channel renderer a sender of the "Channels" stretch type owns.
  static std::unique_ptr<IRtpAudioChannelsRenderer> CreateRtpChannelsRenderer(
      metrics::Registry& registry, const metrics::Labels& labels, const ComponentInfo& component,
      IRtpAudioSender* sender, std::shared_ptr<IDebugLog> log);
  // The audio path over the general RTP channel manager; empty name: "RtpIoChan".
  static std::shared_ptr<IRtpIo> CreateRtpIoChan(INetManager& netManager, const std::wstring& name);
  // Paths without a network; empty name: "RtpLoopbackIo".
  static std::shared_ptr<IRtpIo> CreateLoopbackIo(const std::wstring& name);
  static std::shared_ptr<IRtpIo> CreateSwapIo(const std::wstring& name);
  static std::shared_ptr<IRtpIo> CreateMappedIo(const std::wstring& name);
};

}  // namespace Network
