#pragma once
// The sending side of the per-channel stretch type ("Channels"): the mixer
// hands each output channel separately to the renderer, which pushes it
// into a per-channel stretch buffer; a media clock of the renderer's own
// ticks once per RTP packet length and on each tick the renderer pulls one
// packet of all channels and hands it to its sender, which packetizes and
// sends it. The network pace is thus the renderer's clock, not the
// mixer's, and the stretch buffer absorbs the jitter and drift between
// them. The sender owns the renderer.
//
//   renderer->Init(info);                 // buffer, pull block, clock running
//   renderer->AppendAudioChannel(ch0, 48, 0);   // mixer thread, per channel
//   ...                                   // clock thread: pull + SendAudio
//   renderer->Deinit();                   // ticks stop sending, clock joined
//
// The clock steps 2000 units a second and ticks every Q = 2P / (rate /
// 1000) units for a packet of P frames (P = 160 at 16 kHz gives Q = 20:
// 100 ticks a second). Init refuses a stream where P or Q would be 0 (a
// rate below 1000 Hz, a stream without a packet length, or a packet
// shorter than half a millisecond), and one the stretch buffers cannot
// serve.
//
// Thread contract: Init, Deinit, CollectStatistics and destruction on the
// owner's thread, never two at once and not while AppendAudioChannel runs;
// AppendAudioChannel from one mixer thread; OnSync comes on the clock's own
// realtime thread. Deinit clears the sender before it stops and joins the
// clock, so no tick reaches the sender after Deinit returns.

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

#include "base/core/component_info.h"
#include "base/core/err_info.h"
#include "core/timers/sync_source.h"
#include "intercom/rtp/rtp_audio_sender_info.h"
#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"
#include "metrics/registry.h"
#include "stretch/stretch_buffer.h"

class IDebugLog;

namespace Network {

class IRtpAudioSender;

class IRtpAudioChannelsRenderer : public IRtpAudioStatsSource {
 public:
  ~IRtpAudioChannelsRenderer() override = default;
  virtual ErrInfo Init(const RtpAudioSenderInfo& info) = 0;
  virtual void Deinit() = 0;
  // `count` floats of one channel; a count of 0 does nothing.
  virtual void AppendAudioChannel(const float* samples, const media::SampleCounter& count,
                                  unsigned int channel) = 0;
  virtual void OnSync(ISyncSource* source, long long time, int frequency) = 0;
  virtual void InitStretchBuffer(const RtpAudioSenderInfo& info) = 0;
};

class RtpAudioChannelsRenderer : public IRtpAudioChannelsRenderer, public ISyncTarget {
 public:
  // `component` names the renderer (the sender passes its own name); the
  // log switches are read here, the clock is made here and not started.
  // The buffer labels itself from its name, so `labels` is not kept.
  RtpAudioChannelsRenderer(metrics::Registry& registry, const metrics::Labels& labels,
                           const ComponentInfo& component, IRtpAudioSender* sender,
                           std::shared_ptr<IDebugLog> log);
  ~RtpAudioChannelsRenderer() override;
  RtpAudioChannelsRenderer(const RtpAudioChannelsRenderer&) = delete;
  RtpAudioChannelsRenderer& operator=(const RtpAudioChannelsRenderer&) = delete;

  bool CollectStatistics(std::wostringstream& out) override;
  // On a running renderer the clock is stopped first.
  ErrInfo Init(const RtpAudioSenderInfo& info) override;
  void Deinit() override;
  void AppendAudioChannel(const float* samples, const media::SampleCounter& count,
                          unsigned int channel) override;
  void OnSync(ISyncSource* source, long long time, int frequency) override;
  void InitStretchBuffer(const RtpAudioSenderInfo& info) override;

  const std::wstring& GetName() const { return name_; }
  bool LogOn() const { return logOn_; }
  bool StateOn() const { return stateOn_; }
  bool TraceOn() const { return traceOn_; }
  // The clock's step for a packet of `packetFrames` at `rate`; 0 when the
  // stream cannot be paced.
  static unsigned int ClockStep(unsigned int packetFrames, unsigned int rate);
  static constexpr int kClockRate = 2000;

 private:
  void StopClock();

  std::shared_ptr<Media::IAsyncStretchBuffer> buffer_;
  const std::wstring name_;
  // The sender ticks go to: cleared by Deinit, given back by Init. Read on
  // the clock thread.
  std::atomic<IRtpAudioSender*> sender_;
  IRtpAudioSender* const owner_;
  RtpAudioSenderInfo info_;
  const std::shared_ptr<IDebugLog> log_;
  const bool logOn_;
  const bool stateOn_;
  const bool traceOn_;
  metrics::Registry& registry_;
  const std::shared_ptr<ISyncManager> clock_;
  // One packet of planar floats; written by Init and Deinit only while the
  // clock is stopped.
  media::AudioBufferPtr pull_;
};

// The renderer a sender of the per-channel stretch type owns.
std::unique_ptr<IRtpAudioChannelsRenderer> CreateRtpChannelsRenderer(
    metrics::Registry& registry, const metrics::Labels& labels, const ComponentInfo& component,
    IRtpAudioSender* sender, std::shared_ptr<IDebugLog> log);

}  // namespace Network
