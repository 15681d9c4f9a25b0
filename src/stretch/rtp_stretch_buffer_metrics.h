#pragma once
// The metrics beside a stretch buffer: failed pushes, failed pulls and
// dropped packets (for the current observation period and for the life of
// the process), the buffer's fill in milliseconds sampled at every push and
// pull, the duration of every push and pull call, the wall-clock time of the
// last error of each kind, a one-line description of the buffer, and on
// request a statistics text. Everything lives in the registry, so it shows
// in every metrics snapshot; objects built with equal constant labels share
// their metrics.
//
// The reports take no lock of this object: the counters and gauges are
// atomics and the statistics never let a feeder wait (metrics::ValueStat,
// DurationStat), so the DMA thread that reports its pulls never waits for
// the thread that collects the statistics or for the socket thread that
// reports pushes. The fill sample asks the buffer (its own lock), so a
// buffer reports its pushes and pulls only after releasing that lock. The
// object's lock serialises the collections and resets, which read and
// restart several metrics as one period.
//
// Thread contract: any thread (the receiver's socket thread reports pushes
// and drops, the DMA thread pulls, any thread collects).

#include <sstream>
#include <string>

#include "base/thread/annotated_mutex.h"
#include "intercom/rtp/stretch_buffer_context.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "metrics/duration_stat.h"
#include "metrics/gauge.h"
#include "metrics/info.h"
#include "metrics/registry.h"
#include "metrics/value_stat.h"
#include "stretch/rtp_audio_stats_data.h"
#include "stretch/stretch_buffer.h"

namespace Network {

class RtpStretchBufferMetrics : public IRtpAudioStatsData {
 public:
  // Registers the families (a registry error leaves the constructor as an
  // exception) and the metrics (an error there is logged and the metrics
  // made so far are used). `buffer` is not owned; it may be null only if
  // no push or pull is ever reported.
  RtpStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& constLabels,
                          const std::string& name, const StretchBufferContext& context,
                          Media::ISyncStretchBuffer* buffer);
  ~RtpStretchBufferMetrics() override;

  void Reset() override;
  void InitMetrics() override;
  // Nothing when no fill was sampled since the last collection; otherwise
  // the text of the period, which then ends. Always false.
  bool CollectStatistics(std::wostringstream& out) override;

  // `start` is the monotonic microsecond time taken just before the
  // buffer's call, `ok` what it returned. A failed push counts as an error
  // only with LogExtraEnabled; both are timed and sample the fill.
  virtual void OnMetricsPull(long long start, bool ok);
  virtual void OnMetricsPush(long long start, bool ok);
  // A packet of the stream was dropped before it reached the buffer.
  void OnMetricsDropPacket();

  void SetClock(MicrosecondClock clock) { clock_ = clock; }

 protected:
  using CounterFamily = metrics::CustomFamily<metrics::Counter<long long>>;
  using GaugeFamily = metrics::CustomFamily<metrics::Gauge<long long>>;
  using ValueFamily = metrics::CustomFamily<metrics::ValueStat<double>>;
  using DurationFamily = metrics::CustomFamily<metrics::DurationStat<long long>>;
  using InfoFamily = metrics::CustomFamily<metrics::Info<std::string>>;

  // "%ls.%ls[%d:%d]" of the type name, the resampling side, the target and
  // the size.
  std::string Describe(const std::wstring& typeName) const;
  long long Now() const { return clock_(); }

  const metrics::Labels::value_type componentLabel_;
  metrics::Registry& registry_;
  CounterFamily* periodErrorsFamily_ = nullptr;
  CounterFamily* totalErrorsFamily_ = nullptr;
  ValueFamily* bufferSizeFamily_ = nullptr;
  DurationFamily* timingFamily_ = nullptr;
  GaugeFamily* lastErrorFamily_ = nullptr;
  InfoFamily* infoFamily_ = nullptr;
  metrics::Info<std::string>* info_ = nullptr;
  // Set while the object is built and never changed after; each statistic
  // locks itself.
  metrics::ValueStat<double>* bufferSize_ = nullptr;
  metrics::DurationStat<long long>* pushTime_ = nullptr;
  metrics::DurationStat<long long>* pullTime_ = nullptr;
  const StretchBufferContext context_;

 private:
  struct ErrorKind {
    metrics::Counter<long long>* period = nullptr;
    metrics::Counter<long long>* total = nullptr;
    metrics::Gauge<long long>* lastTime = nullptr;
  };

  // A push or pull report.
  void Report(long long start, bool ok, bool countError, ErrorKind const& kind,
              metrics::DurationStat<long long>* timing);
  static void CountError(ErrorKind const& kind);
  void SampleFill();

  Media::ISyncStretchBuffer* const buffer_;
  MicrosecondClock clock_;
  os::Mutex mutex_;
  // Set while the object is built and never changed after (the metrics
  // themselves are safe to change from any thread).
  ErrorKind pull_;
  ErrorKind push_;
  ErrorKind drop_;
};

}  // namespace Network
