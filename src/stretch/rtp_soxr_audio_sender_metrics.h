#pragma once
// The ratio a ratio-following RTP sender applies, kept in parts per
// million (a ratio of 1.0001 shows as 1000100).
// Thread contract: OnMetricsIoRatioChanged from the sending thread; Reset
// and CollectStatistics from any thread.

#include <sstream>
#include <string>

#include "base/thread/annotated_mutex.h"
#include "metrics/custom_family.h"
#include "metrics/registry.h"
#include "metrics/value_stat.h"
#include "stretch/rtp_audio_stats_data.h"

namespace Network {

class RtpSoxrAudioSenderMetrics : public IRtpAudioStatsData {
 public:
  RtpSoxrAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& constLabels);
  ~RtpSoxrAudioSenderMetrics() override;

  void Reset() override;
  void InitMetrics() override;
  // The ratio figures of the period. Always false.
  bool CollectStatistics(std::wostringstream& out) override;

  void OnMetricsIoRatioChanged(double ratio);

 private:
  metrics::Registry& registry_;
  metrics::CustomFamily<metrics::ValueStat<double>>* family_ = nullptr;
  metrics::ValueStat<double>* ratio_ = nullptr;
  const std::wstring name_ = L"RtpSoxrAudioSender";
  os::Mutex mutex_;
};

}  // namespace Network
