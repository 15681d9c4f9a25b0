/*
 * Answers each question about one device by a label lookup over a borrowed family list. The
 * constructor builds one label set per question, in the order of the LabelSet enum. A getter names
 * its set, Find or FindForNet looks for a metric with those labels and the wanted value form, and
 * a small helper copies or converts the result. A null pointer from the lookup becomes nullopt in
 * the helper, so an absent metric is no error. Nothing is cached: each call searches the families
 * again.
 */
#include "metrics/client_metrics_parser.h"

#include <variant>

#include "base/text/text.h"
#include "metrics/metric_family.h"
#include "metrics/stat_math.h"

namespace metrics {

namespace {

using Pair = Labels::value_type;

const Pair kReceiver{CompId, "receiver"};
const Pair kSender{CompId, "rtp_sender"};
const Pair kNet0{"net", "0"};
const Pair kNet1{"net", "1"};
const Pair kLifecycle{"observation_period", "lifecycle"};

Pair Param(const char* id) { return {ParamId, id}; }

// The set for net 0 or net 1 follows the other directly.
constexpr unsigned kNets = 2;

// Copies the record out, so that the caller's result does not depend on the family list staying
// alive or unchanged.
template <typename T>
std::optional<T> CopyOf(const T* found) {
  if (!found) return std::nullopt;
  return *found;
}

std::optional<std::int64_t> MillisecondsOf(std::optional<std::int64_t> micros) {
  if (!micros) return std::nullopt;
  // Integer division drops the remainder: 1999 microseconds give 1 millisecond.
  return *micros / 1000;
}

}  // namespace

// The device name is converted to UTF-8 once, here, since label values are narrow strings. One
// parser therefore answers for one device only.
ClientMetricsParser::ClientMetricsParser(const std::wstring& deviceName,
                                         const std::vector<MetricFamily>& families)
    : device_{DeviceId, text::UTF16_UTF8(deviceName)}, families_(families) {
  const Pair packets = Param("packets_count");
  const Pair processing = Param("processing_total_time");
  const Pair idle = Param("processing_idle_time");
  const Pair data = Param("total_data_processed");
  const Pair audio = Param("total_audio_processed_mks");
  // The rows must stay in the order of the LabelSet enum, because a set is reached only by its
  // index; a row moved on its own would make getters answer with another metric's figures. Each
  // net 1 row must directly follow its net 0 row, as FindForNet adds the net number to the index.
  labelSets_ = {{
      {device_, kReceiver, packets, kNet0},
      {device_, kReceiver, packets, kNet1},
      {device_, kReceiver, Param("dropped_packets")},
      {device_, kReceiver, Param("total_stream_errors")},
      {device_, Param("buffer_size")},
      {device_, kReceiver, processing, kNet0},
      {device_, kReceiver, processing, kNet1},
      {device_, kReceiver, idle, kNet0},
      {device_, kReceiver, idle, kNet1},
      {device_, kReceiver, Param("decoding_time")},
      {device_, kSender, packets},
      {device_, kSender, Param("encoding_time_statistics")},
      {device_, kSender, Param("send_packets_time_statistics")},
      {device_, kSender, processing},
      {device_, kSender, idle},
      {device_, kReceiver, kNet0, data, kLifecycle},
      {device_, kReceiver, kNet1, data, kLifecycle},
      {device_, kReceiver, audio, kLifecycle},
      {device_, kSender, data, kLifecycle},
      {device_, kSender, audio, kLifecycle},
      {device_, Param("last_pull_err_time")},
      {device_, Param("last_push_err_time")},
      {device_, Param("last_drop_packet_time")},
  }};
}

template <typename Form>
const Form* ClientMetricsParser::Find(std::size_t set) const {
  for (const MetricFamily& family : families_) {
    // Matching labels with another value form do not end the search, as a later family may hold
    // the wanted form. A duration statistic without a finished interval is collected as a counter,
    // so a search for DurationStat passes over it.
    const ClientMetric* metric = family.Find(labelSets_[set]);
    if (!metric) continue;
    if (const Form* form = std::get_if<Form>(&metric->value)) return form;
  }
  return nullptr;
}

template <typename Form>
const Form* ClientMetricsParser::FindForNet(LabelSet net0Set, unsigned net) const {
  // The check comes before the addition because a larger number would land in another question's
  // set: RecvPackets0 + 1 is RecvPackets1, but RecvPackets0 + 2 is RecvDropped.
  return net < kNets ? Find<Form>(net0Set + net) : nullptr;
}

std::optional<std::int64_t> ClientMetricsParser::CounterValue(
    const ClientMetric::Counter* counter) {
  if (!counter) return std::nullopt;
  // A counter that stands at 0 answers 0, which the caller can tell from the nullopt of an absent
  // one.
  return counter->value;
}

std::optional<std::int64_t> ClientMetricsParser::AverageOf(const ClientMetric::DurationStat* stat) {
  if (!stat) return std::nullopt;
  // The average keeps the unit in which the statistic was fed.
  return stat->Avg;
}

std::optional<std::int64_t> ClientMetricsParser::GaugeValue(std::size_t set) const {
  const auto* gauge = Find<ClientMetric::Gauge>(set);
  if (!gauge) return std::nullopt;
  // Gauges hold doubles, while the getters built on this one answer in whole numbers.
  return detail::TruncateToInt64(gauge->value);
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvPacketsCount(unsigned net) const {
  return CounterValue(FindForNet<ClientMetric::Counter>(RecvPackets0, net));
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvDroppedPacketsCount() const {
  return CounterValue(Find<ClientMetric::Counter>(RecvDropped));
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvStreamErrorsCount() const {
  return CounterValue(Find<ClientMetric::Counter>(RecvStreamErrors));
}

std::optional<ClientMetric::ValueStat> ClientMetricsParser::GetRecvBufferSizeLength() const {
  return CopyOf(Find<ClientMetric::ValueStat>(BufferSize));
}

std::optional<ClientMetric::DurationStat> ClientMetricsParser::GetRecvProcessingTime(
    unsigned net) const {
  return CopyOf(FindForNet<ClientMetric::DurationStat>(RecvProcessing0, net));
}

std::optional<ClientMetric::DurationStat> ClientMetricsParser::GetRecvProcessingIdleTime(
    unsigned net) const {
  return CopyOf(FindForNet<ClientMetric::DurationStat>(RecvIdle0, net));
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvDecodingTimeAvg() const {
  // Only the average is handed out here; GetRecvProcessingTime returns the whole record instead.
  return AverageOf(Find<ClientMetric::DurationStat>(RecvDecoding));
}

std::optional<std::int64_t> ClientMetricsParser::GetSentPacketsCount() const {
  return CounterValue(Find<ClientMetric::Counter>(SentPackets));
}

std::optional<ClientMetric::DurationStat> ClientMetricsParser::GetSentEncodingTime() const {
  return CopyOf(Find<ClientMetric::DurationStat>(SentEncoding));
}

std::optional<std::int64_t> ClientMetricsParser::GetSentPacketsProcessingTimeAvg() const {
  return AverageOf(Find<ClientMetric::DurationStat>(SentSendTime));
}

std::optional<ClientMetric::DurationStat> ClientMetricsParser::GetSentProcessingTime() const {
  return CopyOf(Find<ClientMetric::DurationStat>(SentProcessing));
}

std::optional<ClientMetric::DurationStat> ClientMetricsParser::GetSentProcessingIdleTime() const {
  return CopyOf(Find<ClientMetric::DurationStat>(SentIdle));
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvTotalDataAmountProcessed(
    unsigned net) const {
  return CounterValue(FindForNet<ClientMetric::Counter>(RecvData0, net));
}

std::optional<std::int64_t> ClientMetricsParser::GetRecvTotalDataLengthProcessed() const {
  // Both helpers pass an absent value on, so nullopt stays nullopt. A counter of 2500000 answers
  // 2500.
  return MillisecondsOf(CounterValue(Find<ClientMetric::Counter>(RecvAudio)));
}

std::optional<std::int64_t> ClientMetricsParser::GetSentTotalDataAmountProcessed() const {
  return CounterValue(Find<ClientMetric::Counter>(SentData));
}

std::optional<std::int64_t> ClientMetricsParser::GetSentTotalDataLengthProcessed() const {
  return MillisecondsOf(CounterValue(Find<ClientMetric::Counter>(SentAudio)));
}

std::optional<std::int64_t> ClientMetricsParser::GetLastPullErrorTime() const {
  // The gauge's own unit is kept, without the division by 1000 that the audio lengths get.
  return GaugeValue(PullErrorTime);
}

std::optional<std::int64_t> ClientMetricsParser::GetLastPushErrorTime() const {
  return GaugeValue(PushErrorTime);
}

std::optional<std::int64_t> ClientMetricsParser::GetLastDropPacketTime() const {
  return GaugeValue(DropTime);
}

}  // namespace metrics
