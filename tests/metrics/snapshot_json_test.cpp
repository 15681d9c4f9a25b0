/*
 * Checks the JSON that metric records write and read back, down to the exact text. A record goes
 * through GetToJson into a JSON::Value and then to a wide string; that string is compared with a
 * literal, given as UTF-8 to a Python parser, or parsed and handed to SetFromJson. The round-trip
 * test chains these steps: a registry is filled, collected, written, read and compared family by
 * family. The remaining tests mostly feed hand-written JSON to the readers, to fix which input
 * yields a default, which returns false and which throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "json_check.h"
#include "metrics/counter.h"
#include "metrics/duration_stat.h"
#include "metrics/gauge.h"
#include "metrics/histogram.h"
#include "metrics/info.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"
#include "metrics/summary.h"
#include "metrics/value_stat.h"

namespace metrics {
namespace {

// The "Metrics" array of a "metrics" message.
std::wstring SnapshotText(const std::vector<MetricFamily>& families) {
  JSON::Value list;
  // The type is set before the loop, so an empty list of families still gives an array.
  list.SetTypeArray();
  for (std::size_t i = 0; i < families.size(); ++i) families[i].GetToJson(list[i]);
  return list.GetString();
}

// Reverses SnapshotText. Failures are noted with EXPECT, since ASSERT cannot be used in a function
// that returns a value; reading goes on, and the caller has to check the size before it indexes
// the result.
std::vector<MetricFamily> ReadSnapshot(const std::wstring& text) {
  JSON::Value list;
  EXPECT_TRUE(JSON::Value::Parse(text, list));
  std::vector<MetricFamily> families(list.ArraySize());
  for (std::size_t i = 0; i < families.size(); ++i) EXPECT_TRUE(families[i].SetFromJson(list[i]));
  return families;
}

// Serves any record whose GetToJson fills a JSON::Value: here metrics, families and the bare
// statistic data.
template <typename Record>
std::wstring Text(const Record& record) {
  JSON::Value json;
  record.GetToJson(json);
  return json.GetString();
}

// Wraps a value form in fixed labels and a fixed timestamp, so the text before "Type" is the same
// for each form and only the tail differs.
ClientMetric Metric(ClientMetric::Value value) {
  ClientMetric metric;
  metric.labels = {{"device_id", "Пульт"}, {"param_id", "x"}};
  metric.timestamp = 1700000000123456;
  metric.value = std::move(value);
  return metric;
}

TEST(SnapshotJson, ExactFormOfEveryValueForm) {
  ClientMetric::Summary summary;
  summary.sampleCount = 3;
  summary.sampleSum = 7.5;
  summary.average = 2.5;
  summary.maximum = 4;
  summary.minimum = 1;
  summary.period = 12000000;
  // JSON has no NaN, so the second quantile must come out as null; the infinite bucket bound below
  // meets the same rule.
  summary.quantiles = {{0.5, 2.5}, {0.9, std::nan("")}};
  ClientMetric::DurationStat durations;
  durations.Steps = 3;
  durations.Min = 20;
  durations.Max = 60;
  durations.Avg = 36;
  durations.Ratio = 0.6875;
  // The final 1 shows that the time is written in whole microseconds, not cut to a coarser unit.
  durations.MaxTimePoint = SysTimePoint{std::chrono::microseconds(1700000000000001)};
  // MaxTimePoint stays unset here and must be written as 0, not left out.
  ClientMetric::ValueStat values;
  values.Steps = 2;
  values.Min = -1.5;
  values.Max = 2;
  values.Avg = 0.25;
  ClientMetric::Histogram histogram;
  histogram.sampleCount = 3;
  histogram.sampleSum = 11;
  histogram.buckets = {{1, 1.0}, {3, std::numeric_limits<double>::infinity()}};
  ClientMetric::Info info;
  info.value = "κ\"/";
  ClientMetric::Untyped untyped;
  untyped.value = -0.125;

  // Members come out in alphabetical order, so Labels and Timestamp precede Type, Value and
  // VarType, and one shared head can be joined to each tail.
  const std::wstring head =
      L"{\"Labels\":[{\"Name\":\"device_id\",\"Value\":\"Пульт\"},{\"Name\":\"param_id\",\"Value\":"
      L"\"x\"}],"
      L"\"Timestamp\":1700000000123456,";
  // One case per form, in the order of VarType 0 to 7. Integers are written bare and doubles with
  // a decimal part: the counter gives -9000000000, the default gauge 0.0.
  const struct {
    ClientMetric::Value value;
    std::wstring tail;
  } cases[] = {
      {ClientMetric::Counter(-9000000000),
       L"\"Type\":\"Counter\",\"Value\":-9000000000,\"VarType\":0}"},
      {ClientMetric::Gauge(), L"\"Type\":\"Gauge\",\"Value\":0.0,\"VarType\":1}"},
      {summary,
       L"\"Type\":\"Summary\",\"Value\":{\"Avg\":2.5,\"Count\":3,\"Max\":4.0,\"Min\":1.0,"
       L"\"Period\":12000000,"
       L"\"Quantiles\":[{\"Q\":0.5,\"V\":2.5},{\"Q\":0.9,\"V\":null}],\"Sum\":7.5},\"VarType\":2}"},
      {durations,
       L"\"Type\":\"DurationStat\",\"Value\":{\"Avg\":36,\"Max\":60,\"MaxTimePoint\":"
       L"1700000000000001,"
       L"\"Min\":20,\"Ratio\":0.6875,\"Steps\":3},\"VarType\":3}"},
      {values,
       L"\"Type\":\"ValueStat\",\"Value\":{\"Avg\":0.25,\"Max\":2.0,\"MaxTimePoint\":0,\"Min\":-1."
       L"5,"
       L"\"Steps\":2},\"VarType\":4}"},
      {histogram,
       L"\"Type\":\"Histogram\",\"Value\":{\"Buckets\":[{\"CumulativeCount\":1,\"UpperBound\":1.0},"
       L"{\"CumulativeCount\":3,\"UpperBound\":null}],\"Count\":3,\"Sum\":11.0},\"VarType\":5}"},
      {info, L"\"Type\":\"Info\",\"Value\":\"κ\\\"\\/\",\"VarType\":6}"},
      {untyped, L"\"Type\":\"Untyped\",\"Value\":-0.125,\"VarType\":7}"},
  };
  // Gathers the eight metrics and then the family, so that the outside parser judges them in one
  // call.
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    const std::wstring text = Text(Metric(c.value));
    EXPECT_EQ(text, head + c.tail);
    texts.push_back(text::UTF16_UTF8(text));
  }

  // A family without metrics must still write an empty "Metrics" array: the family reader throws
  // when that member is missing.
  MetricFamily family;
  family.type = 5;
  family.name = "latency";
  family.help = "Задержка";
  EXPECT_EQ(Text(family),
            L"{\"Help\":\"Задержка\",\"Metrics\":[],\"Name\":\"latency\",\"Type\":5}");
  texts.push_back(text::UTF16_UTF8(Text(family)));
  EXPECT_TRUE(test::PythonAcceptsJson(texts));
  // The check itself refuses what the writer must never produce.
  for (const char* bad : {"{\"V\":nan}", "{\"V\":NaN}"})
    EXPECT_FALSE(test::PythonAcceptsJson(bad)) << bad;
}

// Everything a registry can hold, collected, written, checked by another
// parser, read back with ours and compared.
TEST(SnapshotJson, RegistrySnapshotIsValidAndRoundTrips) {
  Registry registry;
  // These labels are joined to those given in each inner Add, so the first counter is later found
  // under device_id and net together.
  const Labels device{{"device_id", "Пульт-1"}};
  auto& counters = registry.Add<CustomFamily<Counter<long long>>>("packets", "Пакеты", device);
  counters.Add({{"net", "0"}}).Increment(5000000000);
  counters.Add({{"net", "1"}}).Increment(-5);
  registry.Add<CustomFamily<Gauge<long long>>>("last_error", "", device).Add({}).Set(-42);
  registry.Add<CustomFamily<Histogram<long long>>>("empty_histogram", "", device).Add({});
  registry.Add<CustomFamily<Summary>>("summary", "", device)
      .Add({});  // no observations: NaN quantile
  auto& observed = registry.Add<CustomFamily<Summary>>("observed", "", device).Add({});
  for (double v : {3.0, 1.0, 2.0}) observed.Observe(v);
  auto& ratio = registry.Add<CustomFamily<ValueStat<double>>>("ratio", "", device).Add({});
  ratio.Observe(1.0001);
  ratio.Observe(0.9998);
  auto& times = registry.Add<CustomFamily<DurationStat<long long>>>("times", "", device).Add({});
  times.Observe(1000, 1250);
  registry.Add<CustomFamily<Info<std::string>>>("codec", "", device).Add({}).Set("opus/48000");

  // The collected list is both what gets written and what the result is compared with, so figures
  // that vary by run, such as timestamps, need no literals.
  auto collected = registry.Collect();
  // A family makes its histograms without bounds; this one has bounds, so
  // the infinite bound travels too, and counts beyond 32 bits.
  Histogram<long long> latency({1, 5});
  for (long long v : {1, 3, 7}) latency.Observe(v);
  // The counts are per bucket, not cumulative. The values 1, 3 and 7 put one in each bucket; this
  // raises the middle one to 5000000001 and the sum from 11 to 15000000011.
  latency.ObserveMultiple({0, 5000000000, 0}, 15000000000);
  MetricFamily& latencyFamily = collected.emplace_back();
  latencyFamily.type = static_cast<std::int32_t>(Histogram<long long>::kType);
  latencyFamily.name = "latency";
  latencyFamily.metrics.push_back(latency.Collect());
  const std::wstring text = SnapshotText(collected);
  ASSERT_TRUE(test::PythonAcceptsJson(text::UTF16_UTF8(text))) << text::UTF16_UTF8(text);

  const auto read = ReadSnapshot(text);
  // The fatal size checks guard the indexing that follows. Values are left out of the loop because
  // NaN and infinity turn into null on the way and need expectations of their own.
  ASSERT_EQ(read.size(), collected.size());
  for (std::size_t f = 0; f < read.size(); ++f) {
    EXPECT_EQ(read[f].name, collected[f].name);
    EXPECT_EQ(read[f].help, collected[f].help);
    EXPECT_EQ(read[f].type, collected[f].type);
    ASSERT_EQ(read[f].metrics.size(), collected[f].metrics.size());
    for (std::size_t m = 0; m < read[f].metrics.size(); ++m) {
      const ClientMetric& a = read[f].metrics[m];
      const ClientMetric& b = collected[f].metrics[m];
      EXPECT_EQ(a.labels, b.labels);
      EXPECT_EQ(a.timestamp, b.timestamp);
      EXPECT_EQ(a.VarType(), b.VarType());
    }
  }
  // Positions in the list follow the Add calls: 0 is packets, 3 summary, 4 observed, 5 ratio, 6
  // times, 7 codec, and the histogram comes last. A new family must therefore be added after codec
  // or the indexes below shift. Find also shows that reading rebuilds the lookup by labels.
  const Labels net0{{"device_id", "Пульт-1"}, {"net", "0"}};
  EXPECT_EQ(std::get<ClientMetric::Counter>(read[0].Find(net0)->value).value, 5000000000);
  const auto& summary = std::get<ClientMetric::Summary>(read[3].metrics[0].value);
  EXPECT_EQ(summary.sampleCount, 0u);
  ASSERT_EQ(summary.quantiles.size(), 1u);
  EXPECT_EQ(summary.quantiles[0].value, 0.0);  // written as null, read as the default
  const auto& observedRead = std::get<ClientMetric::Summary>(read[4].metrics[0].value);
  EXPECT_EQ(observedRead.sampleCount, 3u);
  EXPECT_EQ(observedRead.sampleSum, 6.0);
  EXPECT_EQ(observedRead.quantiles.at(0).value,
            std::get<ClientMetric::Summary>(collected[4].metrics[0].value).quantiles.at(0).value);
  // Exact doubles; the time point travels in whole microseconds.
  auto values = std::get<ClientMetric::ValueStat>(collected[5].metrics[0].value);
  values.MaxTimePoint = std::chrono::floor<std::chrono::microseconds>(values.MaxTimePoint);
  EXPECT_EQ(std::get<ClientMetric::ValueStat>(read[5].metrics[0].value), values);
  const auto& durations = std::get<ClientMetric::DurationStat>(read[6].metrics[0].value);
  EXPECT_EQ(durations.Max, 250);
  EXPECT_EQ(durations.MaxTimePoint.time_since_epoch().count() % 1000, 0);  // microseconds travel
  EXPECT_EQ(std::get<ClientMetric::Info>(read[7].metrics[0].value).value, "opus/48000");
  const auto& histogram = std::get<ClientMetric::Histogram>(read.back().metrics.at(0).value);
  EXPECT_EQ(histogram.sampleCount, 5000000003u);
  EXPECT_EQ(histogram.sampleSum, 15000000011.0);
  // Cumulative counts: 1, then 1 + 5000000001 = 5000000002, then one more for the value 7.
  const std::vector<std::pair<std::uint64_t, double>> expected{
      {1, 1.0}, {5000000002, 5.0}, {5000000003, 0.0}};
  std::vector<std::pair<std::uint64_t, double>> buckets;
  for (const auto& b : histogram.buckets) buckets.emplace_back(b.cumulativeCount, b.upperBound);
  EXPECT_EQ(buckets, expected);  // the infinite bound was written as null: read as the default
}

// Checks that the text is well-formed JSON, so a false or a throw in the tests below comes from
// the record reader and not from the syntax.
JSON::Value Parsed(const std::wstring& text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::Value::Parse(text, json)) << text::UTF16_UTF8(text);
  return json;
}

// Each case starts from a fresh gauge, VarType 1. A refused read must leave that form in place, so
// every false goes with varType 1. A list of the wrong type refuses the read, as Buckets given 3
// does, while a wrong scalar in a statistic does not, as Avg given "x" shows.
TEST(SnapshotJson, MetricReaderRefusals) {
  const struct {
    const wchar_t* json;
    bool result;
    int varType;  // of the metric after the read, which held a gauge before
  } cases[] = {
      {L"{\"Labels\":[],\"VarType\":0,\"Value\":4294967296}", true, 0},
      {L"{\"Labels\":[],\"VarType\":9,\"Value\":1}", false, 1},
      {L"{\"Labels\":[],\"Value\":1}", false, 1},
      {L"{\"Labels\":[{\"Name\":\"\",\"Value\":\"v\"}],\"VarType\":0}", false, 1},
      {L"{\"Labels\":5,\"VarType\":0}", false, 1},
      {L"{\"Labels\":[],\"VarType\":5,\"Value\":{\"Count\":1,\"Buckets\":3}}", false, 1},
      {L"{\"Labels\":[],\"VarType\":4,\"Value\":{\"Steps\":4,\"Avg\":\"x\"}}", true, 4},
  };
  for (const auto& c : cases) {
    ClientMetric metric;
    ASSERT_TRUE(metric.SetFromJson(Parsed(L"{\"Labels\":[],\"VarType\":1,\"Value\":2.5}")));
    EXPECT_EQ(metric.SetFromJson(Parsed(c.json)), c.result) << text::UTF16_UTF8(c.json);
    EXPECT_EQ(metric.VarType(), c.varType) << text::UTF16_UTF8(c.json);
  }

  ClientMetric metric;
  // 4294967296 is 2 to the 32nd and would become 0 in 32 bits; the second read of the same metric
  // must then replace it and keep the sign of -5.
  ASSERT_TRUE(metric.SetFromJson(Parsed(L"{\"Labels\":[],\"VarType\":0,\"Value\":4294967296}")));
  EXPECT_EQ(std::get<ClientMetric::Counter>(metric.value).value, 4294967296);
  ASSERT_TRUE(metric.SetFromJson(Parsed(L"{\"Labels\":[],\"VarType\":0,\"Value\":-5}")));
  EXPECT_EQ(std::get<ClientMetric::Counter>(metric.value).value, -5);
  // A missing "Value" of a form that needs one, and missing labels, throw.
  EXPECT_THROW(metric.SetFromJson(Parsed(L"{\"Labels\":[],\"VarType\":5}")), JSON::Exception);
  EXPECT_THROW(metric.SetFromJson(Parsed(L"{\"VarType\":0}")), JSON::Exception);
}

// One family goes through all the reads in turn, so each expectation rests on what the read before
// it left behind.
TEST(SnapshotJson, FamilyReaderStopsAtABadMetric) {
  MetricFamily family;
  ASSERT_TRUE(
      family.SetFromJson(Parsed(L"{\"Name\":\"n\",\"Type\":0,\"Metrics\":["
                                L"{\"Labels\":[{\"Name\":\"b\",\"Value\":\"1\"},{\"Name\":\"a\","
                                L"\"Value\":\"2\"}],\"VarType\":0,\"Value\":1},"
                                L"{\"Labels\":[{\"Name\":\"a\",\"Value\":\"2\"},{\"Name\":\"b\","
                                L"\"Value\":\"1\"}],\"VarType\":0,\"Value\":2}]}")));
  // The first metric lists b before a. Reading sorts labels by name, so both metrics end up with
  // equal labels, and both stay in the list.
  const std::vector<ClientMetric::Label> sorted{{"a", "2"}, {"b", "1"}};
  EXPECT_EQ(family.metrics[0].labels, sorted);
  // Both hash alike: the first keeps the lookup.
  EXPECT_EQ(std::get<ClientMetric::Counter>(family.Find({{"a", "2"}, {"b", "1"}})->value).value, 1);

  // The missing Type refuses the read before the metrics are touched; type, 0 until now, becomes
  // -1.
  EXPECT_FALSE(family.SetFromJson(Parsed(L"{\"Name\":\"n\",\"Metrics\":[]}")));
  EXPECT_EQ(family.type, -1);
  EXPECT_EQ(family.metrics.size(), 2u);  // untouched, lookup too
  EXPECT_NE(family.Find({{"a", "2"}, {"b", "1"}}), nullptr);

  // Here the old list is already replaced when the bad metric turns up. The empty label name stops
  // the reading at the second of three, so the third is not added.
  EXPECT_FALSE(family.SetFromJson(
      Parsed(L"{\"Name\":\"n\",\"Type\":0,\"Metrics\":[{\"Labels\":[],\"VarType\":0,\"Value\":1},"
             L"{\"Labels\":[{\"Name\":\"\"}],\"VarType\":0},{\"Labels\":[],\"VarType\":0}]}")));
  EXPECT_EQ(family.metrics.size(), 2u);  // the good one and the failed one
  EXPECT_THROW(family.SetFromJson(Parsed(L"{\"Name\":\"n\",\"Type\":0}")), JSON::Exception);
}

TEST(StatDataJson, ReadsWithDefaultsAndKeepsAllBits) {
  // Avg given as a string and the absent members read as defaults, yet the read succeeds.
  // Precision is not in the text and must keep its 3.
  ValueStatData<double> values;
  values.Precision = 3;
  EXPECT_TRUE(values.SetFromJson(Parsed(L"{\"Steps\":4,\"Avg\":\"x\"}")));
  EXPECT_EQ(values.Steps, 4u);
  EXPECT_EQ(values.Avg, 0.0);
  EXPECT_EQ(values.MaxTimePoint, SysTimePoint{});
  EXPECT_EQ(values.Precision, 3);

  DurationStatData<long long> durations;
  // Steps, and Max at 2 to the 40th, need more than 32 bits. Writing the read record again must
  // give the same text, so nothing shifts on a second trip.
  durations.Steps = 5000000000;
  durations.Min = -1;
  durations.Max = 1ll << 40;
  durations.MaxTimePoint = SysTimePoint{std::chrono::microseconds(1700000000000042)};
  const std::wstring text = Text(durations);
  DurationStatData<long long> read;
  EXPECT_TRUE(read.SetFromJson(Parsed(text)));
  EXPECT_EQ(read, durations);
  EXPECT_EQ(Text(read), text);

  ValueStatData<unsigned long long> big;
  big.Steps = 1;
  // This is 18446744073709551615, beyond the signed 64-bit range and the 53 bits a double holds
  // exactly, so it has to travel as an unsigned integer.
  big.Max = ~0ull;
  ValueStatData<unsigned long long> bigRead;
  bigRead.SetFromJson(Parsed(Text(big)));
  EXPECT_EQ(bigRead.Max, ~0ull);

  // Microseconds that do not fit in nanoseconds read as unset.
  EXPECT_TRUE(read.SetFromJson(Parsed(L"{\"MaxTimePoint\":9223372036854775807}")));
  // Until this read the record held the time point from the round trip above, so the field is
  // really reset and not just left alone.
  EXPECT_EQ(read.MaxTimePoint, SysTimePoint{});
}

}  // namespace
}  // namespace metrics
