#pragma once
// The measurements the RTP receiver makes of itself, per network it listens
// on (0 main, 1 redundant): packets and bytes received, malformed datagrams
// dropped, the processing time of a packet and the idle time between
// arrivals; and for the stream: the
// decoder's run time, microseconds of audio decoded, stream resets and
// packets dropped by the receive queue.
// Thread contract: updates from the receiver's socket thread (counters are
// atomic, each statistic locks itself); Reset and CollectStatistics from
// any thread.

#include <sstream>
#include <string>

#include "base/thread/annotated_mutex.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "metrics/duration_stat.h"
#include "metrics/registry.h"
#include "stretch/rtp_audio_stats_data.h"

namespace Network {

class RtpAudioReceiverMetrics : public IRtpAudioStatsData {
 public:
  // A registry error while registering the families leaves as an
  // exception; one while adding the metrics is logged, and the metrics made
  // so far are used.
  RtpAudioReceiverMetrics(metrics::Registry& registry, const metrics::Labels& constLabels);
  ~RtpAudioReceiverMetrics() override;

  void Reset() override;
  void InitMetrics() override;
  // Drops and stream errors since the last collection, when there were
  // any (true); nothing otherwise (false).
  bool CollectStatistics(std::wostringstream& out) override;

  // A packet of `bytes` bytes arrived on network `net` (0 or 1; any other
  // is ignored) / its processing ended.
  void OnMetricsPacketReceived(unsigned int net, unsigned int bytes);
  void OnMetricsPacketReceivedCompleted(unsigned int net);
  // The datagram was no RTP packet the receiver can read: dropped.
  void OnMetricsMalformedPacket(unsigned int net);
  long long GetMalformedPackets(unsigned int net) const;
  // Around one decoder run; `us` is the decoded audio's length.
  void OnMetricsDecodingStarted();
  void OnMetricsDecodingCompleted(unsigned int us);
  void OnMetricsStreamReset();
  void OnMetricsDropPacket();

  void SetClock(MicrosecondClock clock) { clock_ = clock; }

 private:
  using CounterFamily = metrics::CustomFamily<metrics::Counter<long long>>;
  using DurationFamily = metrics::CustomFamily<metrics::DurationStat<long long>>;

  struct Net {
    metrics::DurationStat<long long>* processing = nullptr;
    metrics::DurationStat<long long>* idle = nullptr;
    metrics::Counter<long long>* packets = nullptr;
    metrics::Counter<long long>* bytes = nullptr;
    metrics::Counter<long long>* malformed = nullptr;
  };

  metrics::Registry& registry_;
  const std::wstring name_ = L"RtpAudioReceiver";
  DurationFamily* timingFamily_ = nullptr;
  CounterFamily* countersFamily_ = nullptr;
  metrics::Counter<long long>* audio_ = nullptr;
  metrics::DurationStat<long long>* decoding_ = nullptr;
  Net nets_[2];
  metrics::Counter<long long>* streamErrors_ = nullptr;
  metrics::Counter<long long>* drops_ = nullptr;
  MicrosecondClock clock_;
  os::Mutex mutex_;
};

}  // namespace Network
