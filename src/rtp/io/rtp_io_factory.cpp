#include "rtp/io/rtp_io_factory.h"

#include "rtp/io/rtp_stretch_transceiver.h"
#include "rtp/receive/rtp_packet_renderer_factory.h"
#include "rtp/send/rtp_audio_sender_factory.h"

namespace Network {

std::shared_ptr<IRtpIo> RtpIoFactory::CreateRtpStretchTransceiver(metrics::Registry& registry,
                                                                  INetManager& netManager,
                                                                  const std::wstring& name) {
  return RtpStretchTransceiver::Create(registry, netManager, ComponentInfo{name});
}

std::unique_ptr<IRtpAudioPacketRenderer> RtpIoFactory::CreateRtpPacketRenderer(
    const RtpStretchReceiverInfo& info) {
  return Network::CreateRtpPacketRenderer(info);
}

std::unique_ptr<IRtpAudioSender> RtpIoFactory::CreateRtpAudioSender(
    metrics::Registry& registry, const metrics::Labels& labels, const media::AudioFormat& format,
    const ComponentInfo& component, INetManager& netManager) {
  return Network::CreateRtpAudioSender(registry, labels, format, component, netManager);
}

}  // namespace Network
