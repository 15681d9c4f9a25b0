#pragma once
// The measurements every RTP audio sender makes of itself: payloads and
// bytes sent, payloads dropped unsent (its link held every packet it had),
// microseconds of audio handed over, and the durations of a send cycle, of
// the idle time between cycles, of an encoder run and of sending one
// payload.
// Thread contract: the updates come from the thread that drives the sender
// (counters are atomic, each statistic locks itself); Reset and
// CollectStatistics from any thread.

#include <sstream>
#include <string>

#include "base/thread/annotated_mutex.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "metrics/duration_stat.h"
#include "metrics/registry.h"
#include "stretch/rtp_audio_stats_data.h"

namespace Network {

class RtpAudioSenderMetrics : public IRtpAudioStatsData {
 public:
  // A registry error while registering the families leaves as an
  // exception; one while adding the metrics is logged, and the metrics made
  // so far are used.
  RtpAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& constLabels);
  ~RtpAudioSenderMetrics() override;

  // Counters to 0 and the cycle, idle and encoding times cleared; the send
  // time keeps its data.
  void Reset() override;
  void InitMetrics() override;
  // The cycle, idle and encoding times of the period. Always false.
  bool CollectStatistics(std::wostringstream& out) override;

  // A block of audio was handed to the sender / has been processed (its
  // length in microseconds).
  virtual void OnMetricsSendAudioStarted();
  virtual void OnMetricsSendAudioCompleted(unsigned int us);
  // Around sending one payload of `bytes` bytes.
  virtual void OnMetricsSendPacketsStarted();
  virtual void OnMetricsSendPacketsCompleted(unsigned int bytes);
  // A payload was dropped instead of sent (sender_counters,
  // "dropped_packets").
  void OnMetricsDropPacket();
  void OnMetricsEncodingStarted();
  void OnMetricsEncodingCompleted();
  void OnMetricsEncodingObserve(long long start, long long end);

  // The same marks at a reading of the metrics' clock that the caller took:
  // marks that follow each other with no work between share one reading
  // (each reading is a system clock call on the realtime thread).
  long long MetricsClock() const { return clock_(); }
  void OnMetricsSendAudioStartedAt(long long now);
  void OnMetricsSendAudioCompletedAt(unsigned int us, long long now);
  void OnMetricsSendPacketsStartedAt(long long now);
  void OnMetricsSendPacketsCompletedAt(unsigned int bytes, long long now);
  // A send whose transport did not take the packet: timed as a send,
  // counted as a dropped packet.
  void OnMetricsSendPacketsRefusedAt(long long now);
  void OnMetricsEncodingStartedAt(long long now);
  void OnMetricsEncodingCompletedAt(long long now);

  void SetClock(MicrosecondClock clock) { clock_ = clock; }

 private:
  using CounterFamily = metrics::CustomFamily<metrics::Counter<long long>>;
  using DurationFamily = metrics::CustomFamily<metrics::DurationStat<long long>>;

  // Ends a send's timing, whatever became of its packet.
  void EndSendAt(long long now);

  metrics::Registry& registry_;
  const std::wstring name_ = L"RtpAudioSender";
  CounterFamily* countersFamily_ = nullptr;
  DurationFamily* timingFamily_ = nullptr;
  metrics::Counter<long long>* packets_ = nullptr;
  metrics::Counter<long long>* data_ = nullptr;
  metrics::Counter<long long>* audio_ = nullptr;
  metrics::Counter<long long>* drops_ = nullptr;
  metrics::DurationStat<long long>* encoding_ = nullptr;
  metrics::DurationStat<long long>* cycle_ = nullptr;
  metrics::DurationStat<long long>* idle_ = nullptr;
  metrics::DurationStat<long long>* send_ = nullptr;
  MicrosecondClock clock_;
  os::Mutex mutex_;
};

}  // namespace Network
