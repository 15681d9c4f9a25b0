#pragma once
// The plain FIFO stretch buffer (kind "Bypass"): interleaved float samples
// between the network's pushes and the mixer's pulls, with no resampling and
// no drift correction. It absorbs jitter only: when it runs empty it
// restarts from a pre-fill of silence of the target delay, and when a push
// does not fit it throws away the oldest audio down to that fill. Its one
// metric is a statistic of its fill in milliseconds.
//
// Thread contract: one pushing and one pulling thread; GetNumElems from any
// thread. The float pull works on a scratch block outside the lock and is
// called from the one pulling thread. Nothing allocates once the ring has
// reached its working size, unless a block is larger than the work block
// (a packet, at least 20 ms), which grows the array of its own side. The
// ring is zero pages, resident where audio is written; construction
// touches no memory in proportion to the delay, and neither does a push or
// pull, whatever their order: a ring that must grow past its pre-fill goes
// on in new memory instead of copying what it holds (TFifoBuffer), and the
// memory it has read out is released by a push, after the lock. The lock
// lends a waiting thread's priority to its holder (the mixer's pull is
// realtime, the packet thread's push is not), and no record is logged
// under it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "dsp/filter/fifo_buffer.h"
#include "metrics/custom_family.h"
#include "metrics/registry.h"
#include "metrics/value_stat.h"
#include "stretch/stretch_buffer.h"

class IDebugLog;

namespace Media {

struct BypassStretchBufferInfo {
  std::wstring name;
  std::uint32_t sampleRate = 0;  // Hz
  std::uint32_t channels = 0;
  std::uint32_t targetDelayMs = 0;
  std::uint32_t bufferSizeMs = 0;
  // Frames of one packet of the stream (0: not known); with 20 ms at the
  // least, what the work blocks are sized for.
  std::uint64_t packetFrames = 0;
  bool logEnabled = false;
  bool logExtraEnabled = false;
  bool logIoRatioEnabled = false;
};

class BypassStretchBuffer : public ISyncStretchBuffer {
 public:
  // Registers the "buffer_size" family (a registry error leaves as an
  // exception) and starts with the target delay of silence.
  BypassStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                      const BypassStretchBufferInfo& info);
  ~BypassStretchBuffer() override;

  // Each push answers true only when the block was stored into a buffer
  // that was neither empty before nor overflowing; false with the block
  // stored tells that the buffer restarted or dropped audio.
  bool PushData(const float* src, const media::SampleCounter& frames) override;
  bool PushData(const StretchBufferProducer& producer, const media::SampleCounter& frames) override;
  bool PushData(const media::AudioBuffer& buffer) override;
  // True only when the frames came out of the ring; an underflow empties
  // the ring and delivers silence.
  bool PullData(media::AudioBuffer& buffer) override EXCLUDES(mutex_);
  bool PullData(float* dst, const media::SampleCounter& frames) override;
  media::SampleCounter GetNumElems() const override EXCLUDES(mutex_);
  void SetBufferEventCallback(const StretchBufEventCallback& callback) override;
  void SetBufferLogCallback(const StretchBufLogCallback& callback) override;
  double GetIoRatio() const override { return 1.0; }
  double SetIoRatio(const double& /*ratio*/) override { return 1.0; }
  bool HasRing() const override { return ringHad_; }

 protected:
  // Tops the ring up with silence to the target fill.
  void FillBufferToTheMiddle() REQUIRES(mutex_);
  // What a push or pull met under the lock, logged after it is released.
  struct Outcome {
    bool refused = false;  // larger than the buffer takes
    std::uint32_t capacity = 0;
    bool overflow = false;
  };
  // The admission step of every push: false refuses the block; *ok false
  // tells that the buffer restarted or dropped audio.
  bool BeforePushData(const media::SampleCounter& frames, bool* ok, Outcome& outcome)
      REQUIRES(mutex_);
  void LogPush(const media::SampleCounter& frames, const Outcome& outcome) const EXCLUDES(mutex_);
  void LogPull(const media::SampleCounter& frames, const Outcome& outcome) const EXCLUDES(mutex_);
  // Drops the oldest audio down to the target fill.
  void HalveBuffer() REQUIRES(mutex_);
  void UpdateBufSizeStat(const media::SampleCounter& frames) REQUIRES(mutex_);

 private:
  enum class Take { Served, Underflow, Refused };
  // Steps of every pull: a request beyond the ring's memory is refused (to
  // be logged), one beyond its fill empties it; otherwise the frames are
  // read and the fill statistic updated.
  Take TakeInterleaved(float* dst, media::SampleCounter frames, Outcome& outcome) REQUIRES(mutex_);
  // Stores n interleaved frames behind the held ones, growing the ring
  // when they do not fit its memory.
  void Store(const float* src, unsigned int frames) REQUIRES(mutex_);
  bool PushInterleaved(const float* src, media::SampleCounter frames) EXCLUDES(mutex_);
  // The producer's push under the lock: whether it was stored. Hands over
  // the ring's drained memories, for the caller to release after it.
  bool PushProduced(const StretchBufferProducer& producer, const media::SampleCounter& frames,
                    bool* ok, Outcome& outcome, TFifoBuffer<float>::Drained& drained)
      EXCLUDES(mutex_);
  // The block's pull under the lock: whether it was served.
  bool PullInto(media::AudioBuffer& buffer, media::SampleCounter frames, Outcome& outcome)
      EXCLUDES(mutex_);
  std::uint32_t CapacityFrames() const REQUIRES(mutex_);
  void Log(std::wstring_view text, int level) const;

  const std::shared_ptr<IDebugLog> log_;
  const std::wstring name_;
  const bool logEnabled_;
  const bool logExtraEnabled_;
  const bool logIoRatioEnabled_;
  const std::uint32_t rate_;
  const std::uint32_t channels_;
  const media::SampleCounter targetFrames_;
  const media::SampleCounter capacityFrames_;
  metrics::Registry& registry_;
  metrics::CustomFamily<metrics::ValueStat<double>>* fillFamily_ = nullptr;
  metrics::ValueStat<double>* fillStat_ = nullptr;
  // Set once by the constructor.
  bool ringHad_ = false;

  mutable os::Mutex mutex_;
  TFifoBuffer<float> ring_ GUARDED_BY(mutex_);
  double statisticsPeriodMs_ GUARDED_BY(mutex_) = 0.0;
  // Interleaved floats of the pushing side (planar or converted blocks)
  // and of the pulling side (blocks converted after the pull, the planar
  // pull).
  std::vector<float> pushWork_;
  std::vector<float> pullWork_ GUARDED_BY(mutex_);
  std::vector<float> planarPullWork_;  // the one pulling thread's
  StretchBufEventCallback eventCallback_ GUARDED_BY(mutex_);
  StretchBufLogCallback logCallback_ GUARDED_BY(mutex_);
};

}  // namespace Media
