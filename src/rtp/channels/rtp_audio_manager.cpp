/*
 * Converts between per-channel float arrays and RTP packets, leaving sockets, ordering and
 * stamping to an inner RtpManager. Both directions walk the RTP channels in order with one running
 * index into the arrays, so an array's place in the list decides its packet and its channel within
 * that packet. Ticks reach this object because the constructor registers it as a target of the
 * inner manager. InstallRtpManagerCreators connects both manager classes to the factory.
 */
#include "rtp/channels/rtp_audio_manager.h"

#include <algorithm>
#include <mutex>

#include "base/thread/lock_guard.h"
#include "intercom/rtp/rtp_factory.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

RtpAudioManager::RtpAudioManager(const ComponentInfo& component, INetManager& net)
    : inner_(std::make_shared<RtpManager>(component, net)) {
  inner_->AddTarget(this);
}

RtpAudioManager::~RtpAudioManager() { targets_.clear(); }

void RtpAudioManager::AddTarget(ISyncTarget* target) { targets_.insert(target); }

ErrInfo RtpAudioManager::DelTarget(ISyncTarget* target) {
  ErrInfo err("RtpAudioManager::DelTarget", __FILE__, __LINE__);
  if (targets_.erase(target) == 0) err.StrError("Sync target not found");
  return err;
}

void RtpAudioManager::OnSync(ISyncSource*, long long time, int frequency) {
  // Targets see this manager as the source, since they registered here and do not know the inner
  // one.
  for (ISyncTarget* target : targets_) target->OnSync(this, time, frequency);
}

void RtpAudioManager::SendAudio(const std::vector<float*>& buffers, std::uint32_t frames) {
  // This check keeps buffers[next] in range. With send channels of 2 and 1 audio channels it
  // demands 3 arrays: 0 and 1 fill the first packet, 2 fills the second.
  if (inner_->SendMonoChannelsCount() != buffers.size()) return;
  std::vector<std::shared_ptr<Packet>> packets(inner_->SendChannelsCount());
  std::size_t next = 0;
  for (unsigned int c = 0; c < packets.size(); ++c) {
    const unsigned int channels = inner_->SendChanChannelsCount(c);
    std::shared_ptr<Packet> packet = AllocateAudioRtpPacket(inner_->SendChanPayloadType(c), frames);
    for (unsigned int i = 0; i < channels; ++i, ++next) {
      // The index still advances when no packet was allocated, so later channels keep their own
      // arrays. The null entry is skipped by SendPackets.
      if (!packet) continue;
      if (buffers[next] != nullptr)
        RtpPacket::SetAudioPayloadChan(*packet, buffers[next], i, 1);
      else
        (void)RtpPacket::ClrAudioPayloadChan(*packet, i, 0, frames);
    }
    packets[c] = std::move(packet);
  }
  inner_->SendPackets(packets);
}

void RtpAudioManager::RecvAudio(const std::vector<float*>& buffers, std::uint32_t frames) {
  DbgDuration duration(L"RtpAudioManager::RecvAudio");
  std::vector<std::shared_ptr<Packet>> packets;
  // The packets are taken before the array count is checked, so the read position moves on even
  // when nothing gets unpacked.
  inner_->RecvPackets(packets);
  if (packets.empty() || inner_->RecvMonoChannelsCount() != buffers.size()) return;
  std::size_t next = 0;
  for (unsigned int c = 0; c < packets.size(); ++c) {
    const unsigned int channels = inner_->RecvChanChannelsCount(c);
    const std::shared_ptr<Packet>& packet = packets[c];
    if (packet) {
      const RtpHeader* header = packet->GetDataSize() >= RtpHeader::kSize
                                    ? &RtpHeader::Over(packet->GetDataPtr())
                                    : nullptr;
      // Returning here leaves earlier channels' arrays written, and this channel's and later ones
      // as the caller passed them.
      if (header == nullptr || header->AudioPayloadChannels() != int(channels) ||
          RtpPacket::AudioPayloadSmplSize(*packet) != frames)
        return;
    }
    for (unsigned int j = 0; j < channels; ++j, ++next) {
      float* buffer = buffers[next];
      if (buffer == nullptr) continue;
      if (packet)
        (void)RtpPacket::GetAudioPayloadChan(*packet, buffer, j, 1, 0, 0);
      else
        std::fill(buffer, buffer + frames, 0.0f);
    }
  }
}

void InstallRtpManagerCreators() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Creators installed before (a test's) stay.
    auto previous = RtpFactory::SetRtpManagerCreator(
        [](const ComponentInfo& info, INetManager& net) -> std::shared_ptr<IRtpManager> {
          return std::make_shared<RtpManager>(info, net);
        });
    // The setter hands back the creator it replaced, and a non-empty one is put back in force.
    if (previous) RtpFactory::SetRtpManagerCreator(std::move(previous));
    auto previousAudio = RtpFactory::SetRtpAudioManagerCreator(
        [](const ComponentInfo& info, INetManager& net) -> std::shared_ptr<IRtpAudioManager> {
          return std::make_shared<RtpAudioManager>(info, net);
        });
    if (previousAudio) RtpFactory::SetRtpAudioManagerCreator(std::move(previousAudio));
  });
}

}  // namespace Network
