#pragma once
// Answers questions about the RTP audio metrics of one device from a list
// of family snapshots, such as a received "metrics" message carries.
//
// Thread contract: the thread that owns the family list, or any thread while nobody changes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/metric.h"

namespace metrics {

class MetricFamily;

class ClientMetricsParser {
 public:
  // `families` is not copied: it must outlive the parser, and later changes
  // to it are seen. Net numbers other than 0 and 1 find nothing.
  ClientMetricsParser(const std::wstring& deviceName, const std::vector<MetricFamily>& families);

  std::optional<std::int64_t> GetRecvPacketsCount(unsigned net) const;
  std::optional<std::int64_t> GetRecvDroppedPacketsCount() const;
  std::optional<std::int64_t> GetRecvStreamErrorsCount() const;
  std::optional<ClientMetric::ValueStat> GetRecvBufferSizeLength() const;
  std::optional<ClientMetric::DurationStat> GetRecvProcessingTime(unsigned net) const;
  std::optional<ClientMetric::DurationStat> GetRecvProcessingIdleTime(unsigned net) const;
  std::optional<std::int64_t> GetRecvDecodingTimeAvg() const;
  std::optional<std::int64_t> GetSentPacketsCount() const;
  std::optional<ClientMetric::DurationStat> GetSentEncodingTime() const;
  std::optional<std::int64_t> GetSentPacketsProcessingTimeAvg() const;
  std::optional<ClientMetric::DurationStat> GetSentProcessingTime() const;
  std::optional<ClientMetric::DurationStat> GetSentProcessingIdleTime() const;
  std::optional<std::int64_t> GetRecvTotalDataAmountProcessed(unsigned net) const;
  // Milliseconds (the counter holds microseconds).
  std::optional<std::int64_t> GetRecvTotalDataLengthProcessed() const;
  std::optional<std::int64_t> GetSentTotalDataAmountProcessed() const;
  std::optional<std::int64_t> GetSentTotalDataLengthProcessed() const;
  std::optional<std::int64_t> GetLastPullErrorTime() const;
  std::optional<std::int64_t> GetLastPushErrorTime() const;
  std::optional<std::int64_t> GetLastDropPacketTime() const;

 private:
  enum LabelSet : std::size_t {
    RecvPackets0,
    RecvPackets1,
    RecvDropped,
    RecvStreamErrors,
    BufferSize,
    RecvProcessing0,
    RecvProcessing1,
    RecvIdle0,
    RecvIdle1,
    RecvDecoding,
    SentPackets,
    SentEncoding,
    SentSendTime,
    SentProcessing,
    SentIdle,
    RecvData0,
    RecvData1,
    RecvAudio,
    SentData,
    SentAudio,
    PullErrorTime,
    PushErrorTime,
    DropTime,
    LabelSetCount
  };

  // The value form of the first metric of the set that has the form.
  template <typename Form>
  const Form* Find(std::size_t set) const;
  template <typename Form>
  const Form* FindForNet(LabelSet net0Set, unsigned net) const;

  static std::optional<std::int64_t> CounterValue(const ClientMetric::Counter* counter);
  static std::optional<std::int64_t> AverageOf(const ClientMetric::DurationStat* stat);
  std::optional<std::int64_t> GaugeValue(std::size_t set) const;

  const Labels::value_type device_;
  const std::vector<MetricFamily>& families_;
  std::array<Labels, LabelSetCount> labelSets_;
};

}  // namespace metrics
