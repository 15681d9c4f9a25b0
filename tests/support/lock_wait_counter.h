#pragma once
// Counts the times the calling thread had to wait for a lock: a mutex, a
// read-write lock or a semaphore that another thread held when this one
// asked for it (the thread library's lock calls, which every std::mutex,
// os::Mutex and DebugMutex reach). The allocation and file-call counters'
// twin, so that a test can show that a realtime routine waits on no lock:
//
//   test_support::LockWaitCounter waits;
//   RoutineUnderTest();
//   EXPECT_EQ(waits.Count(), 0u) << waits.Describe();
//
// A lock that lends its holder the waiter's priority (a priority-inheriting
// mutex, os::InheritPriority) is counted apart: a wait for it is bounded by
// the holder's own short hold, not by whatever else runs meanwhile.
// Uncontended locks, try-locks and condition waits are not counted.
//
// A wait shows only when the other thread happens to hold the lock at that
// moment. SharedPlainLockWatch shows the plain locks that could make one: those
// the watched thread takes that other threads take too while it watches.
//
// The counting functions live in the node_lock_wait_counter object library:
// a test program that uses this header links it, and the thread library's
// lock functions are then reached through the counting ones.
//
// Thread contract: owner thread (each thread counts its own waits).

#include <cstdint>
#include <string>

namespace test_support {

struct ThreadLockWaits {
  std::uint64_t plain = 0;
  std::uint64_t inheriting = 0;
};

// The calling thread's waits since it started.
ThreadLockWaits ThreadLockWaitCounts();
// Where the calling thread's last waits on plain (or inheriting) locks were
// asked for: the return addresses into the callers, newest first, as
// "module+offset".
std::string LastThreadLockWaits(bool inheriting);

class LockWaitCounter {
 public:
  LockWaitCounter() : start_(ThreadLockWaitCounts()) {}
  // Waits on plain locks since the counter was made.
  std::uint64_t Count() const { return ThreadLockWaitCounts().plain - start_.plain; }
  // Waits on priority-inheriting locks since the counter was made.
  std::uint64_t InheritingCount() const {
    return ThreadLockWaitCounts().inheriting - start_.inheriting;
  }
  // The counts and where the last waits were asked for (addr2line -e
  // <module> <offset> names the code).
  std::string Describe() const;

 private:
  ThreadLockWaits start_;
};

// Watches the plain locks the calling thread takes (with a call that would
// have waited: a lock, not a try-lock) and marks each one another thread
// takes after it while the watch lasts. Such a lock is a wait for the
// watched thread whenever the other one holds it at that moment, which a
// run meets only by chance; the watch does not depend on that moment. A
// lock only the watched thread takes never makes it wait. One watch at a
// time in a process; the watched thread alone reads it.
//
//   test_support::SharedPlainLockWatch shared;
//   RoutineUnderTest();  // other threads busy meanwhile
//   shared.Close();
//   WaitForTheOtherThreadsToTakeTheirLocksOnceMore();
//   EXPECT_EQ(shared.Count(), 0u) << shared.Describe();
class SharedPlainLockWatch {
 public:
  SharedPlainLockWatch();
  ~SharedPlainLockWatch();
  SharedPlainLockWatch(SharedPlainLockWatch const&) = delete;
  SharedPlainLockWatch& operator=(SharedPlainLockWatch const&) = delete;

  // Watches no more of the watched thread's locks; other threads still mark
  // those it took. For a reading after the code under watch, once the
  // other threads have had their turn.
  void Close();
  // The plain locks the watched thread took that another thread took too.
  std::uint64_t Count() const;
  // Their number and where the watched thread first took each one, as
  // "module+offset".
  std::string Describe() const;
};

}  // namespace test_support
