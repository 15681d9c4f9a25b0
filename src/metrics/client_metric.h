#pragma once
// The snapshot of one metric: its labels, the time it was collected and one
// typed value form. This is what travels in the "metrics" message.
//
// Thread contract: a snapshot is a plain value, changed by one thread at a time.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "metrics/json_serializable.h"
#include "metrics/stat_data.h"

namespace metrics {

class ClientMetric : public IJsonSerializable {
 public:
  struct Label : IJsonSerializable {
    std::string name;
    std::string value;

    Label() = default;
    Label(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    bool operator==(const Label& o) const { return name == o.name && value == o.value; }
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;  // false for an empty name
  };

  struct Quantile : IJsonSerializable {
    double quantile = 0;
    double value = 0;

    Quantile() = default;
    Quantile(double q, double v) : quantile(q), value(v) {}
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  struct Bucket : IJsonSerializable {
    std::uint64_t cumulativeCount = 0;  // samples at or below the bound
    double upperBound = 0;

    Bucket() = default;
    Bucket(std::uint64_t count, double bound) : cumulativeCount(count), upperBound(bound) {}
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  // The value forms below write their "Value" member into a metric object
  // and read it from there.
  struct Counter : IJsonSerializable {
    // Declared constructors, not member initialisers: the variant below
    // needs this form default-constructible before ClientMetric is complete.
    Counter() : value(0) {}
    explicit Counter(std::int64_t v) : value(v) {}
    std::int64_t value;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  struct Gauge : IJsonSerializable {
    double value = 0;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  struct Summary : IJsonSerializable {
    std::uint64_t sampleCount = 0;
    double sampleSum = 0;
    double average = 0;
    double maximum = 0;
    double minimum = 0;
    std::uint64_t period = 0;  // microseconds
    std::int64_t maxTime = 0;  // microseconds since the epoch; not written
    std::vector<Quantile> quantiles;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  // The statistic records read and write the "Value" object itself.
  using DurationStat = DurationStatData<long long>;
  using ValueStat = ValueStatData<double>;

  struct Histogram : IJsonSerializable {
    std::uint64_t sampleCount = 0;
    double sampleSum = 0;
    std::vector<Bucket> buckets;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  struct Info : IJsonSerializable {
    std::string value;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  struct Untyped : IJsonSerializable {
    double value = 0;
    void GetToJson(JSON::Value& json) const override;
    bool SetFromJson(const JSON::Value& json) override;
  };

  // Alternative i is the value form number i.
  using Value =
      std::variant<Counter, Gauge, Summary, DurationStat, ValueStat, Histogram, Info, Untyped>;

  std::vector<Label> labels;
  Value value;
  std::int64_t timestamp = 0;  // microseconds since 1970-01-01 UTC

  ClientMetric() = default;
  ClientMetric(const ClientMetric&) = default;
  ClientMetric(ClientMetric&&) = default;
  ClientMetric& operator=(const ClientMetric&) = default;
  ClientMetric& operator=(ClientMetric&&) = default;
  ~ClientMetric() = default;

  // A snapshot taken now: the value, no labels, the current time.
  static ClientMetric Collected(Value value);

  // The value form number 0..7, or -1 when replacing the value failed half-way.
  int VarType() const;

  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;
};

}  // namespace metrics
