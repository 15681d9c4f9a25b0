/*
 * Scales tick intervals to integer units, counts them in buckets and logs a summary for each print
 * period. Setup has to come first, since samples are ignored while there are no buckets. BeginTime
 * and EndTime pass intervals to Sample, which updates current_ and then lets CheckPrint see
 * whether the wall clock has entered a new period; if so, the line is printed and the figures are
 * cleared. Mean and deviations are computed only while printing, from the buckets, and are then
 * copied to last_, which GetStat returns.
 */
#include "base/stats/histogram.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "base/core/environment.h"

namespace {

DateTime::UnpackedValue LocalTimeOf(cmn::WallTimePoint point) {
  auto const ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
  std::int64_t seconds = ms / 1000;
  std::int64_t milli = ms % 1000;
  // Division truncates toward zero, so times before 1970 need a step down: -1 ms becomes second -1
  // and millisecond 999.
  if (milli < 0) {
    milli += 1000;
    --seconds;
  }
  DateTime::UnpackedValue value(DateTime::LocalTime(static_cast<std::time_t>(seconds)));
  value.millisecond = static_cast<std::uint16_t>(milli);
  return value;
}

// Only writes a record and returns, so the caller has to leave its method itself.
void LogAssert(char const* condition, char const* method, int line) {
  Environment environment;
  auto log = environment->DebugLog();
  if (!log) return;
  std::string text = "ASSERT(";
  text += condition;
  text += ") Method=";
  text += method;
  text += " File='" __FILE__ "' Line=";
  text += std::to_string(line);
  log->LogRecord(std::string_view(text), 0);
}

}  // namespace

void Histogram::Statistics::Clear(DateTime::UnpackedValue const& localNow) {
  Unit = 0;
  N = 0;
  E = J = S = 0;
  // Min starts at the top and Max at the bottom, so whatever sample comes first ends up as both.
  Min = 2147483647.0;
  Max = -2147483648.0;
  maxTime = localNow;
}

void Histogram::Statistics::Clear() { Clear(LocalTimeOf(std::chrono::system_clock::now())); }

Histogram::Histogram(std::wstring title, cmn::WallClock clock)
    : title_(std::move(title)), clock_(std::move(clock)) {}

DateTime::UnpackedValue Histogram::LocalNow() const {
  return LocalTimeOf(cmn::ReadWallClock(clock_));
}

void Histogram::Setup(HistogramMode mode, unsigned periodMinutes, std::int64_t D, std::uint32_t M,
                      int low, int high) {
  if (!(low < high && M != 0 && D >= 1)) {
    LogAssert("low < high && M != 0 && D >= 1", "Setup", __LINE__);
    return;
  }
  // The outer buckets stand for the values just outside the range. With low 0 and high 50,
  // firstValue_ is -1, lastValue_ is 51 and there are 53 buckets: index 0 for everything below, 1
  // to 51 for 0 to 50, and 52 for everything above.
  firstValue_ = low - 1;
  lastValue_ = high + 1;
  buckets_.resize(static_cast<std::size_t>(static_cast<std::int64_t>(high) - low + 3));
  divisor_ = D;
  halfDivisor_ = D >> 1;
  multiplier_ = M;
  mode_ = mode;
  // CheckPrint divides by the period, so it must not be 0.
  periodMinutes_ = periodMinutes == 0 ? 1 : periodMinutes;
  // Has to follow the assignment of multiplier_, which _Clear copies into Unit.
  _Clear();
  last_ = current_;
}

void Histogram::_Clear() {
  std::fill(buckets_.begin(), buckets_.end(), 0);
  mark_ = 0;
  current_.Clear(LocalNow());
  current_.Unit = multiplier_;
  // Counters keep their names and restart at 0, so they go on appearing in later lines.
  for (auto& entry : counters_) entry.second.value = 0;
}

void Histogram::Sample(std::int64_t d) {
  if (buckets_.empty()) return;  // not set up: nothing to count into
  // Converts ticks to units and rounds to the nearest by adding half the divisor. With D = 1000000
  // and M = 1000, 2600 ticks become (2600000 + 500000) / 1000000 = 3. Equal factors would change
  // nothing and skip this.
  if (static_cast<std::uint64_t>(divisor_) != multiplier_) {
    auto const product =
        static_cast<std::uint64_t>(d) * multiplier_ + static_cast<std::uint64_t>(halfDivisor_);
    d = static_cast<std::int64_t>(product) / divisor_;
  }
  auto const v =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(d)));
  double const x = v;
  // An equal sample doesn't count as a new maximum, so maxTime is the moment the value was first
  // reached.
  if (x > current_.Max) {
    current_.Max = x;
    current_.maxTime = LocalNow();
  }
  if (x < current_.Min) current_.Min = x;
  std::size_t index;
  // With a range of 0 to 50, a value of 7 goes to index 8, -20 to index 0 and 400 to index 52.
  if (v < firstValue_)
    index = 0;
  else if (v > lastValue_)
    index = buckets_.size() - 1;
  else
    index = static_cast<std::size_t>(static_cast<std::int64_t>(v) - firstValue_);
  ++buckets_[index];
  ++current_.N;
  // Runs after the counting, so the sample that crosses a period boundary is still printed with
  // the old period.
  CheckPrint();
}

// A mark_ of 0 means that no interval is open; such a call only sets the mark.
void Histogram::BeginTime(std::int64_t tick) {
  if (mark_ == 0) {
    mark_ = tick;
    return;
  }
  std::int64_t const previous = mark_;
  mark_ = 0;
  Sample(tick - previous);
  // Set after Sample, because Sample may end the period and _Clear would then wipe the mark.
  mark_ = tick;
}

// Needs an open mark from BeginTime; with mark_ at 0 the whole tick value would be taken as the
// interval.
void Histogram::EndTime(std::int64_t tick) {
  Sample(tick - mark_);
  mark_ = 0;
}

void Histogram::CheckPrint() {
  std::uint64_t const minutes = cmn::WallSeconds(clock_) / 60;
  // Rounds down to the start of the period: with 5 minutes, minutes 1000 to 1004 share slot 1000,
  // and 1005 opens a new one. Any change of slot ends the period, also when the clock is set back.
  std::uint64_t const slot = minutes / periodMinutes_ * periodMinutes_;
  if (slot == minuteSlot_) return;
  std::uint64_t const old = minuteSlot_;
  minuteSlot_ = slot;
  // The very first call only learns the current slot, as there is no finished period yet.
  if (old == 0) return;
  Print();
  // Clears even if Print returned without writing, so a period that wasn't logged doesn't leak
  // into the next.
  _Clear();
}

// Divides by N, so the caller must make sure there are samples. Samples outside the range weigh in
// as low - 1 or high + 1, not with their real value, while Min and Max stay exact. The deviations
// need the finished mean, hence the second pass: samples 2 and 4 give E = 3, J = 1 and S = 1.
void Histogram::CalculateStatistics() {
  double const n = static_cast<double>(current_.N);
  double weighted = 0;
  for (std::size_t k = 0; k < buckets_.size(); ++k)
    weighted += static_cast<double>(firstValue_ + static_cast<std::int64_t>(k)) *
                static_cast<double>(buckets_[k]);
  current_.E = weighted / n;
  double absolute = 0, squares = 0;
  for (std::size_t k = 0; k < buckets_.size(); ++k) {
    double const deviation =
        static_cast<double>(firstValue_ + static_cast<std::int64_t>(k)) - current_.E;
    absolute += std::fabs(deviation) * static_cast<double>(buckets_[k]);
    squares += deviation * deviation * static_cast<double>(buckets_[k]);
  }
  current_.J = absolute / n;
  current_.S = std::sqrt(squares / n);
  last_ = current_;
}

// Doesn't clear, so a second call repeats the figures gathered so far. Counters alone are enough
// for a line; the statistics are added only if there are samples.
void Histogram::Print() {
  if (!enabled) return;
  if (current_.N == 0 && counters_.empty()) return;
  Environment environment;
  auto log = environment->DebugLog();
  if (!log || log->GetLogLevel() <= 2) return;
  std::wostringstream out;
  out << L"STATISTICS: " << title_ << L":";
  for (auto const& [name, counter] : counters_) out << L' ' << name << L'=' << counter.value;
  if (current_.N != 0) {
    CalculateStatistics();
    out << L" N=" << current_.N << L", E=" << current_.E;
    if (mode_ == HistogramMode::Full) out << L", J=" << current_.J << L", S=" << current_.S;
    wchar_t time[16];
    current_.maxTime.FormatTime(time, L':');
    out << L", Min=" << current_.Min << L", Max=" << current_.Max << L'(' << time << L')'
        << L", Unit=1/" << current_.Unit;
    PrintHistogram(out);
  }
  log->LogRecord(std::move(out).str());
}

void Histogram::PrintReset() {
  Print();
  _Clear();
}

// Shares are percentages of N, and empty buckets are left out. With N at 0 all buckets are empty,
// so the division isn't reached.
void Histogram::PrintHistogram(std::wostream& out) const {
  if (!printBuckets) return;
  out << L" Histogram: ";
  double const n = static_cast<double>(current_.N);
  for (std::size_t k = 0; k < buckets_.size(); ++k) {
    if (buckets_[k] == 0) continue;
    double const share = static_cast<double>(buckets_[k]) / n * 100.0;
    if (k == 0)
      out << L" least:" << share;
    else if (k + 1 == buckets_.size())
      out << L" greatest:" << share;
    else
      out << L" [" << firstValue_ + static_cast<std::int64_t>(k) << L"]:" << share;
  }
}

// A name not seen before is created at 0, so its first call leaves 1.
void Histogram::IncCounter(std::wstring const& name) { ++counters_[name].value; }

void Histogram::SetCounter(std::wstring const& name, int value) { counters_[name].value = value; }
