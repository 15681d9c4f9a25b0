#pragma once
// A histogram of measured intervals over integer buckets, with mean, mean
// absolute deviation, standard deviation, minimum and maximum. It prints one
// "STATISTICS: " line and starts afresh at every boundary of its print
// period (whole wall-clock minutes since 1970), for example the spacing of
// received packets in milliseconds:
//
//   Histogram h(L"Net.Recv");
//   h.Setup(HistogramMode::Full, 1, hrt::GetClockFreq(), 1000, 0, 50);
//   h.BeginTime(tick);   // on every packet
//
// No lock: one thread at a time feeds, prints and clears it.
//
// Thread contract: owner thread.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "base/time/date_time.h"
#include "base/time/wall_clock.h"

// Full: the line includes the deviations J and S; any other value omits them.
enum class HistogramMode : int { Full = 0, Short = 1 };

class Histogram {
 public:
  // The figures of one period.
  struct Statistics {
    std::uint64_t Unit = 0;
    double E = 0;  // mean
    double J = 0;  // mean absolute deviation from E
    double S = 0;  // standard deviation (population)
    double Min = 0;
    double Max = 0;
    DateTime::UnpackedValue maxTime;  // local time when Max was raised
    std::uint64_t N = 0;

    // No samples: Min and Max at the 32-bit extremes, the time `localNow`.
    void Clear(DateTime::UnpackedValue const& localNow);
    void Clear();  // the time is the current local time
  };

  struct Generalcounter {
    std::int32_t value = 0;
  };

  explicit Histogram(std::wstring title, cmn::WallClock clock = {});

  void SetTitle(std::wstring title) { title_ = std::move(title); }

  // Buckets from low to high with an underflow and an overflow bucket; a
  // tick interval d becomes (d * M + D / 2) / D units. Needs low < high,
  // M != 0 and D >= 1: other arguments are refused with an ASSERT record
  // and leave the histogram as it was.
  void Setup(HistogramMode mode, unsigned periodMinutes, std::int64_t D, std::uint32_t M, int low,
             int high);

  // Samples the interval since the previous BeginTime, then marks `tick`.
  void BeginTime(std::int64_t tick);
  // Samples the interval since the last BeginTime and clears the mark.
  void EndTime(std::int64_t tick);
  void CancelTime() { mark_ = 0; }

  // Prints and clears when a new print period has begun.
  void CheckPrint();
  void Print();
  void PrintReset();
  Statistics GetStat() const { return last_; }

  void IncCounter(std::wstring const& name);
  void SetCounter(std::wstring const& name, int value);
  // Appends the bucket shares when printBuckets is set.
  void PrintHistogram(std::wostream& out) const;

  // Plain switches: printing at all, and the bucket list in the line.
  bool enabled = true;
  bool printBuckets = false;

 private:
  void _Clear();
  void CalculateStatistics();
  void Sample(std::int64_t interval);
  DateTime::UnpackedValue LocalNow() const;

  std::wstring title_;
  std::vector<std::uint64_t> buckets_;
  std::int64_t divisor_ = 0;
  std::uint64_t multiplier_ = 0;
  std::int32_t firstValue_ = 0;
  std::int32_t lastValue_ = 0;
  std::int64_t halfDivisor_ = 0;
  std::int64_t mark_ = 0;
  Statistics current_;
  Statistics last_;
  std::map<std::wstring, Generalcounter> counters_;
  HistogramMode mode_ = HistogramMode::Full;
  std::uint64_t minuteSlot_ = 0;
  std::uint32_t periodMinutes_ = 1;
  cmn::WallClock clock_;
};
