#include "metrics/stat_data.h"

#include <iomanip>
#include <ostream>

#include "base/json_value.h"
#include "base/put_time.h"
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
    if (__builtin_mul_overflow(micros, 1000LL, &nanos)) return SysTimePoint{};
    return SysTimePoint{std::chrono::nanoseconds(nanos)};
}

// Counts are written with all 64 bits and read back the same way.
std::uint64_t ReadSteps(const JSON::Value& json) {
    return static_cast<std::uint64_t>(json.TryGet<long long>(L"Steps", 0));
}

}  // namespace

template <typename T>
std::wostream& ValueStatData<T>::ToStream(std::wostream& out) const {
    if (Steps == 0) return out << L": steps=" << Steps;
    out << L" steps=" << Steps << std::fixed << std::setprecision(Precision) << L" max=" << Max;
    PutMaxTime(out, MaxTimePoint);
    return out << L" avg=" << Avg << L" min=" << Min;
}

template <typename T>
std::wostream& DurationStatData<T>::ToStream(std::wostream& out) const {
    if (Steps == 0) return out << L"steps = " << Steps;
    out << L"Steps = " << Steps << L" max=" << Max;
    PutMaxTime(out, MaxTimePoint);
    return out << L" avg=" << Avg << L" min=" << Min << L" ratio=" << std::fixed << std::setprecision(6) << Ratio;
}

template <typename T>
void ValueStatData<T>::GetToJson(JSON::Value& json) const {
    json.SetTypeObject();
    json[L"Steps"] = Steps;
    detail::PutValue(json[L"Min"], Min);
    detail::PutValue(json[L"Max"], Max);
    detail::PutValue(json[L"Avg"], Avg);
    json[L"MaxTimePoint"] = ToMicroseconds(MaxTimePoint);
}

template <typename T>
bool ValueStatData<T>::SetFromJson(const JSON::Value& json) {
    Steps = ReadSteps(json);
    Min = json.TryGet<T>(L"Min", T{});
    Max = json.TryGet<T>(L"Max", T{});
    Avg = json.TryGet<T>(L"Avg", T{});
    MaxTimePoint = FromMicroseconds(json.TryGet<long long>(L"MaxTimePoint", 0));
    return true;
}

template <typename T>
void DurationStatData<T>::GetToJson(JSON::Value& json) const {
    json.SetTypeObject();
    json[L"Steps"] = Steps;
    detail::PutValue(json[L"Min"], Min);
    detail::PutValue(json[L"Max"], Max);
    detail::PutValue(json[L"Avg"], Avg);
    detail::PutNumber(json[L"Ratio"], Ratio);
    json[L"MaxTimePoint"] = ToMicroseconds(MaxTimePoint);
}

template <typename T>
bool DurationStatData<T>::SetFromJson(const JSON::Value& json) {
    Steps = ReadSteps(json);
    Min = json.TryGet<T>(L"Min", T{});
    Max = json.TryGet<T>(L"Max", T{});
    Avg = json.TryGet<T>(L"Avg", T{});
    Ratio = json.TryGet<double>(L"Ratio", 0.0);
    MaxTimePoint = FromMicroseconds(json.TryGet<long long>(L"MaxTimePoint", 0));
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
