#pragma once
// Base classes of every metric and of everything a registry can collect.
//
// Thread contract: any thread (each metric class says what its own operations cost).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace metrics {

class ClientMetric;
class MetricFamily;

// Label name to label value, both UTF-8; std::map keeps the names in byte
// order, which the label-set hash relies on.
using Labels = std::map<std::string, std::string>;

// Common label names.
inline constexpr const char* ParamId = "param_id";
inline constexpr const char* CompId = "comp_id";
inline constexpr const char* DeviceId = "device_id";
inline const Labels::value_type LabelDescription{"param_id", "description"};

class Metric {
 public:
  // The same numbers index the value forms of ClientMetric.
  enum class Type : std::int32_t {
    Counter = 0,
    Gauge = 1,
    Summary = 2,
    DurationStat = 3,
    ValueStat = 4,
    Histogram = 5,
    Info = 6,
    Untyped = 7,
  };

  explicit Metric(Type type) : type_(type) {}
  virtual ~Metric() = default;
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;

  // The snapshot of this metric without labels; the family adds them.
  virtual ClientMetric Collect() const = 0;
  virtual void Clear() = 0;

  Type GetType() const { return type_; }

 private:
  const Type type_;
};

class Collectable {
 public:
  virtual ~Collectable() = default;
  virtual std::vector<MetricFamily> Collect() const = 0;
  virtual std::vector<MetricFamily> Collect(const Labels& labels) const = 0;
};

// Wall-clock microseconds since 1970-01-01 UTC, the timestamp of snapshots.
std::int64_t NowMicroseconds();
// The same clock in nanoseconds.
std::int64_t NowNanoseconds();

}  // namespace metrics
