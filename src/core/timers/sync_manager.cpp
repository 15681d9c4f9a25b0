/*
 * Turns clock readings into media ticks. A reading is scaled by the speed, converted to clock
 * units, measured from an origin and, while an external source is followed, multiplied by a
 * correction ratio; StepOnce ticks once that offset passes the next mark. OnSync only records what
 * the external source reports, and the stepping thread later turns the record into the ratio. The
 * input record and the output state have a lock each, and code needing both takes outMutex_ first.
 * A rate and step must be set before Start succeeds.
 */
#include "core/timers/sync_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/thread/my_thread.h"
#include "base/thread/priority_inheritance.h"
#include "base/thread/statistics_note.h"
#include "base/time/hrt.h"
#include "base/time/mul_div.h"
#include "core/internal/exception_text.h"

namespace Network {

namespace {

// Ticks further behind than this many steps restart the clock.
constexpr std::int64_t kMaxStepsBehind = 20;
constexpr std::uint32_t kLockReportMs = 5;
constexpr std::uint64_t kPollMicroseconds = 250;

std::wstring ComponentName(ComponentInfo const& info) {
  return info.name.empty() ? std::wstring(L"SyncManager") : info.name;
}

// A scaled clock reading back in 64 bits, saturated rather than undefined.
std::int64_t ToTicks(double value) {
  // Just below 2^63 (about 9.223e18), because casting a double outside the 64-bit range is
  // undefined.
  constexpr double kLimit = 9.2e18;
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

// The stop event is manual-reset, so once set it stays visible to every later ProcessStep until
// Start resets it.
SyncManager::SyncManager(ComponentInfo const& info, bool statistics)
    : name_(ComponentName(info)),
      log_(Environment()->DebugLog()),
      stopEvent_(CreateEvent(nullptr, 1, 0, nullptr)),
      waitStatistic_(wstring_format(L"STATISTICS: %ls.OutSyncWait", name_.c_str())),
      fanOutStatistic_(wstring_format(L"STATISTICS: %ls.OutSyncDur", name_.c_str())),
      statistics_(statistics) {
  // The clock's realtime thread takes both at every step; an external
  // source and GetSyncFreq take them on ordinary threads.
  os::InheritPriority(inMutex_);
  os::InheritPriority(outMutex_);
  double const milliseconds = 1000.0 / static_cast<double>(hrt::GetClockFreq());
  waitStatistic_.Init(1, milliseconds);
  fanOutStatistic_.Init(1, milliseconds);
  Log(name_ + L": Object created", 1);
}

SyncManager::~SyncManager() {
  // The thread uses the members and must be joined before they go; destroying a joinable
  // std::thread would terminate the program.
  Stop();
  Log(name_ + L": Object destroyed", 1);
}

// The set holds a pointer it does not own, and adding the same target twice has no effect. Tick
// walks this set, and no lock is taken here.
void SyncManager::AddTarget(ISyncTarget* target) { targets_.insert(target); }

ErrInfo SyncManager::DelTarget(ISyncTarget* target) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (targets_.erase(target) == 0) err.StrError("Sync target not found");
  return err;
}

ErrInfo SyncManager::Init(SyncManagerInfo const& info) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  // A step of 0 would tick without end; a rate of 0 never moves the clock.
  if (info.rate == 0 || info.step == 0)
    return err.StrError(wstring_format(L"%ls: Sync freq %u/%u refused: rate and step must not be 0",
                                       name_.c_str(), info.step, info.rate));
  {
    // Output lock before input lock, as in SetSyncFreq, Start and StepOnce; the reverse order
    // could deadlock with a running step.
    Guard out(outMutex_, kLockReportMs, L"");
    Guard in(inMutex_, kLockReportMs, L"");
    rate_ = info.rate;
    step_ = info.step;
    sourceKind_ = info.sourceKind;
    time_ = info.time;
  }
  Log(wstring_format(L"%ls: Init; Sync freq = %u/%u, Sync type = %d", name_.c_str(), info.step,
                     info.rate, info.sourceKind),
      4);
  return err;
}

ErrInfo SyncManager::SetSyncFreq(int rate, int step) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (rate <= 0 || step <= 0)
    return err.StrError(
        wstring_format(L"%ls: Sync freq %d/%d refused: rate and step must be positive",
                       name_.c_str(), step, rate));
  {
    Guard out(outMutex_, kLockReportMs, L"");
    Guard in(inMutex_, kLockReportMs, L"");
    // An unchanged pair returns before the clearing below, so the running tick grid is not
    // disturbed.
    if (rate_ == static_cast<unsigned int>(rate) && step_ == static_cast<unsigned int>(step))
      return err;
    rate_ = static_cast<unsigned int>(rate);
    step_ = static_cast<unsigned int>(step);
    // Both records count in units of the old rate and would be misread under the new one. The next
    // step takes a fresh origin, while mediaTime_ is kept.
    ClearInInfo();
    ClearOutInfo();
  }
  Log(wstring_format(L"%ls: Set; Sync freq = %u/%u", name_.c_str(), static_cast<unsigned int>(step),
                     static_cast<unsigned int>(rate)),
      4);
  return err;
}

ErrInfo SyncManager::SetSyncType(SyncType type) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (started_.load()) return err.StrError("Stop before changing sync type");
  syncType_ = type;
  return err;
}

int SyncManager::GetSyncFreq() {
  Guard out(outMutex_, kLockReportMs, L"");
  return static_cast<int>(rate_);
}

ErrInfo SyncManager::SetSpeed(double speed) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (!std::isfinite(speed)) return err.StrError(name_ + L": a speed must be a finite number");
  speed_.store(speed);
  return err;
}

double SyncManager::GetSpeed() { return speed_.load(); }

ErrInfo SyncManager::Start() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  // Starting a running clock succeeds without effect. A restart after Stop clears origin and
  // correction but not mediaTime_, so the count goes on from where it was.
  if (started_.load()) return err;
  {
    Guard out(outMutex_, kLockReportMs, L"");
    if (rate_ == 0 || step_ == 0) return err.StrError(name_ + L": Sync freq is not set");
    {
      Guard in(inMutex_, kLockReportMs, L"");
      ClearInInfo();
    }
    ClearOutInfo();
  }
  // Must precede the thread, or its first ProcessStep would see the previous Stop's signal and end
  // at once.
  ResetEvent(stopEvent_.get());
  started_.store(true);
  if (syncType_ == kSyncThread) {
    try {
      // Created before the thread because Process dereferences it.
      notes_ = std::make_unique<os::RealtimeNotes>(log_);
      thread_ = std::thread(&SyncManager::Process, this);
    } catch (std::system_error const& e) {
      started_.store(false);
      notes_.reset();
      return err.ApiError(static_cast<std::uint32_t>(e.code().value()),
                          name_ + L": cannot start the sync thread");
    }
  }
  return err;
}

ErrInfo SyncManager::Stop() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  // The exchange lets a single caller do the shutdown; a repeated Stop returns at once.
  if (!started_.exchange(false)) return err;
  SetEvent(stopEvent_.get());
  if (thread_.joinable()) thread_.join();
  notes_.reset();  // writes what the thread left
  return err;
}

bool SyncManager::IsStarted() { return started_.load(); }

// Before the first Start a manual step returns true without ticking; after Stop it returns false,
// because the event is still set.
bool SyncManager::ManualSyncTact() {
  if (syncType_ != kSyncManual) return true;
  return ProcessStep();
}

void SyncManager::Process() {
  unsigned int rate, step;
  {
    Guard out(outMutex_, kLockReportMs, L"");
    rate = rate_;
    step = step_;
  }
  Log(wstring_format(L"%ls: Sync thread started; Sync freq = %u/%u; service thread ID=%ls",
                     name_.c_str(), step, rate, std::to_wstring(os::MyThread::GetCurId()).c_str()),
      1);
  // A refusal does not end the thread; the loop below runs on at the priority it has.
  if (int const refused = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0)) {
    ErrInfo err("Process", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(refused), "Can not set realtime priority");
  }
  {
    os::ThreadNotesScope notes(*notes_);
    do {
      SleepMicrosec(SleepBeforeNextTick());
    } while (ProcessStep());
  }
  Log(name_ + L": Sync thread ended", 1);
}

std::uint64_t SyncManager::SleepBeforeNextTick() {
  Guard out(outMutex_, kLockReportMs, L"");
  // Only a free-running clock on the monotonic clock at speed 1 knows when
  // its next tick is due in clock ticks; the others poll.
  if (sourceKind_ == 1 || correctionNum_ != 0 || speed_.load() != 1.0 || origin_ == -1 ||
      tickMark_ == -1 || rate_ == 0)
    return kPollMicroseconds;
  // Due once the reading in clock units reaches origin + next mark.
  std::int64_t const dueUnits = origin_ + tickMark_ + static_cast<std::int64_t>(step_);
  std::int64_t const freq = static_cast<std::int64_t>(hrt::GetClockFreq());
  // The extra tick keeps rounding from waking the thread just short of the mark. With a 1 GHz
  // clock, rate 48000 and 480 due units this gives 10,000,001.
  std::int64_t const due = MulDiv64(dueUnits, freq, static_cast<std::int64_t>(rate_)) + 1;
  std::int64_t const now = static_cast<std::int64_t>(hrt::GetClock());
  if (due <= now) return 0;
  std::int64_t const ticksPerMicrosecond = std::max<std::int64_t>(1, freq / 1000000);
  // Rounded up to whole microseconds: 1500 ticks left at 1000 per microsecond give 2, not 1.
  auto const wait =
      static_cast<std::uint64_t>((due - now + ticksPerMicrosecond - 1) / ticksPerMicrosecond);
  return std::min(wait, kPollMicroseconds);
}

// Loops until no tick is due, so a clock three steps behind ticks three times in one call. The
// lock is retaken on each pass, letting other threads in between, and a stop cuts the catch-up
// short.
bool SyncManager::ProcessStep() {
  for (;;) {
    if (WaitForSingleObject(stopEvent_.get(), 0) != kWaitTimeout) return false;
    if (!started_.load()) return true;
    Guard out(outMutex_, kLockReportMs, L"");
    if (!StepOnce()) return true;
  }
}

bool SyncManager::StepOnce() {
  // FollowInput rebases origin and mark, so both must already be set.
  if (origin_ != -1 && tickMark_ != -1) {
    Guard in(inMutex_, kLockReportMs, L"");
    FollowInput();
  }
  std::int64_t const position = Position();
  std::int64_t offset = 0;
  if (origin_ == -1)
    origin_ = position;
  else
    offset = position - origin_;
  // With a ratio of 48048/48000, a local advance of 48000 units counts as 48048.
  if (correctionNum_ != 0) offset = MulDiv64(offset, correctionNum_, correctionDen_);

  if (tickMark_ == -1) {
    tickMark_ = offset;
    Tick();
    return true;
  }
  std::int64_t const step = static_cast<std::int64_t>(step_);
  std::int64_t const next = tickMark_ + step;
  if (offset < next) return false;
  // With step 480 the limit is 9600 units: for a next mark of 1440, offset 11040 is still caught
  // up and 11041 restarts.
  if (offset - next > kMaxStepsBehind * step) {
    {
      Guard in(inMutex_, kLockReportMs, L"");
      ClearInInfo();
    }
    mediaTime_ = 0;
    correctionNum_ = correctionDen_ = 0;
    tickMark_ = origin_ = -1;
    Note(0, L": Sync FAIL. Internal sync timeout.");
    Tick();
    return true;
  }
  // The mark moves by one step, not to the offset, so lateness does not add up: at offset 1500 it
  // becomes 1440 and the next tick is still due at 1920.
  tickMark_ = next;
  Tick();
  return true;
}

// Runs with outMutex_ held, so GetSyncFreq and other methods taking that lock wait until all
// targets have returned.
void SyncManager::Tick() {
  if (statistics_) {
    std::int64_t const now = static_cast<std::int64_t>(hrt::GetClock());
    waitStatistic_.End(now);
    fanOutStatistic_.Begin(now);
  }
  for (ISyncTarget* target : targets_) {
    try {
      target->OnSync(this, mediaTime_, static_cast<int>(rate_));
    } catch (...) {
      Log(name_ + L": exception in a sync target: " + Core::internal::CurrentExceptionText(), 0);
    }
  }
  // Advanced after the calls, so with step 480 the targets see 0, 480, 960.
  mediaTime_ += step_;
  if (statistics_) {
    std::int64_t const now = static_cast<std::int64_t>(hrt::GetClock());
    fanOutStatistic_.End(now);
    if (minute_.CheckMinue()) {
      os::WriteNote(log_.get(), os::StatisticsNote(waitStatistic_.GetStatData(true)));
      os::WriteNote(log_.get(), os::StatisticsNote(fanOutStatistic_.GetStatData(true)));
    }
    waitStatistic_.Begin(now);
  }
}

// The frequency is returned unscaled, so at speed 2.0 the position advances twice as fast. Speed
// 1.0 skips the conversion to double, which would lose precision above 2^53.
std::int64_t SyncManager::HRT_GetWithSpeed(unsigned int& freq) {
  std::int64_t ticks;
  if (sourceKind_ == 1 && time_) {
    ticks = time_->GetTime();
    freq = time_->GetFreq();
  } else {
    ticks = static_cast<std::int64_t>(hrt::GetClock());
    freq = static_cast<unsigned int>(hrt::GetClockFreq());
  }
  double const speed = speed_.load();
  if (speed != 1.0) ticks = ToTicks(static_cast<double>(ticks) * speed);
  return ticks;
}

// Two seconds on a 1 GHz clock at rate 48000 give 96000. The caller must hold either lock, since
// rate_ and the time source are read.
std::int64_t SyncManager::Position() {
  unsigned int freq = 0;
  std::int64_t const ticks = HRT_GetWithSpeed(freq);
  return MulDiv6432(ticks, rate_, freq);
}

void SyncManager::OnSync(ISyncSource*, long long time, int freq) {
  Guard in(inMutex_, kLockReportMs, L"");
  if (freq <= 0 || time <= 0) {
    ClearInInfo();
    return;
  }
  std::int64_t const local = Position();
  // Converted to this clock's units so that it compares directly with local: time 16000 at 8000
  // becomes 96000 at rate 48000.
  std::int64_t const external =
      MulDiv6432(static_cast<std::int64_t>(time), rate_, static_cast<std::uint32_t>(freq));
  if (inRate_ == 0) {
    inRate_ = freq;
    inFirstExternal_ = external;
    inFirstLocal_ = local;
  } else if (local - inLastLocal_ > 2 * static_cast<std::int64_t>(rate_)) {
    ClearInInfo();  // the source went quiet for two seconds: start over
    return;
  }
  ++inCount_;
  inLastExternal_ = external;
  inLastLocal_ = local;
}

// Both results stay 0 until the record is long enough to give a usable ratio, which FollowInput
// takes as no lock.
void SyncManager::GetInSyncInfo(std::int64_t& external, std::int64_t& local) {
  external = local = 0;
  if (inRate_ == 0 || inCount_ < 5) return;
  // With source and clock both at 48000, this asks for 9600 units, a fifth of a second.
  if (inLastExternal_ - inFirstExternal_ < inRate_ / 5) return;
  external = inLastExternal_ - inFirstExternal_;
  local = inLastLocal_ - inFirstLocal_;
}

// The caller holds both locks, as this reads the input record and changes the output state.
void SyncManager::FollowInput() {
  std::int64_t external = 0, local = 0;
  GetInSyncInfo(external, local);
  bool const on = external >= 1 && local >= 1;
  bool const wasOn = correctionNum_ != 0;
  if (on && !wasOn) {
    // Makes the last tick the new origin, so the ratio applies only from there. Origin 1000 and
    // mark 960 become 1960 and 0; position 2000 is 40 units past the tick either way.
    origin_ += tickMark_;
    tickMark_ = 0;
    Note(0, L": Sync LOCK");
  } else if (!on && wasOn) {
    // The mark is in corrected units and is converted back by the inverse ratio, 48048 to 48000
    // for 48048/48000. This must come before the ratio is zeroed.
    origin_ += MulDiv64(tickMark_, correctionDen_, correctionNum_);
    tickMark_ = 0;
    correctionNum_ = correctionDen_ = 0;
    Note(0, L": Sync FAIL");
  }
  if (on) {
    // Renewed on every pass over the whole span since the first report, so jitter in one report
    // weighs less as the span grows.
    correctionNum_ = external;
    correctionDen_ = local;
  }
}

// The caller holds inMutex_. A zero inRate_ marks the record as empty, and the next valid report
// becomes its baseline.
void SyncManager::ClearInInfo() {
  inRate_ = 0;
  inCount_ = 0;
  inFirstExternal_ = inLastExternal_ = inFirstLocal_ = inLastLocal_ = 0;
}

// The caller holds outMutex_. With both marks at -1 the next step takes a new origin and ticks at
// once.
void SyncManager::ClearOutInfo() {
  correctionNum_ = correctionDen_ = 0;
  tickMark_ = -1;
  origin_ = -1;
}

void SyncManager::Log(std::wstring&& text, int level) const {
  if (log_) log_->LogRecord(std::move(text), level);
}

void SyncManager::Note(int level, std::wstring_view text) const {
  os::WriteNote(log_.get(), level, name_, text);
}

}  // namespace Network
