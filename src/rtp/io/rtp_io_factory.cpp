/*
 * Forwards each creation call to the function or class that builds the object, adding no state or
 * checks of its own. Callers thus need only this one class to get the audio paths, the packet
 * renderer and the senders. Names pass through as given, so the default for an empty one is chosen
 * by the object being made.
 */
#include "rtp/io/rtp_io_factory.h"

#include <utility>

#include "rtp/io/rtp_io_chan.h"
#include "rtp/io/rtp_loopback_io.h"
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
  // The Network:: qualifier is needed here and in the calls below: inside the class the bare name
  // finds this static member first, and the call would recurse without end.
  return Network::CreateRtpPacketRenderer(info);
}

std::unique_ptr<IRtpAudioSender> RtpIoFactory::CreateRtpAudioSender(
    metrics::Registry& registry, const metrics::Labels& labels, const media::AudioFormat& format,
    const ComponentInfo& component, INetManager& netManager) {
  return Network::CreateRtpAudioSender(registry, labels, format, component, netManager);
}

std::unique_ptr<IRtpAudioChannelsRenderer> RtpIoFactory::CreateRtpChannelsRenderer(
    metrics::Registry& registry, const metrics::Labels& labels, const ComponentInfo& component,
    IRtpAudioSender* sender, std::shared_ptr<IDebugLog> log) {
  // `sender` goes on as a plain pointer, so this call transfers no ownership of it; the by-value
  // `log` is moved, as this is its last use.
  return Network::CreateRtpChannelsRenderer(registry, labels, component, sender, std::move(log));
}

std::shared_ptr<IRtpIo> RtpIoFactory::CreateRtpIoChan(INetManager& netManager,
                                                      const std::wstring& name) {
  return Network::CreateRtpIoChan(netManager, name);
}

std::shared_ptr<IRtpIo> RtpIoFactory::CreateLoopbackIo(const std::wstring& name) {
  return Network::CreateLoopbackIo(name);
}

std::shared_ptr<IRtpIo> RtpIoFactory::CreateSwapIo(const std::wstring& name) {
  return Network::CreateSwapIo(name);
}

std::shared_ptr<IRtpIo> RtpIoFactory::CreateMappedIo(const std::wstring& name) {
  return Network::CreateMappedIo(name);
}

}  // namespace Network
