/*
 * Checks how metrics are named, labelled, stored and collected. A registry makes families, a
 * family makes one metric for each label set, and the caller keeps the returned reference and
 * updates the metric through it. Collect then turns the families that have metrics into records,
 * where each metric carries its own labels joined with the family's constant ones. Label sets are
 * hashed for lookup, so the hash, its collisions and the order of labels are tested as well, and
 * at the end all of it runs from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>

#include "metrics/benchmark.h"
#include "metrics/counter.h"
#include "metrics/gauge.h"
#include "metrics/info.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"

namespace metrics {
namespace {

using CounterFamily = CustomFamily<Counter<long long>>;
using GaugeFamily = CustomFamily<Gauge<long long>>;

// Two label sets whose hashes are equal (found by search).
const Labels kCollidingA{{"id", "78449"}};
// The pair fits this hash and its seed only. If either changes, a new pair has to be searched for;
// the tests that use it check first that the hashes are still equal.
const Labels kCollidingB{{"id", "156243"}};

// Gives the message of an std::invalid_argument, or a fixed text when nothing was thrown, so that
// a failed comparison shows which of the two happened. An exception of another type passes through
// and fails the test.
template <typename Fn>
std::string ThrownText(Fn fn) {
  try {
    fn();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "nothing thrown";
}

// Metric and label names differ in one point only, the colon, which labels may not have. One
// leading underscore is allowed, two are not. Letters outside ASCII are refused at the start and
// also after a valid first letter, as in the last entry.
TEST(MetricNames, FollowTheRules) {
  struct Case {
    std::string_view name;
    bool metricOk;
    bool labelOk;
  };
  const Case cases[] = {
      {"rtp_packets", true, true}, {"a:b", true, false},       {"_", true, true},
      {"_a", true, true},          {"", false, false},         {"1abc", false, false},
      {"__x", false, false},       {"a-b", false, false},      {"a b", false, false},
      {"Z9_z", true, true},        {"\xD0\xB0", false, false}, {"x\xC3\xA9", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Family::CheckMetricName(c.name), c.metricOk) << c.name;
    EXPECT_EQ(Family::CheckLabelName(c.name), c.labelOk) << c.name;
  }
}

TEST(MetricNames, BadNamesThrowAndAddNothing) {
  Registry registry;
  EXPECT_EQ(ThrownText([&] { registry.Add<CounterFamily>("1bad", "h"); }), "Invalid metric name");
  EXPECT_EQ(ThrownText([&] {
              registry.Add<CounterFamily>("ok", "h", {{"a:b", "v"}});
            }),
            "Invalid label name");
  EXPECT_TRUE(registry.Collect().empty());

  auto& family = registry.Add<CounterFamily>("ok", "h", {{"device_id", "d1"}});
  EXPECT_EQ(ThrownText([&] { family.Add({{"__x", "v"}}); }), "Invalid label name");
  // A constant label may not be given again for a single metric, not even with another value: the
  // joined set would hold "device_id" twice.
  EXPECT_EQ(ThrownText([&] {
              family.Add({{"device_id", "d2"}});
            }),
            "Label name already present in constant labels");
  // Asking for a label set with an invalid name is no error, unlike adding one; the answer is
  // simply no.
  EXPECT_FALSE(family.Has({{"__x", "v"}}));
  // The family exists by now, but Collect leaves out families without metrics, so the empty result
  // shows that neither refused Add left a metric behind.
  EXPECT_TRUE(registry.Collect().empty());
}

// The hash depends on the order of the pairs. Labels is sorted by name, so the order in which it
// is written down does not matter, but a vector is hashed as it stands and must be sorted by name
// to match.
TEST(LabelHash, EmptySetIsZeroAndOrderFollowsTheMap) {
  EXPECT_EQ(Family::HashLabels(Labels{}), 0u);
  const std::vector<ClientMetric::Label> list{{"a", "2"}, {"b", "1"}};
  EXPECT_EQ(Family::HashLabels(list), Family::HashLabels(Labels{{"b", "1"}, {"a", "2"}}));
  const std::vector<ClientMetric::Label> reversed{{"b", "1"}, {"a", "2"}};
  EXPECT_NE(Family::HashLabels(reversed), Family::HashLabels(list));
  EXPECT_EQ(Family::HashLabels(kCollidingA), Family::HashLabels(kCollidingB));
}

// MurmurHash2 takes four bytes at a time and then a tail of up to three; the lengths here, 0 to 4,
// 7, 8, 10 and 43, cover every tail. In "receiver\xD0\xB0" the two tail bytes are above 0x7F, so
// reading them as signed characters would change the result.
TEST(LabelHash, IsTheClassicMurmurHash2) {
  // Known answers on every host, taken from the 32-bit ARM standard
  // library's string hash, which is MurmurHash2 with the same seed.
  const std::pair<std::string_view, std::uint32_t> known[] = {
      {"", 0xEDD39288u},
      {"a", 0x8129EEEEu},
      {"ab", 0xA73301B9u},
      {"abc", 0xC7BBDBB5u},
      {"abcd", 0x2FF70F61u},
      {"param_id", 0x0FE713BCu},
      {"comp_id", 0xA3E86386u},
      {"receiver\xD0\xB0", 0x0244805Au},
      {"The quick brown fox jumps over the lazy dog", 0x98BA0788u},
  };
  for (const auto& [text, hash] : known) EXPECT_EQ(MurmurHash2(text), hash) << text;
  // Where size_t is 32 bits that hash itself is the reference.
  if constexpr (sizeof(std::size_t) == 4) {
    // On a 64-bit host this branch is not taken, as std::hash gives a wider value there; the table
    // above is then the only reference.
    for (std::string_view s :
         {"", "a", "ab", "abc", "abcd", "param_id", "comp_id", "receiver\xD0\xB0"})
      EXPECT_EQ(MurmurHash2(s), std::hash<std::string_view>{}(s)) << s;
  }
  EXPECT_NE(MurmurHash2("abc"), MurmurHash2("abd"));
  // The seed used by default is not 0, and it has an effect on the result.
  EXPECT_NE(MurmurHash2("abc"), MurmurHash2("abc", 0));
}

TEST(CustomFamily, AddReturnsOneMetricPerLabelSet) {
  Registry registry;
  auto& family = registry.Add<CounterFamily>("packets", "count");
  // The empty label set is a metric of its own, counted among the four below.
  auto& empty = family.Add({});
  EXPECT_EQ(&empty, &family.Add({}));
  auto& a = family.Add({{"net", "0"}});
  EXPECT_NE(&a, &empty);
  EXPECT_EQ(family.Find({{"net", "0"}}), &a);
  EXPECT_EQ(family.Find({{"net", "1"}}), nullptr);

  // Label sets with equal hashes are two series, in the family and in its
  // snapshot.
  ASSERT_EQ(Family::HashLabels(kCollidingA), Family::HashLabels(kCollidingB));
  // An equal hash alone must not count as a match: the labels themselves have to be compared, or
  // both sets would share one counter and the 5 and 7 would be added together.
  auto& first = family.Add(kCollidingA);
  auto& second = family.Add(kCollidingB);
  EXPECT_NE(&first, &second);
  EXPECT_EQ(&first, &family.Add(kCollidingA));
  EXPECT_EQ(family.Find(kCollidingB), &second);
  first.Increment(5);
  second.Increment(7);
  const auto records = registry.Collect();
  ASSERT_EQ(records.size(), 1u);
  // The four are the empty set, net "0" and the two that collide.
  ASSERT_EQ(records[0].metrics.size(), 4u);
  for (const auto& [labels, value] : {std::pair{kCollidingA, 5}, std::pair{kCollidingB, 7}}) {
    const ClientMetric* series = records[0].Find(labels);
    ASSERT_NE(series, nullptr) << labels.begin()->second;
    ASSERT_EQ(series->labels.size(), 1u);
    EXPECT_EQ(series->labels[0].value, labels.begin()->second);
    EXPECT_EQ(std::get<ClientMetric::Counter>(series->value).value, value);
  }
  EXPECT_EQ(records[0].Find({{"id", "0"}}), nullptr);

  // Removing one of them leaves the other.
  family.Remove(&first);
  EXPECT_FALSE(family.Has(kCollidingA));
  EXPECT_EQ(family.Find(kCollidingB), &second);
  // The metric is already gone, so its address matches nothing in the family and the call has no
  // effect; 4 - 1 = 3 are left.
  family.Remove(&first);
  EXPECT_EQ(registry.Collect()[0].metrics.size(), 3u);
}

TEST(Registry, InsertModes) {
  const Labels dev1{{"device_id", "1"}};
  const Labels dev2{{"device_id", "2"}};
  {
    Registry merge(Registry::InsertMode::Merge);
    auto& a = merge.Add<CounterFamily>("n", "h", dev1);
    // Merge gives back the family that has the same name and constant labels; a different help
    // text does not make a new one.
    EXPECT_EQ(&a, &merge.Add<CounterFamily>("n", "other help", dev1));
    // Other constant labels make a second family under the same name, and Collect reports the two
    // as separate records.
    auto& b = merge.Add<CounterFamily>("n", "h", dev2);
    EXPECT_NE(&a, &b);
    a.Add({});
    b.Add({});
    ASSERT_EQ(merge.Collect().size(), 2u);
    // The argument of Collect selects families by their constant labels; an empty set selects all
    // of them.
    EXPECT_EQ(merge.Collect(dev2).size(), 1u);
    EXPECT_EQ(merge.Collect({{"device_id", "3"}}).size(), 0u);
    EXPECT_EQ(merge.Collect({}).size(), 2u);
    // Same type code, another class.
    EXPECT_THROW(merge.Add<CustomFamily<Counter<int>>>("n", "h", dev1), std::bad_cast);
  }
  {
    Registry refuse(Registry::InsertMode::Refuse);
    refuse.Add<CounterFamily>("n", "h", dev1);
    EXPECT_EQ(ThrownText([&] { refuse.Add<CounterFamily>("n", "h", dev1); }),
              "Family name already exists");
  }
  {
    // A mode outside the named ones does not merge or refuse: it adds a second family even though
    // name and labels are equal.
    Registry append(static_cast<Registry::InsertMode>(7));
    auto& a = append.Add<CounterFamily>("n", "h", dev1);
    EXPECT_NE(&a, &append.Add<CounterFamily>("n", "h", dev1));
  }
  // In each of the three modes a name is bound to one type of metric, so a gauge family cannot
  // take the name of a counter family.
  for (auto mode :
       {Registry::InsertMode::Merge, Registry::InsertMode::Refuse, Registry::InsertMode::Append}) {
    Registry registry(mode);
    registry.Add<CounterFamily>("n", "h");
    EXPECT_EQ(ThrownText([&] { registry.Add<GaugeFamily>("n", "h"); }),
              "Family name already exists with different type");
  }
}

TEST(Registry, CollectGivesFamiliesWithMetricsInOrderWithSortedLabels) {
  Registry registry;
  // Added first but still without a metric, so the first Collect leaves it out.
  auto& unused = registry.Add<GaugeFamily>("unused", "no metrics yet");
  auto& counters = registry.Add<CounterFamily>("packets", "Packets", {{"device_id", "d"}});
  counters.Add({{"net", "1"}, {"comp_id", "receiver"}}).Increment(3);
  auto records = registry.Collect();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "packets");
  EXPECT_EQ(records[0].help, "Packets");
  EXPECT_EQ(records[0].type, 0);
  // Refers into records, so it must not be used after records is assigned again below.
  const auto& labels = records[0].metrics.at(0).labels;
  // The constant "device_id" is sorted in between the metric's own two labels.
  const std::vector<ClientMetric::Label> expected{
      {"comp_id", "receiver"}, {"device_id", "d"}, {"net", "1"}};
  EXPECT_EQ(labels, expected);
  EXPECT_NE(records[0].Find({{"net", "1"}, {"comp_id", "receiver"}, {"device_id", "d"}}), nullptr);
  // A record is searched by the full set: without the constant label nothing is found, though the
  // metric's own labels are right.
  EXPECT_EQ(records[0].Find({{"net", "1"}, {"comp_id", "receiver"}}), nullptr);

  unused.Add({}).Set(-4);
  records = registry.Collect();
  ASSERT_EQ(records.size(), 2u);
  // Families come in the order they were added, not by name: "unused" now stands before "packets".
  EXPECT_EQ(records[0].name, "unused");
  EXPECT_EQ(std::get<ClientMetric::Gauge>(records[0].metrics.at(0).value).value, -4.0);
}

TEST(Family, RemoveOnlyItsOwnMetrics) {
  Registry registry;
  auto& one = registry.Add<CounterFamily>("one", "");
  auto& two = registry.Add<CounterFamily>("two", "");
  auto& metric = one.Add({{"a", "1"}});
  auto& other = two.Add({{"a", "1"}});
  // The other family's metric has equal labels; the call must do nothing, because removal goes by
  // the metric's address and not by its labels.
  one.Remove(&other);
  EXPECT_TRUE(one.Has({{"a", "1"}}));
  one.Remove(&metric);
  EXPECT_FALSE(one.Has({{"a", "1"}}));
  one.Remove(&metric);  // already gone: nothing happens
  EXPECT_TRUE(two.Has({{"a", "1"}}));
  EXPECT_TRUE(one.Collect().empty());
}

// Components add and update metrics on their own threads while the
// per-minute handler collects (run under ThreadSanitizer too).
TEST(Registry, ConcurrentAddUpdateAndCollect) {
  Registry registry;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&registry, &stop, t] {
      const Labels own{{"writer", std::to_string(t)}};
      auto& counters = registry.Add<CounterFamily>("packets", "", {});
      auto& infos = registry.Add<CustomFamily<Info<std::string>>>("info", "", {});
      // The writer's own constant label gives each thread a family of its own, so Start and Stop
      // on one watch are not mixed with those of another thread.
      auto& watches = registry.Add<CustomFamily<Benchmark>>("watch", "", own);
      for (int i = 0; i < 2000; ++i) {
        // Each writer goes through the 50 streams 40 times, which makes 2000 increments with a
        // "stream" label.
        counters.Add({{"stream", std::to_string(i % 50)}}).Increment();
        infos.Add(own).Set(std::to_string(i));
        auto& watch = watches.Add({});
        watch.Start();
        watch.Stop();
      }
      while (!stop) counters.Add(own).Increment();
    });
  }
  // Runs while the writers are busy. They go on after their 2000 rounds until stop is set, so the
  // snapshots overlap with updates however fast the writers are.
  for (int i = 0; i < 50; ++i) {
    for (const auto& family : registry.Collect()) EXPECT_FALSE(family.metrics.empty());
  }
  stop = true;
  for (auto& w : writers) w.join();
  // Only series with a "stream" label are summed: the "writer" ones grow until stop is set, so
  // their count differs from run to run. The family has no constant labels, so the one label of
  // each metric is at index 0.
  long long total = 0;
  for (const auto& family : registry.Collect())
    if (family.name == "packets")
      for (const auto& m : family.metrics)
        if (m.labels.at(0).name == "stream")
          total += std::get<ClientMetric::Counter>(m.value).value;
  EXPECT_EQ(total, 3 * 2000);
}

}  // namespace
}  // namespace metrics
