/*
 * Records the rate ratio a sender applies in a single value statistic and prints its figures on
 * collection. The constructor registers the family first and adds the metric second; if the second
 * step fails, ratio_ stays null and later reports and resets do nothing.
 */
#include "stretch/rtp_soxr_audio_sender_metrics.h"

#include <exception>

#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

RtpSoxrAudioSenderMetrics::RtpSoxrAudioSenderMetrics(metrics::Registry& registry,
                                                     const metrics::Labels& constLabels)
    : registry_(registry) {
  family_ = &registry_.Add<metrics::CustomFamily<metrics::ValueStat<double>>>(
      "soxr", "Soxr sender statistics", constLabels);
  try {
    InitMetrics();
  } catch (const std::exception& e) {
    Media::detail::LogException(L"RtpSoxrAudioSenderMetrics exception: %ls", e);
  }
}

RtpSoxrAudioSenderMetrics::~RtpSoxrAudioSenderMetrics() = default;

void RtpSoxrAudioSenderMetrics::InitMetrics() {
  ratio_ = &family_->Add({metrics::LabelStreamRateRatioTx});
}

void RtpSoxrAudioSenderMetrics::OnMetricsIoRatioChanged(double ratio) {
  // Scaled here so that the value fits the unit in its label: 1.0 is observed as 1000000 and
  // 1.00002 as 1000020.
  if (ratio_) ratio_->Observe(ratio * 1000000.0);
}

void RtpSoxrAudioSenderMetrics::Reset() {
  if (ratio_) ratio_->Clear();
}

bool RtpSoxrAudioSenderMetrics::CollectStatistics(std::wostringstream& out) {
  metrics::ValueStatData<double> ratio;
  {
    // Serialises collections only; reports and resets do not take this lock.
    os::MutexLock lock(mutex_);
    ratio = Media::detail::TakeFigures(ratio_);
  }
  const std::wstring eol = Media::detail::LineSeparator();
  out << eol << L"STATISTICS: " << name_ << L".State: [SoxrStretchSender]: " << eol
      << L"STATISTICS: " << L"IoRateRatio: ";
  ratio.ToStream(out);
  return false;
}

}  // namespace Network
