#pragma once
// The resampling stretch buffer's own metrics: those of every stretch
// buffer, plus the ratio it applies (with LogIoRatioEnabled) and the time it
// spends resampling and converting samples (with LogExtraEnabled).
//
// The buffer reports ratio, fill, resampling and conversion from inside its
// control step, that is while it holds its own lock; those reports take only
// this object's second lock, never the first, which is taken before the
// buffer's lock (RtpStretchBufferMetrics). Lock order: first lock, buffer
// lock, second lock.
//
// Thread contract: any thread (the buffer's pushing and pulling threads
// report, any thread collects).

#include "stretch/rtp_stretch_buffer_metrics.h"

namespace Network {

class RtpSoxrStretchBufferMetrics : public RtpStretchBufferMetrics {
 public:
  RtpSoxrStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& constLabels,
                              const StretchBufferContext& context,
                              Media::ISyncStretchBuffer* buffer);
  ~RtpSoxrStretchBufferMetrics() override;

  void Reset() override;
  void InitMetrics() override;
  // The common text, then the resampling buffer's own block. Always false.
  bool CollectStatistics(std::wostringstream& out) override;

  // A conversion (resampler run) that began at `start` has ended.
  void OnMetricsConversionComplete(long long start) EXCLUDES(soxrMutex_);
  void OnMetricsResamplingComplete(long long start) EXCLUDES(soxrMutex_);
  // The buffer applied a new ratio.
  void OnMetricsIoRatioChanged(double ratio) EXCLUDES(soxrMutex_);
  // The fill the control step works from, in milliseconds.
  void OnMetricsBufferSizeChanged(double ms) EXCLUDES(soxrMutex_);

 private:
  os::Mutex soxrMutex_;
  metrics::ValueStat<double>* ioRatio_ GUARDED_BY(soxrMutex_) = nullptr;
  metrics::DurationStat<long long>* resamplingTime_ GUARDED_BY(soxrMutex_) = nullptr;
  metrics::DurationStat<long long>* conversionTime_ GUARDED_BY(soxrMutex_) = nullptr;
};

}  // namespace Network
