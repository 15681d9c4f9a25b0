#pragma once
// Pacing helpers for components that run periodically or fail repeatedly.
//
// MinuteDetector answers true once per new N-minute slot of the wall clock
// (slots begin at UTC minutes divisible by N), so periodic statistics are
// written once per slot. TimeIntervalDetector answers true when at least an
// interval has passed since its last true. ErrorState keeps the log readable
// for an operation that fails over and over:
//
//   ErrInfo err = Send(...);
//   sendState.SetState(err);   // first failure: note "Ok->Error" added;
//                              // repeats: silenced, one "Error->Error" a minute;
//                              // first success after failures: "Error->OK" logged
//
// Each takes the wall clock as a replaceable source (cmn::WallClock).
//
// Thread contract: ErrorState::SetState, Count, Describe and IsOk any thread
// (SetState and Count take no lock); MinuteDetector and TimeIntervalDetector
// owner thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/time/wall_clock.h"

class ErrInfo;

class MinuteDetector {
 public:
  // 0 minutes counts as 1.
  explicit MinuteDetector(unsigned minutes, cmn::WallClock clock = {});

  unsigned GetMinuteNum() const { return minuteNum_; }
  void SetMinuteNum(unsigned minutes) { minuteNum_ = minutes == 0 ? 1 : minutes; }
  // True once per new slot; the first call after construction only records
  // the slot.
  bool CheckMinue();
  // Records the current slot without reporting it.
  void ResetMinue();

 private:
  std::uint64_t CurrentSlot() const;

  std::uint64_t minuteSlot_ = 0;
  std::uint32_t minuteNum_;
  cmn::WallClock clock_;
};

class ErrorState {
 public:
  // What one attempt changed: the note SetState adds to its record.
  struct Change {
    enum class Kind : std::uint8_t {
      kNone,          // nothing to note (a repeated failure is silenced)
      kFailed,        // "Ok->Error"
      kStillFailing,  // "Error->Error", once a new minute
      kRecovered,     // "Error->OK", a record of its own
    };
    Kind kind = Kind::kNone;
    std::uint32_t count = 0;  // failures counted in the run

    // In one word and back, for a hand-over through a realtime note.
    std::int64_t Packed() const;
    static Change Unpacked(std::int64_t word);
  };

  explicit ErrorState(std::wstring const& info, cmn::WallClock clock = {});
  virtual ~ErrorState();
  ErrorState(ErrorState const&) = delete;
  ErrorState& operator=(ErrorState const&) = delete;

  // Not locked: set it before the first SetState or on the SetState thread.
  void SetInfoStr(std::wstring const& info) { info_ = info; }
  std::wstring const& Info() const { return info_; }
  bool IsOk() const { return errCount_.load() == 0; }
  // Records the outcome of one attempt and returns the same record, with a
  // note added or silenced as described above.
  ErrInfo& SetState(ErrInfo& err);

  // SetState in two halves, for a thread that must not make a record (the
  // DMA thread). Count records the outcome (atomic words: no lock, no
  // allocation; the wall clock is read on a failure) and tells what the
  // record gets; another thread hands it and the attempt's record, made
  // there, to Describe, which adds what SetState adds (`info`: the state's
  // Info()).
  Change Count(bool ok);
  static void Describe(Change change, std::wstring_view info, ErrInfo& err);

 private:
  std::uint32_t CurrentMinute() const;
  // True once per new minute of a run, as MinuteDetector tells.
  bool IsNewMinute();

  std::wstring info_;
  std::atomic<std::uint32_t> errCount_{0};
  // The minute of the run's first failure, then of its last "Error->Error"
  // note; 0 outside a run.
  std::atomic<std::uint32_t> minute_{0};
  cmn::WallClock clock_;
};

// D is std::chrono::seconds or std::chrono::milliseconds.
template <class D>
class TimeIntervalDetector {
 public:
  explicit TimeIntervalDetector(cmn::WallClock clock = {}) : clock_(std::move(clock)) {}
  explicit TimeIntervalDetector(D interval, cmn::WallClock clock = {})
      : interval_(interval), clock_(std::move(clock)) {
    Reset();
  }

  // The wall clock since 1970, truncated to D.
  D Now() const;
  void Reset() { last_ = Now(); }
  void Reset(D interval) {
    interval_ = interval;
    Reset();
  }
  void Reset(unsigned interval) { Reset(D(interval)); }
  // False until started; then true when at least the interval has passed
  // since the last true (or the start).
  bool CheckTimeInterval();

 private:
  D interval_{0};
  D last_{0};
  cmn::WallClock clock_;
};

extern template class TimeIntervalDetector<std::chrono::seconds>;
extern template class TimeIntervalDetector<std::chrono::milliseconds>;
