#pragma once
// The per-channel stretch buffer (kind "Channels"), for streams whose
// channels arrive separately and may drift separately: one single-channel
// resampling buffer per channel, each with its own FIFO, state and ratio
// control, which steer every channel towards the common target. Nothing
// else aligns the channels: one may be Ready while another still warms up,
// and a whole-stream pull then carries silence in that channel's run.
//
// Thread contract: no lock of its own; each channel buffer serialises
// itself. Pushes of different channels and a whole-stream pull may run on
// different threads; a whole-stream push or pull from one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/stretch_buffer_context.h"
#include "metrics/registry.h"
#include "stretch/stretch_buffer.h"

namespace Media {

class RtpChannelsStretchBuffer : public IAsyncStretchBuffer {
 public:
  // Channel c is named `name` + " " + c and labelled with that device_id
  // and the soxr_stretch_buffer component; only channel 0 logs. A format
  // without channels gives a buffer without channels (the factory refuses
  // such a format).
  RtpChannelsStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                           const Network::StretchBufferContext& context, const std::wstring& name);
  ~RtpChannelsStretchBuffer() override;

  // Every channel is served even after one failed; true when all were.
  bool PushData(const float* src, const media::SampleCounter& frames) override;
  bool PushData(const StretchBufferProducer& producer, const media::SampleCounter& frames) override;
  bool PushData(const media::AudioBuffer& buffer) override;
  bool PullData(media::AudioBuffer& buffer) override;
  bool PullData(float* dst, const media::SampleCounter& frames) override;
  // Channel 0's count (0 without channels).
  media::SampleCounter GetNumElems() const override;
  void SetBufferEventCallback(const StretchBufEventCallback& callback) override;
  void SetBufferLogCallback(const StretchBufLogCallback& callback) override;
  // Channel 0's statistics.
  bool CollectStatistics(std::wostringstream& out) override;
  // Every channel's.
  bool HasRing() const override {
    for (const std::shared_ptr<ISyncStretchBuffer>& channel : channels_)
      if (channel && !channel->HasRing()) return false;
    return true;
  }
  bool PushChannelData(unsigned int channel, const float* src,
                       const media::SampleCounter& frames) override;
  bool PullChannelData(unsigned int channel, float* dst,
                       const media::SampleCounter& frames) override;
  // (4294967295, 0) without channels.
  std::pair<std::uint32_t, std::uint32_t> GetMinMaxNumElems() const override;

  // The channel's buffer, for its owner's diagnostics; null past the last.
  std::shared_ptr<const ISyncStretchBuffer> GetChannelBuffer(unsigned int channel) const;

 private:
  unsigned int Channels() const { return unsigned(channels_.size()); }
  bool PushPlanar(const float* src, media::SampleCounter frames);
  bool PullPlanar(float* dst, media::SampleCounter frames);

  std::vector<std::shared_ptr<ISyncStretchBuffer>> channels_;
  // Planar floats of the whole-stream pushes and of the pulls that need a
  // conversion. One for each side: the pushing and the pulling thread run
  // at the same time.
  std::vector<float> pushConversion_;
  std::vector<float> pullConversion_;
};

}  // namespace Media
