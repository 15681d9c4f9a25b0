#pragma once
// Running statistics of time intervals in clock ticks: steps, minimum,
// maximum with the wall time it was reached, average, total, the time
// covered and the busy ratio (total / covered), printed as one line:
//
//   STATISTICS: BrainEvents (ms): steps=12 max=40 at 14:03:27 avg=7 min=1 ratio=0.012000
//
// The name carries the whole line prefix and the unit the owner chose.
// Begin/End/AddStep take no lock and allocate nothing (realtime threads use
// them); one thread at a time, owners serialise measuring and reporting.
//
// Thread contract: owner thread; Begin, End and AddStep are realtime-safe: no lock, no allocation,
// no system call.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

// A snapshot of a DurStatistic.
struct DurStatData {
  std::shared_ptr<std::wstring const> name;  // shared with its statistic; may be empty
  std::int32_t steps = 0;
  std::int64_t min = -1;  // -1 when there are no steps
  std::int64_t max = 0;
  std::int64_t avg = 0;
  std::int64_t sum = 0;
  std::int64_t elapsed = 0;  // from the period's first mark to its last end
  double ratio = 0.0;        // sum / elapsed, 0 when nothing elapsed
  std::chrono::system_clock::time_point maxTime{};

  // The text line (no line end). Leaves the stream in fixed notation with
  // six decimals.
  std::wostream& ToStream(std::wostream& out) const;
  std::wstring ToString() const;
  // One record without a level in the debug log.
  void ToLog() const;
};

std::wostream& operator<<(std::wostream& out, DurStatData const& data);

class DurStatistic {
 public:
  explicit DurStatistic(std::wstring const& name);

  // Full reset; output figures become value * scale / divisor (for example
  // divisor 1 and scale 1e6 / hrt::GetClockFreq() for microseconds).
  void Init(int divisor, double scale);
  // Resets the figures; an interval in progress stays open.
  void Clear();

  void Begin(std::int64_t tick);
  // Closes the interval and leaves the mark at this tick, so that a series
  // of End calls measures the periods between them.
  void End(std::int64_t tick);
  // One whole interval; a begin of 0 only marks the end tick.
  void AddStep(std::int64_t begin, std::int64_t end);

  DurStatData GetStatData(bool reset);
  // Snapshot, reset, and then: to the debug log / as text / to a stream.
  void Log();
  std::wstring StatDataToString();
  std::wostream& StatDataToStream(std::wostream& out);

  std::shared_ptr<std::wstring const> const& GetName() const { return name_; }

 private:
  DurStatData ReadStatData() const;
  void Reset();
  void Count(std::int64_t interval);

  std::shared_ptr<std::wstring const> name_;
  // Wider than the snapshot's 32-bit steps so that a long period keeps a
  // true average; the snapshot saturates the count.
  std::int64_t steps_ = 0;
  std::int64_t min_ = -1;
  std::int64_t max_ = 0;
  std::int64_t sum_ = 0;
  std::chrono::system_clock::time_point maxTime_{};
  std::int32_t divisor_ = 1;
  double scale_ = 1.0;
  std::int64_t mark_ = 0;       // start of the interval in progress; 0 = none
  std::int64_t firstTick_ = 0;  // first tick of the period; 0 = none
  std::int64_t lastEnd_ = 0;
};

// Same as StatDataToStream: it resets the statistic.
std::wostream& operator<<(std::wostream& out, DurStatistic& statistic);
