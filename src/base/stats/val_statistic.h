#pragma once
// Running statistics of plain values (queue lengths, levels): steps,
// minimum, maximum with the wall time it was reached, and average, printed
// as one line:
//
//   STATISTICS: KvsFiler: WriteQueueLen   : steps=60 max=4 at 14:03:27 avg=0.350000 min=0
//
// AddVal takes no lock and allocates nothing; one thread at a time.
// Instances: double, float, unsigned int, int, unsigned long long, long long.
//
// Thread contract: owner thread; AddVal is realtime-safe: no lock, no allocation, no system call.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

template <class T>
struct ValStatData {
  std::shared_ptr<std::wstring const> name;
  std::uint64_t steps = 0;
  double avg = 0.0;
  T min{};
  T max{};
  std::chrono::system_clock::time_point maxTime{};
  std::int32_t precision = 0;

  // Clears the figures; the name, maxTime and precision stay.
  void Reset();
  // The text line (no line end); leaves the stream in fixed notation with
  // `precision` decimals.
  std::wostream& ToStream(std::wostream& out) const;
  std::wstring ToString() const;
  // One record without a level in the debug log.
  void ToLog() const;
};

template <class T>
class ValStatistic {
 public:
  // Sums never wrap in a narrow value type: integers add up in 64 bits,
  // floating-point values in double.
  using Sum =
      std::conditional_t<std::is_floating_point_v<T>, double,
                         std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>;

  // `logScale` multiplies min, max and average in snapshots; `precision` is
  // the number of decimals of the line.
  ValStatistic(std::wstring_view name, double logScale, int precision);

  void AddVal(T value);
  void Clear() { steps_ = 0; }
  bool IsEmpty() const { return steps_ == 0; }

  void SetLogScale(double logScale) { logScale_ = logScale; }
  double GetLogScale() const { return logScale_; }
  void SetPrecision(int precision) { precision_ = precision; }
  int GetPrecision() const { return precision_; }
  std::shared_ptr<std::wstring const> const& GetId() const { return name_; }

  ValStatData<T> GetStatData(bool reset);
  // Snapshot, reset, and then: to a stream / as text / to the debug log.
  std::wostream& StatDataToStream(std::wostream& out);
  std::wstring StatDataToString();
  std::wstring GetLogStr() { return StatDataToString(); }
  void Log();

 private:
  double logScale_;
  Sum sum_{};
  std::shared_ptr<std::wstring const> name_;
  std::uint64_t steps_ = 0;
  T min_{};
  T max_{};
  std::chrono::system_clock::time_point maxTime_{};
  std::int32_t precision_;
};

#define NODE_VAL_STATISTIC_EXTERN(T)     \
  extern template struct ValStatData<T>; \
  extern template class ValStatistic<T>;
NODE_VAL_STATISTIC_EXTERN(double)
NODE_VAL_STATISTIC_EXTERN(float)
NODE_VAL_STATISTIC_EXTERN(unsigned int)
NODE_VAL_STATISTIC_EXTERN(int)
NODE_VAL_STATISTIC_EXTERN(unsigned long long)
NODE_VAL_STATISTIC_EXTERN(long long)
#undef NODE_VAL_STATISTIC_EXTERN
