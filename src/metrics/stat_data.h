#pragma once
// The figures a value or duration statistic hands out, with their one-line
// text form for log lines and their JSON object form for the snapshot.
//
// Thread contract: the records are plain values, changed by one thread at a time.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "metrics/json_serializable.h"

namespace metrics {

// Nanoseconds since 1970-01-01 UTC.
using SysTimePoint = std::chrono::system_clock::time_point;
static_assert(std::is_same_v<SysTimePoint::duration, std::chrono::nanoseconds>);

template <typename T>
struct ValueStatData : IJsonSerializable {
  std::uint64_t Steps = 0;
  T Avg{};
  T Min{};
  T Max{};
  SysTimePoint MaxTimePoint{};
  int Precision = 0;  // digits after the point for floating values in ToStream

  void Reset() {
    Steps = 0;
    Avg = Min = Max = T{};
  }

  bool operator==(const ValueStatData& o) const {
    return Steps == o.Steps && Avg == o.Avg && Min == o.Min && Max == o.Max &&
           MaxTimePoint == o.MaxTimePoint && Precision == o.Precision;
  }
  bool operator!=(const ValueStatData& o) const { return !(*this == o); }

  std::wostream& ToStream(std::wostream& out) const;
  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;
};

template <typename T>
struct DurationStatData : IJsonSerializable {
  std::uint64_t Steps = 0;
  T Min = static_cast<T>(-1);  // -1: no interval measured yet
  T Max{};
  T Avg{};
  double Ratio = 0;  // share of the measured span that the intervals cover
  SysTimePoint MaxTimePoint{};

  void Reset() {
    Steps = 0;
    Min = static_cast<T>(-1);
    Max = Avg = T{};
    Ratio = 0;
    MaxTimePoint = SysTimePoint{};
  }

  bool operator==(const DurationStatData& o) const {
    return Steps == o.Steps && Min == o.Min && Max == o.Max && Avg == o.Avg && Ratio == o.Ratio &&
           MaxTimePoint == o.MaxTimePoint;
  }
  bool operator!=(const DurationStatData& o) const { return !(*this == o); }

  std::wostream& ToStream(std::wostream& out) const;
  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;
};

extern template struct ValueStatData<double>;
extern template struct ValueStatData<float>;
extern template struct ValueStatData<int>;
extern template struct ValueStatData<unsigned int>;
extern template struct ValueStatData<long long>;
extern template struct ValueStatData<unsigned long long>;
extern template struct DurationStatData<long long>;
extern template struct DurationStatData<int>;
extern template struct DurationStatData<double>;
extern template struct DurationStatData<float>;

}  // namespace metrics
