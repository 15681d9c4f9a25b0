#pragma once
// The device's network audio path as the mixer sees it: one stream set of
// at most one receiver and one sender, both built from one stream
// description. Init rebuilds whichever sides the description enables and
// leaves the set stopped; Start and Stop only switch whether the mixer's
// receive and send calls do anything (while stopped, packets keep arriving
// into the receiver). With the clock-following sync scheme the sender
// resamples what it sends by the inverse of the rate ratio the receiver
// measures, handed over before every send.
//
//   auto io = RtpStretchTransceiver::Create(registry, net, {});
//   io->SetRtpInputEventHandler(post);
//   io->Init(description); io->Start();
//   io->RecvAudio(block); io->SendAudio(block);     // each mixer cycle
//
// Thread contract: no lock of its own. Init, Deinit, Start, Stop and the
// handler setter on the owner's thread, Recv/Send on the mixer's thread;
// the owner serialises the two (its RTP lock). Init opens sockets and
// makes codecs: an owner whose mixer must not wait builds the set with
// Init outside the lock the mixer takes, or lets the mixer skip its call
// while the lock is held. The input-event handler is called on the packet
// thread or the mixer's thread, whichever sees the input change.

#include <functional>
#include <memory>
#include <string>

#include "base/core/component_info.h"
#include "base/core/environment.h"
#include "intercom/rtp/rtp_io.h"
#include "metrics/registry.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "rtp/send/rtp_audio_sender.h"
#include "rtp/send/rtp_soxr_stretch_sender.h"

namespace Network {

class INetManager;

class RtpStretchTransceiver : public IRtpIo,
                              public std::enable_shared_from_this<RtpStretchTransceiver> {
 public:
  static constexpr wchar_t kDefaultName[] = L"RtpStretchTransceiver";
  // The ratio the receive buffer starts from under the clock-following
  // scheme.
  static constexpr double kQnxxInitialIoRatio = 0.99981399375;

  static std::shared_ptr<RtpStretchTransceiver> Create(metrics::Registry& registry,
                                                       INetManager& netManager,
                                                       const ComponentInfo& component);
  ~RtpStretchTransceiver() override;
  RtpStretchTransceiver(const RtpStretchTransceiver&) = delete;
  RtpStretchTransceiver& operator=(const RtpStretchTransceiver&) = delete;

  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpIoInfo& info) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return started_; }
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
  // The receiver's stretch buffer's answer; true without one.
  bool HasReceiveRing() const override;
  void SetRtpInputEventHandler(const std::function<void(RtpInputEvent)>& handler) override;
  void OnSyncError() override;

  bool IsInitialised() const { return initialised_; }
  const std::wstring& GetName() const { return name_.name; }
  const std::shared_ptr<RtpStretchReceiver>& GetReceiver() const { return receiver_; }
  IRtpAudioSender* GetSender() const { return sender_.get(); }
  RtpSoxrStretchSender* GetRatioFollowingSender() const { return ratioSender_; }
  // The ratio handed to the ratio-following sender: 1 / the receiver's
  // measured ratio, or 1.0 when there is no usable measurement.
  double SendRatio() const;
  static double SendRatioFor(double measured);

  // The two records the sides are built from.
  static RtpStretchReceiverInfo MakeReceiverInfo(const RtpIoInfo& info);
  static RtpAudioSenderInfo MakeSenderInfo(const RtpIoInfo& info);

 private:
  RtpStretchTransceiver(metrics::Registry& registry, INetManager& netManager,
                        const ComponentInfo& component);
  ErrInfo InitReceiver(const RtpIoInfo& info);
  ErrInfo InitSender(const RtpIoInfo& info);
  void DeinitSender();

  std::shared_ptr<RtpStretchReceiver> receiver_;
  std::unique_ptr<IRtpAudioSender> sender_;
  RtpSoxrStretchSender* ratioSender_ = nullptr;
  std::function<void(RtpInputEvent)> inputHandler_;
  ComponentInfo name_;
  RtpIoInfo info_;
  const std::shared_ptr<IDebugLog> log_;
  bool logOn_ = false;
  bool stateOn_ = false;
  bool traceOn_ = false;
  INetManager& netManager_;
  metrics::Registry& registry_;
  bool initialised_ = false;
  bool started_ = false;
};

}  // namespace Network
