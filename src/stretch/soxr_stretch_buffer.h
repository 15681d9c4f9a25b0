#pragma once
// The resampling stretch buffer (kind "Soxr"): a FIFO of interleaved float
// frames between the network and the mixer, every block passed through a
// variable-ratio resampler. Once per second of audio moved it measures how
// far the fill strays from its target and, with MeasureIoRate, how many
// frames arrive per frame consumed; from both it sets the ratio, so that the
// fill converges to the target while the two clocks drift.
//
// Two variants share all state: SoxrStretchBufferOnPush resamples on the
// pushing thread, SoxrStretchBufferOnPull queues pushed blocks in a double
// buffer and resamples them on the pulling thread. Either way the resampler
// runs outside the buffer's mutex and is used by one side only.
//
// States: Warming (filling up, pulls deliver silence), Ready (served, ratio
// controlled), Error (an underflow, an overflow or a sync error; the next
// push or pull resets the buffer). A reset also restarts the push and pull
// counters, so blocks are dropped again until both sides have run once.
//
// Lock order: the metrics object's first lock, this buffer's mutex, the
// metrics object's second lock (rtp_soxr_stretch_buffer_metrics.h). Pushes
// and pulls report to the metrics after releasing the mutex.
//
// The mutex lends a waiting thread's priority to its holder (the mixer's
// pull is realtime, the packet thread's push is not), and nothing is
// logged under it: the records of steps taken under it are noted there and
// written as soon as the side that noted them lets it go (BufferLock), so
// that no side waits for the log while the other holds the mutex.
//
// Thread contract: one pushing and one pulling thread; GetIoRatio,
// GetNumElems, SetIoRatio and OnSyncError from any thread. Pushes and pulls
// allocate nothing once Init has sized the arrays, unless a block is larger
// than the work block (detail::WorkBlockFrames: a packet, at least 20 ms),
// which grows the array of its own side; and log only when the state
// changes. Init touches no memory in proportion to the capacity: the FIFO
// is zero pages, resident where audio is written, and every other array is
// sized for the work block. Nor does a push or pull: a FIFO that grows
// goes on in new memory rather than copying what it holds (TFifoBuffer).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/err_info.h"
#include "base/thread/annotated_mutex.h"
#include "dsp/analysis/averaged_io_rate_meter.h"
#include "dsp/filter/buffer_meter.h"
#include "dsp/filter/fifo_buffer.h"
#include "dsp/filter/median_filter.h"
#include "dsp/resample/audio_resampler_direct.h"
#include "intercom/rtp/stretch_buffer_context.h"
#include "metrics/registry.h"
#include "stretch/rtp_soxr_stretch_buffer_metrics.h"
#include "stretch/stretch_buffer.h"

class IDebugLog;

namespace Media {

class SoxrStretchBuffer : public ISyncStretchBuffer {
 public:
  enum EWorkingState : std::uint32_t { Warming = 0, Ready = 1, Error = 2 };
  // "Warming", "Ready", "Error"; empty for any other value.
  static std::wstring WorkingStateToStr(EWorkingState state);

  // The pull-side variant when the context resamples on pull, else the
  // push-side one, initialised with the context. A buffer whose Init failed
  // is still returned and refuses every push and pull; null only when the
  // buffer could not be built at all (its metrics could not be registered).
  static std::shared_ptr<SoxrStretchBuffer> Create(metrics::Registry& registry,
                                                   const metrics::Labels& labels,
                                                   const std::wstring& name,
                                                   const Network::StretchBufferContext& context);

  SoxrStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                    const std::wstring& name);
  ~SoxrStretchBuffer() override;

  // Once; validates the parameters (each correction is logged), sizes every
  // array, starts the resampler and registers the metrics. Throws what the
  // metrics registry throws.
  ErrInfo Init(const Network::StretchBufferContext& context) EXCLUDES(mutex_);
  // A corrected copy; each correction is logged at level 0.
  Network::StretchBufferSoxrContext ValidateInfo(
      const Network::StretchBufferSoxrContext& info) const;

  bool PushData(const float* src, const media::SampleCounter& frames) override;
  bool PushData(const StretchBufferProducer& producer, const media::SampleCounter& frames) override;
  bool PushData(const media::AudioBuffer& buffer) override;
  bool PullData(media::AudioBuffer& buffer) override;
  bool PullData(float* dst, const media::SampleCounter& frames) override;
  media::SampleCounter GetNumElems() const override EXCLUDES(mutex_);
  void SetBufferEventCallback(const StretchBufEventCallback& callback) override;
  void SetBufferLogCallback(const StretchBufLogCallback& callback) override;
  double GetIoRatio() const override { return ratio_.load(); }
  // Stored only: the next change made by the control step or a reset
  // replaces it. A ratio that is not a finite positive number is refused.
  double SetIoRatio(const double& ratio) override;
  void OnSyncError() override EXCLUDES(mutex_);
  bool HasRing() const override { return !ringRefused_.load(); }
  // The metrics' text, which is also written to the debug log as one
  // record. Always false.
  bool CollectStatistics(std::wostringstream& out) override;

  EWorkingState GetWorkingState() const EXCLUDES(mutex_);
  // The measured ratio of arriving to consumed frames (the initial ratio
  // without a rate meter or before it measured).
  double GetRateRatio() const { return rateRatio_.load(); }

 protected:
  virtual bool PushDataInternal(const float* src, const media::SampleCounter& frames) = 0;
  virtual bool PushDataInternal(const StretchBufferProducer& producer,
                                const media::SampleCounter& frames) = 0;
  virtual bool PullDataInternal(float* dst, const media::SampleCounter& frames) = 0;
  // Sizes the variant's own arrays at Init: for blocks of `workFrames`,
  // within a FIFO of `capacityFloats`.
  virtual void AllocateWorkArrays(unsigned int capacityFloats, unsigned int workFrames)
      REQUIRES(mutex_) = 0;

  // The control step: n frames were just moved.
  void HandleIoRatio(unsigned int frames) REQUIRES(mutex_);
  // The reset: ratio, meters and counters back to their start, the fill
  // cut down to the target. Always OK.
  ErrInfo Reinit() REQUIRES(mutex_);
  bool IsPushAndPullStarted() const;
  // Resets when the new state is Warming; whether the state changed.
  bool SetWorkingState(EWorkingState state) REQUIRES(mutex_);
  // Error resets to Warming; Warming becomes Ready once the target is held.
  void CheckWorkingState() REQUIRES(mutex_);
  // The oldest frames beyond the target fill.
  void DropAboveTarget() REQUIRES(mutex_);
  unsigned int GetBufferSamplesSize() const REQUIRES(mutex_);
  // The control step without the rate meter: r_fix, once per measured
  // second (true then); 1.0 and false otherwise.
  bool GetIoRatioFromBufferMeter(double& ratio, unsigned int frames) REQUIRES(mutex_);

  // Until both sides have run once a pull delivers silence: true then.
  // Otherwise the pull is counted for the rate meter, false.
  bool PullsSilenceBeforeStart(float* dst, unsigned int frames) REQUIRES(mutex_);
  // A push that entered the buffer, counted for the rate meter.
  void CountIn(unsigned int frames) REQUIRES(mutex_) { framesIn_ += frames; }
  // Whether the FIFO can take `frames` more frames within its capacity.
  bool FitsCapacity(unsigned int frames) const REQUIRES(mutex_);
  // Appends frames, growing the FIFO when they do not fit its memory.
  void WriteFifo(const float* src, unsigned int frames) REQUIRES(mutex_);
  // The memories the FIFO has read out since it grew, taken by the pushing
  // side to be released once it has let the mutex go (the release costs in
  // proportion to their pages; the pulling side is the realtime one).
  TFifoBuffer<float>::Drained TakeDrainedFifo() REQUIRES(mutex_) { return fifo_.TakeDrained(); }
  void ReadFifo(float* dst, unsigned int frames) REQUIRES(mutex_);
  void Zero(float* dst, unsigned int frames) const;
  // Writes the log prefix and `text` at `level`; never under the mutex.
  void Log(std::wstring_view text, int level) const;

  // The mutex for a scope; the records noted under it are written after
  // each release.
  class SCOPED_CAPABILITY BufferLock {
   public:
    explicit BufferLock(const SoxrStretchBuffer& buffer) ACQUIRE(buffer.mutex_);
    ~BufferLock() RELEASE();
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    void Unlock() RELEASE();
    void Lock() ACQUIRE();

   private:
    const SoxrStretchBuffer& buffer_;
    bool held_ = true;
  };
  // The log prefix and `text` at level 0, written once the mutex is let go.
  void Note(const wchar_t* text) const REQUIRES(mutex_);
  // The control step's line (LogIoRatioEnabled), written the same way.
  void NoteRatio(double fix, double medianMs, double averageMs, double rate, double ratio) const
      REQUIRES(mutex_);
  long long Now() const;

  // Set by Init, before the buffer is shared; read-only afterwards.
  std::atomic<bool> initialised_{false};
  // Init could not have the memory of the FIFO (or it would be larger
  // than any ring may be): the buffer refuses every block.
  std::atomic<bool> ringRefused_{false};
  bool logEnabled_ = false;
  bool logExtra_ = false;
  bool logIoRatio_ = false;
  unsigned int rate_ = 0;
  unsigned int channels_ = 0;
  std::unique_ptr<Network::RtpSoxrStretchBufferMetrics> metrics_;
  // Used by one side only (pushing in OnPush, pulling in OnPull), outside
  // the mutex; its ratio is changed by the control step and the reset,
  // which run on that same side.
  std::unique_ptr<dsp::IAudioResamplerDirect> resampler_;

  mutable os::Mutex mutex_;
  EWorkingState state_ GUARDED_BY(mutex_) = Warming;

 private:
  // Records noted under the mutex, not yet written. More than kTexts
  // texts in one hold keep the first kTexts.
  struct Notes {
    static constexpr unsigned kTexts = 8;
    const wchar_t* texts[kTexts] = {};
    unsigned count = 0;
    bool ratio = false;
    double fix = 0.0, medianMs = 0.0, averageMs = 0.0, rate = 0.0, value = 0.0;
  };
  Notes TakeNotes() const REQUIRES(mutex_);
  void WriteNotes(const Notes& notes) const;

  // Where a public push or pull stands in its count.
  void CountPush(media::SampleCounter frames);
  void CountPull(media::SampleCounter frames);
  // Feeds the fill deviation to the buffer meter; true when a new second of
  // audio was measured, with its median deviation in frames.
  bool FeedBufferMeter(unsigned int frames, double& median) REQUIRES(mutex_);
  // r_fix of the median deviation in frames.
  double FixRatio(double medianFrames) const;
  // r_b: closes the rate meter's interval; the drift learnt so far (the
  // initial ratio before anything was learnt, 1.0 without a meter).
  double MeasureRate() REQUIRES(mutex_);
  // Counts, runs the variant's push or pull and reports it to the metrics.
  template <class Source>
  bool PushInto(const Source& source, media::SampleCounter frames, long long start);
  bool PullInto(float* dst, media::SampleCounter frames, long long start);

  const std::wstring name_;
  const std::shared_ptr<IDebugLog> log_;
  const std::wstring logPrefix_;
  const metrics::Labels labels_;
  metrics::Registry& registry_;

  Network::StretchBufferSoxrContext params_ GUARDED_BY(mutex_);
  TFifoBuffer<float> fifo_ GUARDED_BY(mutex_);
  std::unique_ptr<dsp::AveragedIoRateMeter> rateMeter_ GUARDED_BY(mutex_);
  // Frames that entered the buffer and frames pulled, once both sides ran;
  // the rate meter samples them at every control call.
  std::uint64_t framesIn_ GUARDED_BY(mutex_) = 0;
  std::uint64_t framesOut_ GUARDED_BY(mutex_) = 0;
  // Set by OnSyncError: the next reset measures the rate afresh.
  bool syncLost_ GUARDED_BY(mutex_) = false;
  dsp::BufferMeter bufferMeter_ GUARDED_BY(mutex_);
  std::uint32_t meterRate_ GUARDED_BY(mutex_) = 0;
  std::uint32_t framesSinceLastMean_ GUARDED_BY(mutex_) = 0;
  std::uint64_t framesMeasured_ GUARDED_BY(mutex_) = 0;
  std::uint64_t lastSecond_ GUARDED_BY(mutex_) = 0;
  double initialRatio_ = 1.0;
  std::atomic<double> ratio_{1.0};
  std::atomic<double> rateRatio_{1.0};
  std::uint32_t rampFrames_ = 32;
  std::uint32_t targetFrames_ = 0;
  std::uint32_t capacityFloats_ = 0;
  std::atomic<std::uint64_t> pushedFrames_{0};
  std::atomic<std::uint64_t> pulledFrames_{0};
  // Interleaved floats of the pushing side (planar or converted blocks)
  // and of the pulling side (blocks converted after the pull).
  std::vector<float> pushScratch_;
  std::vector<float> pullScratch_;
  StretchBufEventCallback eventCallback_ GUARDED_BY(mutex_);
  StretchBufLogCallback logCallback_ GUARDED_BY(mutex_);
  mutable Notes notes_ GUARDED_BY(mutex_);
};

}  // namespace Media
