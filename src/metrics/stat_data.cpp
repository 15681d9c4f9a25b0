/*
 * Renders the two record types as one line of wide text and converts them to and from a JSON
 * object. Each record has its own text form, while the JSON members they share go through one
 * writer, PutFigures, and one reader, ReadFigures, whose member names must match; the duration
 * record adds its ratio on top. The time of the maximum travels in microseconds, so a round trip
 * drops the finer digits.
 */
#include "metrics/stat_data.h"

#include <iomanip>
#include <ostream>

#include "base/json/json_value.h"
#include "base/time/put_time.h"
#include "metrics/json_number.h"

namespace metrics {

namespace {

// " at 14:03:07" in local time; nothing for an unset time point.
void PutMaxTime(std::wostream& out, SysTimePoint point) {
  out << DateTime::PutTime<wchar_t, false, false>(point, L" at %T");
}

// The time point travels as microseconds since the epoch.
long long ToMicroseconds(SysTimePoint point) {
  return std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
}

// A count of microseconds too large to hold in nanoseconds reads as unset.
SysTimePoint FromMicroseconds(long long micros) {
  long long nanos = 0;
  // 64-bit nanoseconds hold about 9.22e15 microseconds either way: 1500000 becomes 1500000000,
  // while 10000000000000000 overflows and gives the epoch.
  if (__builtin_mul_overflow(micros, 1000LL, &nanos)) return SysTimePoint{};
  return SysTimePoint{std::chrono::nanoseconds(nanos)};
}

// The members both records share. Steps are written with all 64 bits and
// read back the same way.
template <typename Record>
void PutFigures(JSON::Value& json, const Record& record) {
  json.SetTypeObject();
  json[L"Steps"] = record.Steps;
  detail::PutValue(json[L"Min"], record.Min);
  detail::PutValue(json[L"Max"], record.Max);
  detail::PutValue(json[L"Avg"], record.Avg);
  json[L"MaxTimePoint"] = ToMicroseconds(record.MaxTimePoint);
}

template <typename Record>
void ReadFigures(const JSON::Value& json, Record& record) {
  using T = decltype(record.Min);
  // The cast wraps modulo 2^64, so a count above the signed maximum survives: -1 read here becomes
  // 18446744073709551615 again.
  record.Steps = static_cast<std::uint64_t>(json.TryGet<long long>(L"Steps", 0));
  record.Min = json.TryGet<T>(L"Min", T{});
  record.Max = json.TryGet<T>(L"Max", T{});
  record.Avg = json.TryGet<T>(L"Avg", T{});
  record.MaxTimePoint = FromMicroseconds(json.TryGet<long long>(L"MaxTimePoint", 0));
}

}  // namespace

template <typename T>
std::wostream& ValueStatData<T>::ToStream(std::wostream& out) const {
  if (Steps == 0) return out << L": steps=" << Steps;
  // The fixed format and the precision stay set on the stream, so they also shape avg and min
  // below; integer types ignore them.
  out << L" steps=" << Steps << std::fixed << std::setprecision(Precision) << L" max=" << Max;
  PutMaxTime(out, MaxTimePoint);
  return out << L" avg=" << Avg << L" min=" << Min;
}

template <typename T>
std::wostream& DurationStatData<T>::ToStream(std::wostream& out) const {
  if (Steps == 0) return out << L"steps = " << Steps;
  out << L"Steps = " << Steps << L" max=" << Max;
  PutMaxTime(out, MaxTimePoint);
  // The figures before this point print in the format the stream came with; the ratio gets six
  // digits, 0.25 as 0.250000.
  return out << L" avg=" << Avg << L" min=" << Min << L" ratio=" << std::fixed
             << std::setprecision(6) << Ratio;
}

template <typename T>
void ValueStatData<T>::GetToJson(JSON::Value& json) const {
  PutFigures(json, *this);
}

// The result is true whatever the object holds. Precision is not part of the JSON, so it keeps the
// value it had.
template <typename T>
bool ValueStatData<T>::SetFromJson(const JSON::Value& json) {
  ReadFigures(json, *this);
  return true;
}

template <typename T>
void DurationStatData<T>::GetToJson(JSON::Value& json) const {
  PutFigures(json, *this);
  detail::PutNumber(json[L"Ratio"], Ratio);
}

template <typename T>
bool DurationStatData<T>::SetFromJson(const JSON::Value& json) {
  ReadFigures(json, *this);
  Ratio = json.TryGet<double>(L"Ratio", 0.0);
  return true;
}

template struct ValueStatData<double>;
template struct ValueStatData<float>;
template struct ValueStatData<int>;
template struct ValueStatData<unsigned int>;
template struct ValueStatData<long long>;
template struct ValueStatData<unsigned long long>;
template struct DurationStatData<long long>;
template struct DurationStatData<int>;
template struct DurationStatData<double>;
template struct DurationStatData<float>;

}  // namespace metrics
