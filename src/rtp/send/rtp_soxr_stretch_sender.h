#pragma once
// The sender of a stream whose far end does not share the device's clock
// and expects the device to follow its own: each block is resampled by the
// ratio last handed to SetIoRatio (the inverse of the rate ratio the
// receive side measures) before an ordinary PCM or compressed sender
// packetizes and sends it. A block of n frames leaves as about n / ratio
// frames; the RTP timestamps count the frames actually sent. A changed
// ratio is reached over a 32-frame ramp; an unchanged one costs nothing.
//
// Thread contract: Init, Deinit and destruction while no send runs (the
// owner's lock); sends on one thread (the mixer's); SetIoRatio from any
// thread (one atomic word). The statistics mutex guards only the timing
// statistics and is never held across the inner sender's sends. Steady
// sending allocates nothing once the buffers have grown to the block size.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/core/component_info.h"
#include "base/core/environment.h"
#include "base/core/thread_annotations.h"
#include "base/stats/dur_statistic.h"
#include "base/thread/annotated_mutex.h"
#include "dsp/resample/audio_resampler_direct.h"
#include "media/buffer/audio_buffer.h"
#include "rtp/send/rtp_audio_stretch_sender.h"
#include "stretch/rtp_soxr_audio_sender_metrics.h"

namespace Network {

class INetManager;

class RtpSoxrStretchSender : public IRtpAudioStretchSender {
 public:
  static constexpr unsigned int kRampFrames = 32;

  RtpSoxrStretchSender(metrics::Registry& registry, const metrics::Labels& labels,
                       const ComponentInfo& component, INetManager& netManager);
  ~RtpSoxrStretchSender() override;
  RtpSoxrStretchSender(const RtpSoxrStretchSender&) = delete;
  RtpSoxrStretchSender& operator=(const RtpSoxrStretchSender&) = delete;

  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpAudioSenderInfo& info) override;
  void Deinit() override;
  void SendAudio(const media::AudioBuffer& buffer) override;
  void SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  // Per-channel sending has no place in a resampled stream: nothing.
  void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override;
  void SetIoRatio(double ratio, unsigned int rampFrames) override;

  const std::wstring& GetName() const { return name_; }
  // The ratio the resampler was last moved to.
  double GetAppliedRatio() const { return applied_; }
  IRtpAudioSender* GetInnerSender() const { return inner_.get(); }

 private:
  void ResampleAndSend(const media::AudioBuffer& buffer);
  void ResampleAndSend(const float* interleaved, unsigned int frames);
  std::int64_t Begin() const;
  enum class Timing { Total, Soxr };
  void Record(Timing timing, std::int64_t begin) EXCLUDES(statsMutex_);

  metrics::Registry& registry_;
  const std::wstring name_;
  INetManager& netManager_;
  const std::shared_ptr<IDebugLog> log_;
  const bool stateOn_;
  std::unique_ptr<IRtpAudioSender> inner_;
  const std::unique_ptr<dsp::IAudioResamplerDirect> resampler_;
  std::atomic<double> requested_{1.0};
  double applied_ = 1.0;
  std::shared_ptr<media::AudioFormat> working_;
  media::AudioBufferPtr output_;
  unsigned int outputFrames_ = 0;
  media::AudioBufferPtr interleave_;
  unsigned int interleaveFrames_ = 0;
  os::Mutex statsMutex_;
  DurStatistic total_ GUARDED_BY(statsMutex_);
  DurStatistic soxr_ GUARDED_BY(statsMutex_);
  RtpSoxrAudioSenderMetrics metrics_;
};

}  // namespace Network
