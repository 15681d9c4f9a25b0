#include "base/stats/error_state.h"

#include "base/core/err_info.h"
#include "base/text/string_format.h"

MinuteDetector::MinuteDetector(unsigned minutes, cmn::WallClock clock)
    : minuteNum_(minutes == 0 ? 1 : minutes), clock_(std::move(clock)) {}

std::uint64_t MinuteDetector::CurrentSlot() const {
  std::uint64_t const minutes = cmn::WallSeconds(clock_) / 60;
  return minutes / minuteNum_ * minuteNum_;
}

bool MinuteDetector::CheckMinue() {
  std::uint64_t const slot = CurrentSlot();
  if (slot == minuteSlot_) return false;
  std::uint64_t const old = minuteSlot_;
  minuteSlot_ = slot;
  return old != 0;
}

void MinuteDetector::ResetMinue() { minuteSlot_ = CurrentSlot(); }

ErrorState::ErrorState(std::wstring const& info, cmn::WallClock clock)
    : info_(info), detector_(std::make_unique<MinuteDetector>(1, std::move(clock))) {}

ErrorState::~ErrorState() = default;

ErrInfo& ErrorState::SetState(ErrInfo& err) {
  if (err.IsOk()) {
    if (errCount_.load() == 0) return err;
    std::lock_guard<std::mutex> lock(lock_);
    std::uint32_t const count = errCount_.load();
    if (count == 0) return err;
    {
      ErrInfo note(__func__, __FILE__, __LINE__);
      note.AddLog(
          wstring_format(L"ErrState: Error->OK, Info='%ls', ErrCount = %u", info_.c_str(), count));
      note.SilentIfOk(false);
    }
    errCount_.store(0);
    return err;
  }
  std::lock_guard<std::mutex> lock(lock_);
  std::uint32_t const count = errCount_.load();
  if (count == 0) {
    errCount_.store(1);
    detector_->ResetMinue();
    err.AddError(
        wstring_format(L"ErrState: Ok->Error, Info='%ls', ErrCount = %u", info_.c_str(), 1u));
    return err;
  }
  // Saturates: a wrap to 0 would read as recovered.
  std::uint32_t const next = count == UINT32_MAX ? count : count + 1;
  errCount_.store(next);
  if (detector_->CheckMinue())
    err.AddError(
        wstring_format(L"ErrState: Error->Error, Info='%ls', ErrCount = %u", info_.c_str(), next));
  else
    err.Silent();
  return err;
}

template <class D>
D TimeIntervalDetector<D>::Now() const {
  return std::chrono::duration_cast<D>(cmn::ReadWallClock(clock_).time_since_epoch());
}

template <class D>
bool TimeIntervalDetector<D>::CheckTimeInterval() {
  if (last_.count() == 0) return false;
  D const now = Now();
  if (now - last_ < interval_) return false;
  last_ = now;
  return true;
}

template class TimeIntervalDetector<std::chrono::seconds>;
template class TimeIntervalDetector<std::chrono::milliseconds>;
