// The counting forms of the thread library's lock calls: each first tries
// the lock; only when another thread holds it is a wait counted (on the
// calling thread) before the call goes on to the function of that name
// behind this program's own definitions (the sanitizer's interceptor, then
// the C library), which waits as before.

#include "support/lock_wait_counter.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kKept = 8;

thread_local test_support::ThreadLockWaits tWaits;
// Where the last waits were asked for: plain ones [0], inheriting ones [1].
thread_local void* tWhere[2][kKept] = {};
thread_local int tNext[2] = {};

#if NODE_STATIC_LINK
}  // namespace
// A statically linked program has nothing behind these definitions: the C
// library's own lock calls are reached by their inner names, of which the
// public ones are weak aliases that the definitions below replace.
extern "C" {
int ___pthread_mutex_lock(pthread_mutex_t*);
int ___pthread_mutex_trylock(pthread_mutex_t*);
int ___pthread_mutex_timedlock(pthread_mutex_t*, timespec const*);
int ___pthread_rwlock_rdlock(pthread_rwlock_t*);
int ___pthread_rwlock_tryrdlock(pthread_rwlock_t*);
int ___pthread_rwlock_wrlock(pthread_rwlock_t*);
int ___pthread_rwlock_trywrlock(pthread_rwlock_t*);
int __new_sem_wait(sem_t*);
int __new_sem_trywait(sem_t*);
}
namespace {

template <class Function>
Function Inner(char const* name) {
  struct Entry {
    char const* name;
    void* function;
  };
  static Entry const entries[] = {
      {"pthread_mutex_lock", reinterpret_cast<void*>(&___pthread_mutex_lock)},
      {"pthread_mutex_trylock", reinterpret_cast<void*>(&___pthread_mutex_trylock)},
      {"pthread_mutex_timedlock", reinterpret_cast<void*>(&___pthread_mutex_timedlock)},
      {"pthread_rwlock_rdlock", reinterpret_cast<void*>(&___pthread_rwlock_rdlock)},
      {"pthread_rwlock_tryrdlock", reinterpret_cast<void*>(&___pthread_rwlock_tryrdlock)},
      {"pthread_rwlock_wrlock", reinterpret_cast<void*>(&___pthread_rwlock_wrlock)},
      {"pthread_rwlock_trywrlock", reinterpret_cast<void*>(&___pthread_rwlock_trywrlock)},
      {"sem_wait", reinterpret_cast<void*>(&__new_sem_wait)},
      {"sem_trywait", reinterpret_cast<void*>(&__new_sem_trywait)},
  };
  for (Entry const& entry : entries)
    if (std::strcmp(entry.name, name) == 0) return reinterpret_cast<Function>(entry.function);
  return nullptr;
}
#endif

template <class Function>
Function Next(char const* name) {
#if NODE_STATIC_LINK
  auto const next = Inner<Function>(name);
#else
  auto const next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
#endif
  if (next == nullptr) {
    std::fprintf(stderr, "lock_wait_counter: no %s behind the counting one\n", name);
    std::abort();
  }
  return next;
}

// The thread library marks a priority-inheriting mutex in its kind (the
// protocol bit of PTHREAD_MUTEX_PRIO_INHERIT_NP); no call reads it back.
bool Inherits(pthread_mutex_t const* mutex) { return (mutex->__data.__kind & 32) != 0; }

void NoteWait(bool inheriting, void* where) {
  ++(inheriting ? tWaits.inheriting : tWaits.plain);
  int const kind = inheriting ? 1 : 0;
  tWhere[kind][tNext[kind]] = where;
  tNext[kind] = (tNext[kind] + 1) % kKept;
}

// The watch: the watched thread alone adds locks, in order, publishing each
// one before the count that shows it; the other threads read and mark them.
constexpr int kWatchedLocks = 64;
struct WatchedLock {
  std::atomic<void const*> lock{nullptr};
  std::atomic<bool> shared{false};
  void* where = nullptr;  // written before `lock` is published
};
WatchedLock gWatched[kWatchedLocks];
std::atomic<int> gWatchedCount{0};
std::atomic<bool> gWatching{false};
std::atomic<std::uint64_t> gUnwatched{0};  // locks past the table's room
thread_local bool tWatched = false;

void AddWatched(void const* lock, void* where) {
  int const count = gWatchedCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i)
    if (gWatched[i].lock.load(std::memory_order_relaxed) == lock) return;
  if (count == kWatchedLocks) {
    gUnwatched.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  gWatched[count].where = where;
  gWatched[count].lock.store(lock, std::memory_order_release);
  gWatchedCount.store(count + 1, std::memory_order_release);
}

void MarkShared(void const* lock) {
  int const count = gWatchedCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (gWatched[i].lock.load(std::memory_order_acquire) == lock)
      gWatched[i].shared.store(true, std::memory_order_relaxed);
}

// A plain lock the calling thread now holds.
void NoteTaken(void const* lock, void* where) {
  if (!gWatching.load(std::memory_order_acquire)) return;
  if (tWatched)
    AddWatched(lock, where);
  else
    MarkShared(lock);
}

// A lock call: tried first, and only a lock another thread holds counts a
// wait before the call that waits; a plain lock taken is told to the watch.
template <class Try, class Wait>
int Counted(void const* lock, bool inheriting, void* where, Try const& tryLock, Wait const& wait) {
  int result = tryLock();
  if (result == EBUSY) {
    NoteWait(inheriting, where);
    result = wait();
  }
  if (result == 0 && !inheriting) NoteTaken(lock, where);
  return result;
}

std::string Located(void* where) {
  Dl_info info{};
  char line[512];
  if (dladdr(where, &info) != 0 && info.dli_fname != nullptr)
    std::snprintf(
        line, sizeof line, "%s+%#zx", info.dli_fname,
        static_cast<std::size_t>(static_cast<char*>(where) - static_cast<char*>(info.dli_fbase)));
  else
    std::snprintf(line, sizeof line, "%p", where);
  return line;
}

}  // namespace

namespace test_support {

ThreadLockWaits ThreadLockWaitCounts() { return tWaits; }

std::string LastThreadLockWaits(bool inheriting) {
  int const kind = inheriting ? 1 : 0;
  std::string text;
  for (int i = 1; i <= kKept; ++i) {
    void* const where = tWhere[kind][(tNext[kind] - i + kKept) % kKept];
    if (where == nullptr) break;
    text += (text.empty() ? "" : ", ") + Located(where);
  }
  return text;
}

std::string LockWaitCounter::Describe() const {
  std::string text = std::to_string(Count()) + " waits on plain locks, " +
                     std::to_string(InheritingCount()) + " on priority-inheriting ones";
  if (Count() != 0) text += "; the last plain ones asked for at " + LastThreadLockWaits(false);
  if (InheritingCount() != 0)
    text += "; the last inheriting ones at " + LastThreadLockWaits(true);
  return text;
}

SharedPlainLockWatch::SharedPlainLockWatch() {
  if (gWatching.load()) {
    std::fprintf(stderr, "lock_wait_counter: a second watch of shared plain locks\n");
    std::abort();
  }
  for (WatchedLock& watched : gWatched) {
    watched.lock.store(nullptr);
    watched.shared.store(false);
  }
  gWatchedCount.store(0);
  gUnwatched.store(0);
  tWatched = true;
  gWatching.store(true);
}

SharedPlainLockWatch::~SharedPlainLockWatch() {
  gWatching.store(false);
  tWatched = false;
}

void SharedPlainLockWatch::Close() { tWatched = false; }

std::uint64_t SharedPlainLockWatch::Count() const {
  std::uint64_t shared = 0;
  int const count = gWatchedCount.load();
  for (int i = 0; i < count; ++i) shared += gWatched[i].shared.load() ? 1 : 0;
  return shared;
}

std::string SharedPlainLockWatch::Describe() const {
  std::string text = std::to_string(Count()) + " plain locks shared with other threads";
  std::string places;
  int const count = gWatchedCount.load();
  for (int i = 0; i < count; ++i)
    if (gWatched[i].shared.load())
      places += (places.empty() ? "" : ", ") + Located(gWatched[i].where);
  if (!places.empty()) text += ", first taken at " + places;
  if (std::uint64_t const unwatched = gUnwatched.load(); unwatched != 0)
    text += "; " + std::to_string(unwatched) + " taken past the " + std::to_string(kWatchedLocks) +
            " watched";
  return text;
}

}  // namespace test_support

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto const tryLock = Next<decltype(&pthread_mutex_trylock)>("pthread_mutex_trylock");
  static auto const lock = Next<decltype(&pthread_mutex_lock)>("pthread_mutex_lock");
  return Counted(
      mutex, Inherits(mutex), __builtin_return_address(0), [&] { return tryLock(mutex); },
      [&] { return lock(mutex); });
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, timespec const* until) {
  static auto const tryLock = Next<decltype(&pthread_mutex_trylock)>("pthread_mutex_trylock");
  static auto const lock = Next<decltype(&pthread_mutex_timedlock)>("pthread_mutex_timedlock");
  return Counted(
      mutex, Inherits(mutex), __builtin_return_address(0), [&] { return tryLock(mutex); },
      [&] { return lock(mutex, until); });
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static auto const tryLock = Next<decltype(&pthread_rwlock_tryrdlock)>("pthread_rwlock_tryrdlock");
  static auto const wait = Next<decltype(&pthread_rwlock_rdlock)>("pthread_rwlock_rdlock");
  return Counted(
      lock, false, __builtin_return_address(0), [&] { return tryLock(lock); },
      [&] { return wait(lock); });
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static auto const tryLock = Next<decltype(&pthread_rwlock_trywrlock)>("pthread_rwlock_trywrlock");
  static auto const wait = Next<decltype(&pthread_rwlock_wrlock)>("pthread_rwlock_wrlock");
  return Counted(
      lock, false, __builtin_return_address(0), [&] { return tryLock(lock); },
      [&] { return wait(lock); });
}

int sem_wait(sem_t* semaphore) {
  static auto const tryWait = Next<decltype(&sem_trywait)>("sem_trywait");
  static auto const wait = Next<decltype(&sem_wait)>("sem_wait");
  void* const where = __builtin_return_address(0);
  if (tryWait(semaphore) == 0) {
    NoteTaken(semaphore, where);
    return 0;
  }
  if (errno == EAGAIN) NoteWait(false, where);
  int const result = wait(semaphore);
  if (result == 0) NoteTaken(semaphore, where);
  return result;
}

}  // extern "C"
