#pragma once
// Joinable threads with a scheduling class, the switch of the calling thread
// to realtime scheduling, a signal-proof millisecond sleep, the kernel thread
// id, aligned memory blocks and the error-code predicates of the file layer.
//
// Thread contract: a thread object belongs to its owner thread (start, stop, destroy);
// IsStopRequested also from its own thread; the static helpers any thread.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace os {

// Scheduling class: Normal is the default time-sharing policy, RoundRobin
// and Fifo the two realtime policies. Any other value counts as Normal.
enum class DispatchClass : int { Normal = 0, RoundRobin = 1, Fifo = 2 };

// Relative thread priority; stored but without effect on this platform.
enum class ThreadPriority : int {
  Idle = 0,
  Lowest = 1,
  BelowNormal = 2,
  Normal = 3,
  AboveNormal = 4,
  Highest = 5,
  TimeCritical = 6,
};

// A thread object a class derives from and fills with ThreadBody. Start and
// stop wait by polling in steps of the caller's milliseconds; stopping is
// cooperative (the body polls IsStopRequested or a signal of its own). The
// destructor stops and joins, so a derived class whose body touches its own
// members must call StopThread in its own destructor.
class MyThread {
 public:
  MyThread() = default;
  MyThread(MyThread const&) = delete;
  MyThread& operator=(MyThread const&) = delete;
  virtual ~MyThread();

  void SetPriority(ThreadPriority priority) { priority_ = priority; }
  ThreadPriority GetPriority() const { return priority_; }
  // The class the thread is created with at the next start. A realtime class
  // the system refuses (no privilege) leaves the thread on the default policy.
  void SetDispatch(DispatchClass dispatchClass) { dispatchClass_ = dispatchClass; }
  DispatchClass GetDispatch() const { return dispatchClass_; }
  // Every later StartThread returns false.
  void SetStartRejectMode() { startRejected_.store(true); }

  // Starts the body on a new thread. While a previous run is starting,
  // running or stopping: a step of 0 returns true at once without starting
  // anything, any other step waits for it in steps of stepMs milliseconds.
  // False when start is rejected or the thread cannot be created.
  bool StartThread(std::uint32_t stepMs);
  // Asks the body to stop, waits for it in steps of stepMs (0 polls without
  // sleeping) and joins it.
  void StopThread(std::uint32_t stepMs);

  bool IsStarting() const { return starting_.load(); }
  bool IsRunning() const { return running_.load(); }
  bool IsStopRequested() const { return stopRequested_.load(); }
  bool IsStartRejected() const { return startRejected_.load(); }
  // Results of the last finished body, readable until the next start.
  int GetExitCode() const { return exitCode_.load(); }
  bool IsExceptionEscaped() const { return exceptionEscaped_.load(); }
  std::string GetExceptionText() const;

  // Sleeps ms milliseconds, resuming after signal interruptions; false only
  // when the sleep fails for another reason.
  static bool Sleep(std::uint32_t ms);
  // Kernel thread id of the calling thread, as log records show it.
  static std::uint32_t GetCurId();
  // Switches the calling thread to the class at the class maximum plus
  // offset (capped to the class range); 0 on success. On refusal the thread
  // stays on its policy at the default policy's maximum priority and the
  // system error code is returned; nothing is logged.
  static int MakeCurrentThreadRealtime(DispatchClass dispatchClass, int offset);
  static int MakeCurrentProcessRealtime(DispatchClass dispatchClass);
  // The priority MakeCurrentThreadRealtime asks for.
  static int RealtimePriority(int policy, int offset);

 protected:
  virtual int ThreadBody() = 0;

  bool _DoStartThread();
  void _DoCloseHandle();
  void _DoSetThreadPriority() {}
  static int _NativePriority(ThreadPriority) { return 0; }
  static int _NativeClass(DispatchClass dispatchClass);

 private:
  static void* _Entry(void* self);
  void _RunBody();
  bool _Busy() const;
  void _WaitIdle(std::uint32_t stepMs) const;
  int _CreateThread(bool explicitSchedule);

  pthread_t handle_{};
  bool hasHandle_ = false;
  ThreadPriority priority_ = ThreadPriority::Normal;
  DispatchClass dispatchClass_ = DispatchClass::Normal;
  bool detached_ = false;
  std::atomic<bool> starting_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> startRejected_{false};
  std::atomic<bool> exceptionEscaped_{false};
  std::atomic<int> exitCode_{0};
  std::string exceptionText_;  // written by the body's thread before running_ clears
};

// A thread object that runs a stored function.
class MyThreadCb : public MyThread {
 public:
  explicit MyThreadCb(std::function<int()> body) : body_(std::move(body)) {}
  ~MyThreadCb() override;

 protected:
  int ThreadBody() override;

 private:
  std::function<int()> body_;
};

// Aligned memory blocks (posix_memalign). The alignment must be a power of
// two and a multiple of the pointer size; null for size 0 or on failure.
void* aligned_malloc(std::uint32_t size, std::uint32_t alignment);
void aligned_free(void* block);

}  // namespace os
