/*
 * Collects tick intervals into running totals and turns them into a printable snapshot. Begin, End
 * and AddStep pass intervals to Count, which works in raw ticks; scale and divisor are applied
 * only when ReadStatData builds the snapshot. The log, text and stream outputs all take the
 * snapshot with a reset, so each starts a new period.
 */
#include "base/stats/dur_statistic.h"

#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>

#include "base/core/environment.h"
#include "base/time/put_time.h"

namespace {

std::int64_t Scaled(std::int64_t value, double scale, std::int32_t divisor) {
  // A scale of 1 skips the trip through double, which would round values above 2^53. With scale
  // 0.5 and divisor 10, 2500 becomes 1250 and then 125.
  if (scale != 1.0) value = static_cast<std::int64_t>(static_cast<double>(value) * scale);
  if (divisor > 1) value /= divisor;
  return value;
}

}  // namespace

std::wostream& DurStatData::ToStream(std::wostream& out) const {
  if (!name) return out;
  out << *name << L": steps=" << steps;
  if (steps == 0) return out;
  out << L" max=" << max << DateTime::PutTime<wchar_t, false, false>(maxTime, L" at %T") << L" avg="
      << avg << L" min=" << min << L" ratio=" << std::fixed << std::setprecision(6) << ratio;
  return out;
}

std::wstring DurStatData::ToString() const {
  std::wostringstream out;
  ToStream(out);
  return std::move(out).str();
}

void DurStatData::ToLog() const {
  Environment environment;
  if (auto log = environment->DebugLog()) log->LogRecord(ToString());
}

std::wostream& operator<<(std::wostream& out, DurStatData const& data) {
  return data.ToStream(out);
}

DurStatistic::DurStatistic(std::wstring const& name)
    : name_(std::make_shared<std::wstring const>(name)) {}

void DurStatistic::Init(int divisor, double scale) {
  // Reset leaves the mark alone, which is how Clear keeps an open interval; a full reset has to
  // drop it here.
  mark_ = 0;
  Reset();
  divisor_ = divisor;
  scale_ = scale;
}

void DurStatistic::Clear() { Reset(); }

void DurStatistic::Reset() {
  steps_ = 0;
  min_ = -1;
  max_ = 0;
  sum_ = 0;
  firstTick_ = 0;
  lastEnd_ = 0;
  maxTime_ = std::chrono::system_clock::now();
}

void DurStatistic::Count(std::int64_t interval) {
  sum_ += interval;
  ++steps_;
  // Intervals of 0 never pass this test, so a period made up of them reports the reset time as
  // maxTime.
  if (interval > max_) {
    max_ = interval;
    maxTime_ = std::chrono::system_clock::now();
  }
  // A negative min_ means no interval yet, so the first one is taken whatever its size.
  if (interval < min_ || min_ < 0) min_ = interval;
}

void DurStatistic::Begin(std::int64_t tick) {
  mark_ = tick;
  if (firstTick_ == 0) firstTick_ = tick;
}

void DurStatistic::End(std::int64_t tick) {
  if (mark_ != 0) {
    // The counted interval started at the mark, which may predate a reset:
    // the new period starts there, not at the unset first tick.
    if (firstTick_ == 0) firstTick_ = mark_;
    // Without Begin, End at 100, 130 and 170 counts 30 and 40; the first call only sets the mark.
    Count(tick - mark_);
  } else if (firstTick_ == 0) {
    firstTick_ = tick;
  }
  mark_ = tick;
  lastEnd_ = tick;
}

void DurStatistic::AddStep(std::int64_t begin, std::int64_t end) {
  mark_ = begin;
  if (firstTick_ == 0) {
    // AddStep(0, 50) starts the period at 50 and counts nothing; AddStep(60, 75) then counts 15
    // over 25 elapsed ticks, a ratio of 0.6.
    firstTick_ = begin == 0 ? end : begin;
    if (begin != 0) Count(end - begin);
  } else if (begin != 0) {
    Count(end - begin);
  }
  mark_ = end;
  lastEnd_ = end;
}

DurStatData DurStatistic::ReadStatData() const {
  DurStatData data;
  data.name = name_;
  if (steps_ == 0) return data;
  data.steps = static_cast<std::int32_t>(
      std::min<std::int64_t>(steps_, std::numeric_limits<std::int32_t>::max()));
  data.min = min_;
  data.max = max_;
  data.sum = sum_;
  data.maxTime = maxTime_;
  // Averaged in raw ticks before scaling, which loses less to rounding; the early return above
  // rules out division by zero.
  data.avg = sum_ / steps_;
  data.elapsed = lastEnd_ - firstTick_;
  data.ratio =
      data.elapsed != 0 ? static_cast<double>(sum_) / static_cast<double>(data.elapsed) : 0.0;
  for (std::int64_t* value : {&data.max, &data.min, &data.avg, &data.sum, &data.elapsed})
    *value = Scaled(*value, scale_, divisor_);
  return data;
}

DurStatData DurStatistic::GetStatData(bool reset) {
  DurStatData data = ReadStatData();
  if (reset) Reset();
  return data;
}

void DurStatistic::Log() { GetStatData(true).ToLog(); }

std::wstring DurStatistic::StatDataToString() { return GetStatData(true).ToString(); }

std::wostream& DurStatistic::StatDataToStream(std::wostream& out) {
  return GetStatData(true).ToStream(out);
}

std::wostream& operator<<(std::wostream& out, DurStatistic& statistic) {
  return statistic.StatDataToStream(out);
}
