#pragma once
// Audio on top of the RTP channel manager: SendAudio packs one float array
// per audio channel into one PCM packet per send channel, RecvAudio unpacks
// one received packet per receive channel into the arrays. Each RTP channel
// carries as many audio channels as its payload type says (a receive
// channel without one counts 2), taken in channel order. A count that does
// not match the arrays given sends or writes nothing; a missing packet
// gives silence in its channel's arrays; a packet of another channel count
// or length ends the unpacking there. The manager also relays the inner
// manager's clock ticks to its own sync targets.
//
//   auto audio = Network::RtpFactory::CreateRtpAudioManager({L"Chan"}, net);
//   audio->Init(info);  audio->Start();
//   audio->SendAudio({left, right}, 48);      // producer thread
//   audio->RecvAudio({left, right}, 48);      // consumer, once per packet
//
// Thread contract: as IRtpManager; OnSync comes on the socket thread, with
// time -1 while the inner manager holds its receive lock.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/core/component_info.h"
#include "rtp/channels/rtp_manager.h"

namespace Network {

class RtpAudioManager : public IRtpAudioManager, public ISyncTarget {
 public:
  RtpAudioManager(const ComponentInfo& component, INetManager& net);
  ~RtpAudioManager() override;
  RtpAudioManager(const RtpAudioManager&) = delete;
  RtpAudioManager& operator=(const RtpAudioManager&) = delete;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(const RtpManagerInfo& info) override { return inner_->Init(info); }
  ErrInfo Start() override { return inner_->Start(); }
  void Stop() override { inner_->Stop(); }
  bool IsStarted() const override { return inner_->IsStarted(); }
  unsigned int RecvChannelsCount() const override { return inner_->RecvChannelsCount(); }
  unsigned int SendChannelsCount() const override { return inner_->SendChannelsCount(); }
  ErrInfo SetSendChanAddr(unsigned int index, const SockAddr& destination,
                          const SockAddr& local) override {
    return inner_->SetSendChanAddr(index, destination, local);
  }
  ErrInfo SetSendChanAddr2(unsigned int index, const SockAddr& destination,
                           const SockAddr& local) override {
    return inner_->SetSendChanAddr2(index, destination, local);
  }
  ErrInfo SetPayloadType(unsigned int index, RtpPayloadType type) override {
    return inner_->SetPayloadType(index, type);
  }
  void RecvPackets(std::vector<std::shared_ptr<Packet>>& packets) override {
    inner_->RecvPackets(packets);
  }
  void SendPackets(const std::vector<std::shared_ptr<Packet>>& packets) override {
    inner_->SendPackets(packets);
  }
  void SetIoProcessor(IRtpIoProcessor* processor) override { inner_->SetIoProcessor(processor); }
  bool IsStreamOk(unsigned int index) const override { return inner_->IsStreamOk(index); }

  void RecvAudio(const std::vector<float*>& buffers, std::uint32_t frames) override;
  void SendAudio(const std::vector<float*>& buffers, std::uint32_t frames) override;
  void OnSync(ISyncSource* source, long long time, int frequency) override;

  RtpManager& Inner() { return *inner_; }

 private:
  std::set<ISyncTarget*> targets_;
  // Last: destroyed first, so its sockets are closed (and no tick relayed)
  // before the rest of this object goes.
  const std::shared_ptr<RtpManager> inner_;
};

// Installs the channel managers' creators in Network::RtpFactory, once,
// unless creators were installed before.
void InstallRtpManagerCreators();

}  // namespace Network
