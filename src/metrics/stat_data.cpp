#include "metrics/stat_data.h"

#include <iomanip>
#include <ostream>

#include "base/put_time.h"

namespace metrics {

namespace {

// " at 14:03:07" in local time; nothing for an unset time point.
void PutMaxTime(std::wostream& out, SysTimePoint point) {
    out << DateTime::PutTime<wchar_t, false, false>(point, L" at %T");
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
