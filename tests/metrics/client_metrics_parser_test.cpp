/*
 * Looks up single values in lists of metric records through a parser bound to one device name. The
 * records are built by hand: Record fills a family and then builds its lookup, and the parser
 * finds a metric by its complete label set and by the form of its value. Each query gives an
 * optional, empty when nothing fits. The parser keeps a reference to the list, so the list has to
 * be a named object that outlives it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "metrics/client_metrics_parser.h"
#include "metrics/metric_family.h"

namespace metrics {
namespace {

// A family record as a received "metrics" message would give it.
MetricFamily Record(
    std::vector<std::pair<std::vector<ClientMetric::Label>, ClientMetric::Value>> metrics) {
  // The type stays 0 even for records that hold gauges or statistics; the queries below find those
  // all the same, since they go by labels and by the form of the value.
  MetricFamily family;
  family.type = 0;
  family.name = "rtp";
  for (auto& [labels, value] : metrics) {
    ClientMetric metric;
    metric.labels = labels;
    metric.value = value;
    family.metrics.push_back(metric);
  }
  // Has to come after the last metric is added: the lookup describes the list as it is now and
  // does not follow later changes.
  family.UpdateLookupTables();
  return family;
}

// The parser is given this name as a wide string, so a match needs both encodings to agree; the
// Cyrillic letters make that more than a copy of ASCII characters.
const ClientMetric::Label kDevice{"device_id", "Пульт-1"};
const ClientMetric::Label kReceiver{"comp_id", "receiver"};
const ClientMetric::Label kSender{"comp_id", "rtp_sender"};
const ClientMetric::Label kLifecycle{"observation_period", "lifecycle"};

ClientMetric::Label Param(const char* id) { return {"param_id", id}; }
ClientMetric::Label Net(const char* n) { return {"net", n}; }

ClientMetric::DurationStat Durations(long long avg) {
  ClientMetric::DurationStat stat;
  stat.Steps = 2;
  stat.Avg = avg;
  return stat;
}

TEST(ClientMetricsParser, EmptyListAnswersNothing) {
  const std::vector<MetricFamily> none;
  const ClientMetricsParser parser(L"Пульт-1", none);
  // EXPECT_FALSE asks for an empty optional here; a count of 0 that was found would be true.
  EXPECT_FALSE(parser.GetRecvPacketsCount(0));
  EXPECT_FALSE(parser.GetRecvBufferSizeLength());
  EXPECT_FALSE(parser.GetSentProcessingIdleTime());
  EXPECT_FALSE(parser.GetLastDropPacketTime());
}

TEST(ClientMetricsParser, FindsEachQueryByItsExactLabelSet) {
  ClientMetric::ValueStat buffer;
  buffer.Steps = 3;
  buffer.Avg = 2.5;
  std::vector<MetricFamily> families;
  families.push_back(Record({
      {{kDevice, kReceiver, Param("packets_count"), Net("1")}, ClientMetric::Counter(41)},
      {{kDevice, kReceiver, Param("packets_count"), Net("0"), {"extra", "x"}},
       ClientMetric::Counter(99)},
      {{kDevice, kReceiver, Param("dropped_packets")}, ClientMetric::Counter(2)},
      {{kDevice, Param("buffer_size")}, buffer},
      {{kDevice, kReceiver, Param("processing_total_time"), Net("0")}, Durations(17)},
      {{kDevice, kReceiver, Param("decoding_time")}, Durations(8)},
      {{kDevice, kSender, Param("send_packets_time_statistics")}, Durations(5)},
      {{kDevice, kReceiver, Param("total_audio_processed_mks"), kLifecycle},
       ClientMetric::Counter(2999)},
      {{kDevice, kSender, Param("total_data_processed"), kLifecycle}, ClientMetric::Counter(1234)},
      {{kDevice, Param("last_pull_err_time")}, ClientMetric::Gauge{}},
      {{kDevice, Param("last_push_err_time")}, ClientMetric::Gauge{}},
  }));
  // The indices 9 and 10 are the places of the two gauge rows above. A row inserted before them
  // shifts both, and std::get throws if it meets another form. Changing values after the lookup
  // was built does no harm, as the labels stay the same.
  std::get<ClientMetric::Gauge>(families[0].metrics[9].value).value = 12.9;
  std::get<ClientMetric::Gauge>(families[0].metrics[10].value).value = -12.9;
  const ClientMetricsParser parser(L"Пульт-1", families);

  EXPECT_EQ(parser.GetRecvPacketsCount(1), 41);
  EXPECT_FALSE(parser.GetRecvPacketsCount(0));  // one label too many
  EXPECT_FALSE(parser.GetRecvPacketsCount(2));  // no such net
  EXPECT_EQ(parser.GetRecvDroppedPacketsCount(), 2);
  ASSERT_TRUE(parser.GetRecvBufferSizeLength());
  EXPECT_EQ(parser.GetRecvBufferSizeLength()->Avg, 2.5);
  ASSERT_TRUE(parser.GetRecvProcessingTime(0));
  EXPECT_EQ(parser.GetRecvProcessingTime(0)->Avg, 17);
  // Only net "0" was recorded for this time; a net without a record gives nothing, not the value
  // of another one.
  EXPECT_FALSE(parser.GetRecvProcessingTime(1));
  EXPECT_FALSE(parser.GetRecvProcessingTime(7));
  EXPECT_EQ(parser.GetRecvDecodingTimeAvg(), 8);
  EXPECT_EQ(parser.GetSentPacketsProcessingTimeAvg(), 5);
  // 2999 / 1000 is cut down to 2, not rounded to 3. The sender's total in the next line is passed
  // on unscaled.
  EXPECT_EQ(parser.GetRecvTotalDataLengthProcessed(), 2);  // microseconds to milliseconds
  EXPECT_EQ(parser.GetSentTotalDataAmountProcessed(), 1234);
  // The fraction is cut toward zero on both sides: 12.9 gives 12 and -12.9 gives -12, where
  // rounding down would give -13.
  EXPECT_EQ(parser.GetLastPullErrorTime(), 12);
  EXPECT_EQ(parser.GetLastPushErrorTime(), -12);
  // The receiver's "packets_count" must not answer for the sender: "comp_id" is part of the label
  // set.
  EXPECT_FALSE(parser.GetSentPacketsCount());

  // Another device's name finds nothing.
  const ClientMetricsParser other(L"Пульт-2", families);
  EXPECT_FALSE(other.GetRecvPacketsCount(1));
}

TEST(ClientMetricsParser, PassesOverAMetricInAnotherForm) {
  const std::vector<ClientMetric::Label> labels{kDevice, kSender, Param("packets_count")};
  std::vector<MetricFamily> families;
  // This family has the right labels but holds a gauge where a counter is asked for. The search
  // must go on to the next family, which holds the 7.
  families.push_back(Record({{labels, ClientMetric::Gauge{}}}));
  families.push_back(Record({{labels, ClientMetric::Counter(7)}}));
  const ClientMetricsParser parser(L"Пульт-1", families);
  EXPECT_EQ(parser.GetSentPacketsCount(), 7);

  // The list is referenced, not copied: a record emptied after its lookup
  // was built finds nothing instead of reading past its metrics.
  families[1].metrics.clear();
  EXPECT_FALSE(parser.GetSentPacketsCount());
  // The vector object itself lives on, so the parser's reference is still valid and now sees a
  // list without families.
  families.clear();
  EXPECT_FALSE(parser.GetSentPacketsCount());
}

// Converting a double that is NaN or does not fit into a 64-bit integer is undefined in C++, so
// such values need their own handling: too large or too small gives the nearest limit, NaN gives
// 0.
TEST(ClientMetricsParser, GaugeTimesOutsideTheIntegerRange) {
  const std::vector<ClientMetric::Label> labels{kDevice, Param("last_drop_packet_time")};
  const struct {
    double gauge;
    std::int64_t expected;
  } cases[] = {
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    ClientMetric::Gauge gauge;
    gauge.value = c.gauge;
    const std::vector<MetricFamily> families{Record({{labels, gauge}})};
    EXPECT_EQ(ClientMetricsParser(L"Пульт-1", families).GetLastDropPacketTime(), c.expected)
        << c.gauge;
  }
}

}  // namespace
}  // namespace metrics
