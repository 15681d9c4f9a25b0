#pragma once
// One-shot timers served by one process-wide timer thread. A component
// derives from cmn::SimpleTimer (or uses cmn::SimpleTimerCb with a stored
// function), arms it with StartTimer(ms) and receives Expired() on the
// timer thread once the time has passed; a periodic timer re-arms itself
// from Expired(). Timers due at the same instant expire in the order they
// were armed. The thread waits at least 10 ms and at most 1000 ms between
// looks at its list, so a timer due sooner than 10 ms after the previous
// look fires up to about 10 ms late; it never fires early.
//
//   cmn::SimpleTimerCb tick([&] { Tick(); tick.StartTimer(1000); });
//   tick.StartTimer(1000);
//   ...
//   tick.SyncDestroy();   // no Expired() runs after this returns
//
// The thread is started by the first StartTimer of the process. A derived
// timer must call SyncDestroy() in its own destructor, before its members
// go: the base destructor comes too late to hold off a running Expired().
//
// Thread contract: StartTimer, CancelTimer, TimerState: any thread, also
// from inside Expired(). SyncDestroy: any thread but the timer's own
// Expired(). Expired(): the timer thread, without the manager's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <thread>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

namespace cmn {

class SimpleTimerManager;
extern SimpleTimerManager TimerManager;

class SimpleTimer {
 public:
  enum State : std::uint8_t { Destroyed = 0, Idle = 1, Armed = 2, Running = 3 };

  // Served by the process-wide manager unless another one is given (tests).
  explicit SimpleTimer(SimpleTimerManager& manager = TimerManager);
  // As SyncDestroy.
  virtual ~SimpleTimer();
  SimpleTimer(SimpleTimer const&) = delete;
  SimpleTimer& operator=(SimpleTimer const&) = delete;

  // Arms (or re-arms) the timer to expire ms from now; false once destroyed.
  bool StartTimer(unsigned int ms);
  // True when an armed timer was taken out of service (it is idle again);
  // false otherwise, also while its Expired() runs.
  bool CancelTimer();
  // Takes the timer out of service for good and returns once no Expired()
  // of it runs.
  void SyncDestroy();
  // Running while Expired() runs, otherwise the state.
  std::uint8_t TimerState() const;

  virtual void Expired() = 0;

 private:
  friend class SimpleTimerManager;

  SimpleTimerManager& manager_;
  // Guarded by the manager's mutex.
  std::int64_t deadline_ = 0;
  std::uint8_t state_ = Idle;
  std::atomic<bool> running_{false};
};

// A timer that calls a stored function.
class SimpleTimerCb : public SimpleTimer {
 public:
  explicit SimpleTimerCb(std::function<void()> callback = {},
                         SimpleTimerManager& manager = TimerManager)
      : SimpleTimer(manager), callback_(std::move(callback)) {}
  ~SimpleTimerCb() override;

  // Replaces the function; for set-up while the timer is not armed.
  void SetCallback(std::function<void()> callback) { callback_ = std::move(callback); }
  void Expired() override;

 private:
  std::function<void()> callback_;
};

class SimpleTimerManager {
 public:
  // Monotonic clock ticks; tests give a clock of their own.
  using Clock = std::function<std::int64_t()>;

  explicit SimpleTimerManager(Clock clock = {});
  // Ends and joins the thread; timers are not touched.
  ~SimpleTimerManager();
  SimpleTimerManager(SimpleTimerManager const&) = delete;
  SimpleTimerManager& operator=(SimpleTimerManager const&) = delete;

  // Arms the timer with the deadline stored in it.
  bool StartTimer(SimpleTimer& timer) EXCLUDES(mutex_);
  bool CancelTimer(SimpleTimer& timer) EXCLUDES(mutex_);
  // One attempt of SyncDestroy that does not wait: a timer whose Expired()
  // runs is left alone.
  void CheckDestroyTimer(SimpleTimer& timer) EXCLUDES(mutex_);

 private:
  friend class SimpleTimer;

  std::int64_t Now() const;
  bool Arm(SimpleTimer& timer, std::int64_t deadline) EXCLUDES(mutex_);
  // True once the timer is destroyed.
  bool TryDestroy(SimpleTimer& timer) EXCLUDES(mutex_);
  std::uint8_t StateOf(SimpleTimer const& timer) EXCLUDES(mutex_);
  bool _RemoveTimer(SimpleTimer& timer) REQUIRES(mutex_);
  void _TimerThreadBody() EXCLUDES(mutex_);
  // Milliseconds until the first deadline, within [minWaitMs, maxWaitMs];
  // 0 when it has passed.
  std::uint32_t WaitMs(std::int64_t now) const REQUIRES(mutex_);
  void RunBatch() EXCLUDES(mutex_);

  Clock const clock_;
  std::uint32_t const minWaitMs_ = 10;
  std::uint32_t const maxWaitMs_ = 1000;
  os::Mutex mutex_;
  std::condition_variable wakeup_;
  std::list<SimpleTimer*> timers_ GUARDED_BY(mutex_);  // by deadline, then arming order
  // The timers taken for one pass; an entry destroyed before its turn is
  // set to null.
  std::vector<SimpleTimer*> batch_ GUARDED_BY(mutex_);
  std::thread thread_;
  // Counts the arming of a new first timer, which cuts the thread's wait.
  std::uint64_t firstChanged_ GUARDED_BY(mutex_) = 0;
  bool threadStarted_ GUARDED_BY(mutex_) = false;
  bool stopRequested_ GUARDED_BY(mutex_) = false;
};

}  // namespace cmn
