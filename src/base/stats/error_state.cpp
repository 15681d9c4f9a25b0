/*
 * Decides when periodic or repeated events deserve a log note. The detectors compare the wall
 * clock with the last slot or time they remembered. ErrorState splits its work: Count updates two
 * atomics and classifies the attempt, and Describe turns that result into text on an error record,
 * possibly on another thread.
 */
#include "base/stats/error_state.h"

#include "base/core/err_info.h"
#include "base/text/string_format.h"

MinuteDetector::MinuteDetector(unsigned minutes, cmn::WallClock clock)
    : minuteNum_(minutes == 0 ? 1 : minutes), clock_(std::move(clock)) {}

std::uint64_t MinuteDetector::CurrentSlot() const {
  std::uint64_t const minutes = cmn::WallSeconds(clock_) / 60;
  // Rounds down to a multiple of the slot length: minute 127 with 5-minute slots gives 125.
  return minutes / minuteNum_ * minuteNum_;
}

bool MinuteDetector::CheckMinue() {
  std::uint64_t const slot = CurrentSlot();
  // Any difference counts as a new slot, so a clock set back triggers as well.
  if (slot == minuteSlot_) return false;
  std::uint64_t const old = minuteSlot_;
  minuteSlot_ = slot;
  return old != 0;
}

void MinuteDetector::ResetMinue() { minuteSlot_ = CurrentSlot(); }

ErrorState::ErrorState(std::wstring const& info, cmn::WallClock clock)
    : info_(info), clock_(std::move(clock)) {}

ErrorState::~ErrorState() = default;

std::int64_t ErrorState::Change::Packed() const {
  // The kind fills the low 8 bits and the count sits above it: kStillFailing (2) with count 5
  // packs to 5 * 256 + 2 = 1282.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(count) << 8 |
                                   static_cast<std::uint64_t>(kind));
}

ErrorState::Change ErrorState::Change::Unpacked(std::int64_t word) {
  auto const bits = static_cast<std::uint64_t>(word);
  Change change;
  change.kind = static_cast<Kind>(bits & 0xFF);
  change.count = static_cast<std::uint32_t>(bits >> 8);
  return change;
}

std::uint32_t ErrorState::CurrentMinute() const {
  return static_cast<std::uint32_t>(cmn::WallSeconds(clock_) / 60);
}

bool ErrorState::IsNewMinute() {
  std::uint32_t const now = CurrentMinute();
  std::uint32_t seen = minute_.load();
  // A run's first failure may not have stored its minute yet (0): the
  // minute is recorded then, without a note, as a fresh detector does.
  while (seen != now)
    if (minute_.compare_exchange_weak(seen, now)) return seen != 0;
  return false;
}

ErrorState::Change ErrorState::Count(bool ok) {
  Change change;
  if (ok) {
    if (errCount_.load() == 0) return change;
    // Of several threads that succeed at once, one takes the count and reports the recovery; the
    // others get 0 and report nothing.
    change.count = errCount_.exchange(0);
    if (change.count == 0) return change;
    minute_.store(0);
    change.kind = Change::Kind::kRecovered;
    return change;
  }
  std::uint32_t count = errCount_.load();
  // Saturates: a wrap to 0 would read as recovered.
  while (!errCount_.compare_exchange_weak(count, count == UINT32_MAX ? count : count + 1)) {
  }
  // count holds the value before the increment, so exactly one thread sees the step from 0 to 1.
  // Failures at 12:00:10, 12:00:40 and 12:01:05 give kFailed, kNone and kStillFailing with count
  // 3.
  if (count == 0) {
    minute_.store(CurrentMinute());
    change.kind = Change::Kind::kFailed;
    change.count = 1;
    return change;
  }
  change.count = count == UINT32_MAX ? count : count + 1;
  if (IsNewMinute()) change.kind = Change::Kind::kStillFailing;
  return change;
}

void ErrorState::Describe(Change change, std::wstring_view info, ErrInfo& err) {
  if (change.kind == Change::Kind::kNone) {
    if (!err.IsOk()) err.Silent();
    return;
  }
  // A view need not end in a zero, which %ls relies on.
  std::wstring const text(info);
  switch (change.kind) {
    case Change::Kind::kNone:
      return;
    case Change::Kind::kFailed:
      err.AddError(
          wstring_format(L"ErrState: Ok->Error, Info='%ls', ErrCount = %u", text.c_str(), 1u));
      return;
    case Change::Kind::kStillFailing:
      err.AddError(wstring_format(L"ErrState: Error->Error, Info='%ls', ErrCount = %u",
                                  text.c_str(), change.count));
      return;
    case Change::Kind::kRecovered: {
      // A record of its own, written as it ends.
      ErrInfo note("SetState", __FILE__, __LINE__);
      note.AddLog(wstring_format(L"ErrState: Error->OK, Info='%ls', ErrCount = %u", text.c_str(),
                                 change.count));
      note.SilentIfOk(false);
      return;
    }
  }
}

ErrInfo& ErrorState::SetState(ErrInfo& err) {
  Describe(Count(err.IsOk()), info_, err);
  return err;
}

template <class D>
D TimeIntervalDetector<D>::Now() const {
  return std::chrono::duration_cast<D>(cmn::ReadWallClock(clock_).time_since_epoch());
}

template <class D>
bool TimeIntervalDetector<D>::CheckTimeInterval() {
  // A zero last_ means not started; Reset starts it.
  if (last_.count() == 0) return false;
  D const now = Now();
  if (now - last_ < interval_) return false;
  // Counts on from now, not from the due time, so a late check causes no catch-up: with interval
  // 10 and last_ 100, a hit at 117 makes the next one due at 127.
  last_ = now;
  return true;
}

// The template bodies are defined here and the header declares these instances extern, so another
// D would not link.
template class TimeIntervalDetector<std::chrono::seconds>;
template class TimeIntervalDetector<std::chrono::milliseconds>;
