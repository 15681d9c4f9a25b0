#pragma once
// The resampling stretch buffer's own metrics: those of every stretch
// buffer, plus the ratio it applies (with LogIoRatioEnabled) and the time it
// spends resampling and converting samples (with LogExtraEnabled).
//
// The buffer reports ratio, fill, resampling and conversion from inside its
// control step, that is while it holds its own lock (on the DMA thread when
// it resamples on the pull side); those reports take no lock of this
// object, as the common ones take none. The second lock serialises the
// collections and resets of the resampling buffer's own statistics; the
// statistics' pointers are set while the object is built.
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
  void OnMetricsConversionComplete(long long start);
  void OnMetricsResamplingComplete(long long start);
  // The buffer applied a new ratio.
  void OnMetricsIoRatioChanged(double ratio);
  // The fill the control step works from, in milliseconds.
  void OnMetricsBufferSizeChanged(double ms);

 private:
  os::Mutex soxrMutex_;
  metrics::ValueStat<double>* ioRatio_ = nullptr;
  metrics::DurationStat<long long>* resamplingTime_ = nullptr;
  metrics::DurationStat<long long>* conversionTime_ = nullptr;
};

}  // namespace Network
