/*
 * Turns receiver events into timings and counters for two networks and for the decoder. The
 * constructor registers the metrics and keeps pointers to them; the event methods then update
 * them, and each one tests its pointer first. Timings come from Begin and End pairs, so the caller
 * must report the start and completion of a packet or a decode in that order. CollectStatistics
 * takes the drop and error counts away as it reports them.
 */
#include "stretch/rtp_audio_receiver_metrics.h"

#include <exception>

#include "base/time/hrt.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

RtpAudioReceiverMetrics::RtpAudioReceiverMetrics(metrics::Registry& registry,
                                                 const metrics::Labels& constLabels)
    : registry_(registry), clock_(&HRT_GetMicrosec) {
  // Registered outside the try block: a failure here leaves the constructor, while one in
  // InitMetrics is logged and the object lives on with part of its metrics. That works only if the
  // pointers not yet reached start as null.
  timingFamily_ =
      &registry_.Add<DurationFamily>("Benchmarks", "Receiver runtime timing metrics", constLabels);
  countersFamily_ =
      &registry_.Add<CounterFamily>("Counters", "Receiver runtime counters", constLabels);
  try {
    InitMetrics();
  } catch (const std::exception& e) {
    Media::detail::LogException(L"RtpAudioReceiver exception: %ls", e);
  }
}

RtpAudioReceiverMetrics::~RtpAudioReceiverMetrics() = default;

void RtpAudioReceiverMetrics::InitMetrics() {
  for (unsigned int n = 0; n < 2; ++n) {
    const metrics::Label& net = metrics::LabelNet[n];
    nets_[n].processing = &timingFamily_->Add({net, metrics::LabelProcessingTotalTime});
    nets_[n].idle = &timingFamily_->Add({net, metrics::LabelProcessingIdleTime});
    nets_[n].packets = &countersFamily_->Add({net, metrics::LabelPacketsProcessedCount});
    nets_[n].bytes =
        &countersFamily_->Add({net, metrics::LabelTotalDataAmountProcessed, metrics::LabelPeriod});
    nets_[n].malformed = &countersFamily_->Add({net, metrics::LabelMalformedPacketsCount});
  }
  decoding_ = &timingFamily_->Add({metrics::LabelProcessingDecoderTime});
  audio_ = &countersFamily_->Add({metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength});
  streamErrors_ = &countersFamily_->Add({metrics::LabelStreamErrorsCount});
  drops_ = &countersFamily_->Add({metrics::LabelDropPackets});
}

void RtpAudioReceiverMetrics::OnMetricsPacketReceived(unsigned int net, unsigned int bytes) {
  // There are two slots, 0 and 1; any other index is ignored.
  if (net > 1) return;
  // One reading serves both statistics, so the idle interval ends, the next begins and processing
  // starts at the same instant.
  const long long now = clock_();
  Net& n = nets_[net];
  if (n.packets) n.packets->Increment();
  if (n.bytes) n.bytes->Increment(bytes);
  // The idle statistic measures the time between arrivals on the network.
  if (n.idle) {
    // End comes before Begin, to close the interval opened by the previous packet. Arrivals at
    // clock readings 1000 and 21000 give 20000, the processing of the first packet included.
    n.idle->End(now);
    n.idle->Begin(now);
  }
  if (n.processing) n.processing->Begin(now);
}

void RtpAudioReceiverMetrics::OnMetricsPacketReceivedCompleted(unsigned int net) {
  if (net > 1) return;
  if (nets_[net].processing) nets_[net].processing->End(clock_());
}

void RtpAudioReceiverMetrics::OnMetricsMalformedPacket(unsigned int net) {
  if (net <= 1 && nets_[net].malformed) nets_[net].malformed->Increment();
}

long long RtpAudioReceiverMetrics::GetMalformedPackets(unsigned int net) const {
  return net <= 1 && nets_[net].malformed ? nets_[net].malformed->Value() : 0;
}

void RtpAudioReceiverMetrics::OnMetricsDecodingStarted() {
  if (decoding_) decoding_->Begin(clock_());
}

void RtpAudioReceiverMetrics::OnMetricsDecodingCompleted(unsigned int us) {
  if (decoding_) decoding_->End(clock_());
  // The argument is the length of audio decoded, not the time the decoding took, which End
  // measures.
  if (audio_) audio_->Increment(us);
}

void RtpAudioReceiverMetrics::OnMetricsStreamReset() {
  // The audio length starts over with the stream, while the error count goes up and the drops
  // stay.
  if (audio_) audio_->Clear();
  if (streamErrors_) streamErrors_->Increment();
}

void RtpAudioReceiverMetrics::OnMetricsDropPacket() {
  if (drops_) drops_->Increment();
}

void RtpAudioReceiverMetrics::Reset() {
  // Keeps Reset and CollectStatistics from interleaving; the event methods do not take this lock.
  os::MutexLock lock(mutex_);
  for (Net& n : nets_) {
    if (n.processing) n.processing->Clear();
    if (n.idle) n.idle->Clear();
    if (n.packets) n.packets->Clear();
    if (n.bytes) n.bytes->Clear();
    if (n.malformed) n.malformed->Clear();
  }
  if (decoding_) decoding_->Clear();
  for (auto* counter : {audio_, streamErrors_, drops_})
    if (counter) counter->Clear();
}

bool RtpAudioReceiverMetrics::CollectStatistics(std::wostringstream& out) {
  long long drops = 0, errors = 0;
  {
    os::MutexLock lock(mutex_);
    // Reading also restarts the count, so each report covers the time since the last one: after 3
    // drops the first call writes 3, and the next returns false if nothing new happened.
    drops = Media::detail::TakeCount(drops_);
    errors = Media::detail::TakeCount(streamErrors_);
  }
  if (drops == 0 && errors == 0) return false;
  out << L"\r\n" << name_ << L": rtp_drops=" << drops << L", rtp_stream_errors=" << errors;
  return true;
}

}  // namespace Network
