#pragma once
// A network audio path over the general RTP channel manager instead of
// the stretch transceiver: the stream description becomes one receive and
// one send channel of an RTP audio manager, and float channel buffers pass
// straight to and from its packets. No stretch buffer, no resampling, no
// input events; the receive side is the manager's reorder ring, read once
// per packet period by RecvAudio.
//
// The receive delays of the description are milliseconds; the ring counts
// packets: the initial delay is the receive delay rounded up to whole
// packets, the ring the maximum delay rounded up, and always at least one
// packet longer than the initial delay (else no packet could be placed).
// With the 1 ms packets of the device both are the milliseconds.
//
// Thread contract: SendAudio and RecvAudio from one mixer thread;
// received packets are handled on the socket manager's thread; Init, Start
// and Stop not while traffic calls run. The per-channel forms throw
// std::logic_error("Not implemented!").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_io.h"
#include "intercom/rtp/rtp_transport_info.h"
#include "rtp/channels/rtp_manager_interfaces.h"

namespace Network {

class INetManager;

class RtpIoChan : public IRtpIo {
 public:
  // "RtpIoChan" when `name` is empty.
  RtpIoChan(INetManager& net, const std::wstring& name);

  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpIoInfo& info) override;
  void Deinit() override {}
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override;
  const RtpIoInfo& GetInfo() const override { return info_; }
  bool RecvAudio(media::AudioBuffer& buffer) override;
  void RecvAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void RecvAudioChan(float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override;
  bool SendAudio(const media::AudioBuffer& buffer) override;
  void SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override;
  bool IsStreamOk() const override;
  void SetRtpInputEventHandler(const std::function<void(RtpInputEvent)>&) override {}

  // The channel manager's settings for a stream description.
  static RtpManagerInfo ManagerInfo(const RtpIoInfo& info);
  // Milliseconds as whole packets of `packetFrames` at `rate`, rounded up.
  static std::uint32_t DelayPackets(std::uint32_t ms, std::uint32_t rate,
                                    std::uint32_t packetFrames);

 private:
  RtpIoInfo info_;
  const std::shared_ptr<IRtpAudioManager> audio_;
};

std::shared_ptr<IRtpIo> CreateRtpIoChan(INetManager& net, const std::wstring& name);

}  // namespace Network
