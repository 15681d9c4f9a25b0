#pragma once
// Named mutexes whose guard reports slow locks: a LockGuard notes when the
// lock was requested, obtained and released, and writes one "LOCK: " record
// after the unlock when the whole took at least its threshold. On a thread
// with realtime notes (os::ThreadNotesScope, the DMA thread) the report is
// a note that the notes' writer formats and writes: the realtime thread
// copies the mutex's name and formats and allocates nothing. A guard's
// label, method and file are texts that live as long as the program.
//
// Thread contract: any thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/time/hrt.h"

// A mutex (plain or recursive) with a name for the reports. The name is not
// copied: it must outlive the mutex.
template <class M>
class DebugMutex : public M {
 public:
  explicit DebugMutex(wchar_t const* name) : name_(name ? name : L"") {}
  wchar_t const* Name() const { return name_; }

 private:
  wchar_t const* name_;
};

struct DbgLockGuardImpl {
  // Process-wide switch of the reports.
  static std::atomic<bool> LoggingIsOn;
  static bool IsLoggingOn() { return LoggingIsOn.load(std::memory_order_relaxed); }

  // The clock readings of one guard; writes the record when it is due.
  struct Times {
    std::uint64_t requested = 0;
    std::uint64_t acquired = 0;
    std::uint64_t beforeRelease = 0;
    std::uint64_t afterRelease = 0;
  };
  static void Report(wchar_t const* mutexName, wchar_t const* label, Times const& times,
                     std::uint32_t thresholdMs, char const* method, char const* file, int line);
};

template <class Mutex>
class LockGuard {
 public:
  LockGuard(Mutex& mutex, std::uint32_t thresholdMs, wchar_t const* label,
            char const* method = nullptr, char const* file = nullptr, int line = 0)
      : mutex_(mutex),
        thresholdMs_(thresholdMs),
        label_(label),
        method_(method),
        file_(file),
        line_(line) {
    times_.requested = hrt::GetClock();
    mutex_.lock();
    times_.acquired = hrt::GetClock();
  }
  // Over a mutex the caller has just taken (a try-lock that succeeded).
  LockGuard(Mutex& mutex, std::adopt_lock_t, std::uint32_t thresholdMs, wchar_t const* label)
      : mutex_(mutex), thresholdMs_(thresholdMs), label_(label), method_(nullptr), file_(nullptr),
        line_(0) {
    times_.requested = times_.acquired = hrt::GetClock();
  }
  ~LockGuard() {
    times_.beforeRelease = hrt::GetClock();
    mutex_.unlock();
    times_.afterRelease = hrt::GetClock();
    // After the unlock: logging never happens while the mutex is held.
    DbgLockGuardImpl::Report(mutex_.Name(), label_, times_, thresholdMs_, method_, file_, line_);
  }
  LockGuard(LockGuard const&) = delete;
  LockGuard& operator=(LockGuard const&) = delete;

 private:
  Mutex& mutex_;
  DbgLockGuardImpl::Times times_;
  std::uint32_t thresholdMs_;
  wchar_t const* label_;
  char const* method_;
  char const* file_;
  int line_;
};

// A scope timer: writes "DURATION: <ms> ms : <label>" at level 0 when the
// scope took 5 ms or more.
class DbgDuration {
 public:
  explicit DbgDuration(wchar_t const* label) : start_(hrt::GetClock()), label_(label) {}
  ~DbgDuration() { Report(hrt::GetClock() - start_, thresholdMs_, label_); }
  DbgDuration(DbgDuration const&) = delete;
  DbgDuration& operator=(DbgDuration const&) = delete;

  // Writes the record when elapsed reached the threshold.
  static void Report(std::uint64_t elapsedTicks, std::uint32_t thresholdMs, wchar_t const* label);

 private:
  std::uint64_t start_;
  std::uint32_t thresholdMs_ = 5;
  wchar_t const* label_;
};
