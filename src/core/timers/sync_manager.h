#pragma once
// The media clock: a thread of its own (or the caller of ManualSyncTact)
// calls OnSync on its targets at a rational rate, rate / step ticks per
// second, counting media time in clock units. Every tick is derived from a
// clock reading, not from the 250 us polling sleep, so the long-term rate
// holds; ticks missed during a stall of up to 20 steps are delivered back
// to back, a longer stall restarts the clock at media time 0 with one log
// record. A speed factor scales the clock; as a target of another source
// the clock follows that source's rate. A free-running clock on the
// monotonic clock sleeps until its next tick is due (at most one poll), so
// a tick comes on time rather than up to a poll late. Made by
// Network::RtpFactory::CreateSyncManager (intercom/rtp/rtp_factory.h).
//
// The clock's own thread runs at realtime priority and formats no record:
// what it has to log (its minute statistics, a lock, a restart, a slow
// lock) goes through realtime notes that the clock starts with its thread,
// and their writer makes the records (os::RealtimeNotes). Its input and
// output locks lend their priority to their holder (os::InheritPriority),
// as do the locks of the event queue it posts the timer's ticks into.
//
// Thread contract: as ISyncManager. A time object given to Init is read
// from the clock's thread and from an external source's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/core/component_info.h"
#include "base/stats/dur_statistic.h"
#include "base/stats/error_state.h"
#include "base/thread/lock_guard.h"
#include "base/thread/realtime_notes.h"
#include "base/thread/wait_event.h"
#include "core/timers/sync_source.h"

class IDebugLog;

namespace Network {

class SyncManager final : public ISyncManager {
 public:
  SyncManager(ComponentInfo const& info, bool statistics);
  ~SyncManager() override;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(SyncManagerInfo const& info) override;
  ErrInfo SetSyncFreq(int rate, int step) override;
  ErrInfo SetSyncType(SyncType type) override;
  int GetSyncFreq() override;
  ErrInfo SetSpeed(double speed) override;
  double GetSpeed() override;
  ErrInfo Start() override;
  ErrInfo Stop() override;
  bool IsStarted() override;
  bool ManualSyncTact() override;
  void OnSync(ISyncSource* source, long long time, int freq) override;

  // Delivers every tick that is due; false once the clock is stopped.
  bool ProcessStep();

 private:
  using Guard = LockGuard<DebugMutex<std::mutex>>;

  void Process();
  // The thread's next sleep: until the next tick is due, at most one poll
  // interval (so Stop is seen within it).
  std::uint64_t SleepBeforeNextTick();
  // One pass of ProcessStep with the output lock held; true when it ticked.
  bool StepOnce();
  // The chosen clock's reading scaled by the speed, and its frequency.
  std::int64_t HRT_GetWithSpeed(unsigned int& freq);
  // The reading in clock units, without origin or correction.
  std::int64_t Position();
  void GetInSyncInfo(std::int64_t& external, std::int64_t& local);
  void FollowInput();
  void Tick();
  void ClearInInfo();
  void ClearOutInfo();
  void Log(std::wstring&& text, int level) const;
  // The name and `text` as one record: a note on the clock's own thread.
  void Note(int level, std::wstring_view text) const;

  std::wstring const name_;
  std::shared_ptr<IDebugLog> log_;
  std::thread thread_;
  // The records of the clock's own thread; made with it, let go after it.
  std::unique_ptr<os::RealtimeNotes> notes_;
  std::atomic<bool> started_{false};
  Sync::UniqueEvent stopEvent_;
  std::set<ISyncTarget*> targets_;
  DebugMutex<std::mutex> inMutex_{L"SyncManager::InMutex"};
  DebugMutex<std::mutex> outMutex_{L"SyncManager::OutMutex"};
  std::atomic<double> speed_{1.0};

  // The input record, under inMutex_: what an external source reported.
  int inRate_ = 0;
  int inCount_ = 0;
  std::int64_t inFirstExternal_ = 0;
  std::int64_t inLastExternal_ = 0;
  std::int64_t inFirstLocal_ = 0;
  std::int64_t inLastLocal_ = 0;

  // Written under both locks, so either lock suffices to read them.
  unsigned int rate_ = 0;
  unsigned int step_ = 0;
  int sourceKind_ = 0;
  std::shared_ptr<ISyncTime> time_;

  // The output state, under outMutex_.
  std::int64_t correctionNum_ = 0;  // both 0: no correction
  std::int64_t correctionDen_ = 0;
  std::int64_t mediaTime_ = 0;
  std::int64_t tickMark_ = -1;  // -1: unset
  std::int64_t origin_ = -1;    // -1: unset
  MinuteDetector minute_{1};
  DurStatistic waitStatistic_;
  DurStatistic fanOutStatistic_;

  SyncType syncType_ = kSyncThread;
  bool const statistics_;
};

}  // namespace Network
