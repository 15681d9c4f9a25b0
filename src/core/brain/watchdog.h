#pragma once
// The watchdog of the event-queue thread: a thread that ends the process
// when the queue thread stops handling the new-second event. The core's
// new-second handler feeds it; once a second the watchdog checks, and when
// the last feed is more than the time-out (plus one second) old it writes
// its last words with the log's direct write and aborts. With a time-out
// of T seconds the process ends between T + 1 and T + 2 seconds after the
// last feed.
//
// Thread contract: Start, Stop and destruction: the core's owner thread.
// OnMainThreadActivity: any thread (the queue thread feeds it).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

class IDebugLog;

namespace Core {

class BaseBrain;

class WatchDog {
 public:
  WatchDog(BaseBrain& brain, unsigned int timeoutSec);
  // As Stop.
  virtual ~WatchDog();
  WatchDog(WatchDog const&) = delete;
  WatchDog& operator=(WatchDog const&) = delete;

  // Starts the thread with a fresh feed, unless it runs.
  void Start() EXCLUDES(mutex_);
  // Wakes and joins the thread, if it runs.
  void Stop() EXCLUDES(mutex_);
  // Feeds the watchdog.
  void OnMainThreadActivity();

 private:
  void Run() EXCLUDES(mutex_);
  void _OnActivityTimeout();

  os::Mutex mutex_;
  bool running_ GUARDED_BY(mutex_) = false;
  [[maybe_unused]] BaseBrain& brain_;
  std::shared_ptr<IDebugLog> log_;
  std::uint32_t const timeoutSec_;
  std::uint64_t const timeoutTicks_;
  std::atomic<std::int64_t> lastActivity_{0};  // monotonic clock ticks
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace Core
