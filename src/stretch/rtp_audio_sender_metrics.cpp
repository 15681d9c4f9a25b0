/*
 * Turns the marks an RTP sender makes around its work into counters and duration statistics. The
 * Started and Completed marks read clock_ once and hand the reading to their At twins, which do
 * the updating, so both forms give the same figures. Cycle and idle time alternate: a start mark
 * ends the idle period and begins a cycle, a completion mark does the reverse, so the marks have
 * to come in pairs. The object keeps bare pointers to its metrics, which stay null when a metric
 * could not be added.
 */
#include "stretch/rtp_audio_sender_metrics.h"

#include <exception>

#include "base/time/hrt.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

RtpAudioSenderMetrics::RtpAudioSenderMetrics(metrics::Registry& registry,
                                             const metrics::Labels& constLabels)
    : registry_(registry), clock_(&HRT_GetMicrosec) {
  countersFamily_ =
      &registry_.Add<CounterFamily>("sender_counters", "Rtp sender counters", constLabels);
  timingFamily_ =
      &registry_.Add<DurationFamily>("sender_timing", "Rtp sender timing statistics", constLabels);
  try {
    // The metrics are added in order and the first exception stops the rest: if the one for audio_
    // throws, packets_ and data_ work and all later pointers stay null. That is why each update
    // checks its pointer first.
    InitMetrics();
  } catch (const std::exception& e) {
    Media::detail::LogException(L"RtpAudioSender exception: %ls", e);
  }
}

RtpAudioSenderMetrics::~RtpAudioSenderMetrics() = default;

void RtpAudioSenderMetrics::InitMetrics() {
  packets_ = &countersFamily_->Add({metrics::LabelPacketsProcessedCount});
  data_ = &countersFamily_->Add({metrics::LabelPeriod, metrics::LabelTotalDataAmountProcessed});
  audio_ = &countersFamily_->Add({metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength});
  drops_ = &countersFamily_->Add({metrics::LabelDropPackets});
  encoding_ = &timingFamily_->Add({metrics::LabelEncoderProcessingTime});
  cycle_ = &timingFamily_->Add({metrics::LabelProcessingTotalTime});
  idle_ = &timingFamily_->Add({metrics::LabelProcessingIdleTime});
  send_ = &timingFamily_->Add({metrics::LabelSendPacketsProcessingTime});
}

void RtpAudioSenderMetrics::OnMetricsSendAudioStarted() { OnMetricsSendAudioStartedAt(clock_()); }

void RtpAudioSenderMetrics::OnMetricsSendAudioCompleted(unsigned int us) {
  OnMetricsSendAudioCompletedAt(us, clock_());
}

void RtpAudioSenderMetrics::OnMetricsSendPacketsStarted() {
  OnMetricsSendPacketsStartedAt(clock_());
}

void RtpAudioSenderMetrics::OnMetricsSendPacketsCompleted(unsigned int bytes) {
  OnMetricsSendPacketsCompletedAt(bytes, clock_());
}

void RtpAudioSenderMetrics::OnMetricsEncodingStarted() { OnMetricsEncodingStartedAt(clock_()); }

void RtpAudioSenderMetrics::OnMetricsEncodingCompleted() { OnMetricsEncodingCompletedAt(clock_()); }

void RtpAudioSenderMetrics::OnMetricsSendAudioStartedAt(long long now) {
  if (idle_) idle_->End(now);
  if (cycle_) cycle_->Begin(now);
}

void RtpAudioSenderMetrics::OnMetricsSendAudioCompletedAt(unsigned int us, long long now) {
  if (cycle_) cycle_->End(now);
  if (audio_) audio_->Increment(us);
  if (idle_) idle_->Begin(now);
}

// Sending a payload is timed as a cycle too: with a start at 1000 and a completion at 1350, send_
// and cycle_ both get 350, and a next start at 5000 ends an idle time of 3650.
void RtpAudioSenderMetrics::OnMetricsSendPacketsStartedAt(long long now) {
  if (send_) send_->Begin(now);
  if (idle_) idle_->End(now);
  if (cycle_) cycle_->Begin(now);
}

void RtpAudioSenderMetrics::OnMetricsSendPacketsCompletedAt(unsigned int bytes, long long now) {
  if (packets_) packets_->Increment();
  if (data_) data_->Increment(bytes);
  EndSendAt(now);
}

void RtpAudioSenderMetrics::OnMetricsSendPacketsRefusedAt(long long now) {
  OnMetricsDropPacket();
  EndSendAt(now);
}

// Shared by sent and refused payloads, so that a refusal also closes the cycle and opens the idle
// period; otherwise the next start would begin a cycle on top of an open one.
void RtpAudioSenderMetrics::EndSendAt(long long now) {
  if (send_) send_->End(now);
  if (cycle_) cycle_->End(now);
  if (idle_) idle_->Begin(now);
}

void RtpAudioSenderMetrics::OnMetricsDropPacket() {
  if (drops_) drops_->Increment();
}

void RtpAudioSenderMetrics::OnMetricsEncodingStartedAt(long long now) {
  if (encoding_) encoding_->Begin(now);
}

void RtpAudioSenderMetrics::OnMetricsEncodingCompletedAt(long long now) {
  if (encoding_) encoding_->End(now);
}

// For a caller that holds both clock readings already; no Begin is left open between them.
void RtpAudioSenderMetrics::OnMetricsEncodingObserve(long long start, long long end) {
  if (encoding_) encoding_->Observe(start, end);
}

void RtpAudioSenderMetrics::Reset() {
  for (auto* counter : {data_, packets_, audio_, drops_})
    if (counter) counter->Clear();
  for (auto* stat : {encoding_, cycle_, idle_})
    if (stat) stat->Clear();
}

bool RtpAudioSenderMetrics::CollectStatistics(std::wostringstream& out) {
  metrics::DurationStatData<long long> cycle, idle, encoding;
  {
    // Keeps two concurrent collections from splitting the three statistics between them. The text
    // is built after the lock is released, so formatting holds up no other collector.
    os::MutexLock lock(mutex_);
    cycle = Media::detail::TakeFigures(cycle_);
    idle = Media::detail::TakeFigures(idle_);
    encoding = Media::detail::TakeFigures(encoding_);
  }
  const std::wstring eol = Media::detail::LineSeparator();
  const std::wstring p = L"STATISTICS: " + name_ + L".State: ";
  out << eol << p << L"[AudioSender]:" << eol << p << L"CycleTime (mks):";
  cycle.ToStream(out);
  out << eol << p << L"IdleTime (mks):";
  idle.ToStream(out);
  out << eol << p << L"EncodeTime (mks):";
  encoding.ToStream(out);
  return false;
}

}  // namespace Network
