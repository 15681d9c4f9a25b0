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

}  // namespace

namespace test_support {

ThreadLockWaits ThreadLockWaitCounts() { return tWaits; }

std::string LastThreadLockWaits(bool inheriting) {
  int const kind = inheriting ? 1 : 0;
  std::string text;
  for (int i = 1; i <= kKept; ++i) {
    void* const where = tWhere[kind][(tNext[kind] - i + kKept) % kKept];
    if (where == nullptr) break;
    Dl_info info{};
    char line[512];
    if (dladdr(where, &info) != 0 && info.dli_fname != nullptr)
      std::snprintf(line, sizeof line, "%s%s+%#zx", text.empty() ? "" : ", ", info.dli_fname,
                    static_cast<std::size_t>(static_cast<char*>(where) -
                                             static_cast<char*>(info.dli_fbase)));
    else
      std::snprintf(line, sizeof line, "%s%p", text.empty() ? "" : ", ", where);
    text += line;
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

}  // namespace test_support

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto const tryLock = Next<decltype(&pthread_mutex_trylock)>("pthread_mutex_trylock");
  static auto const lock = Next<decltype(&pthread_mutex_lock)>("pthread_mutex_lock");
  if (int const tried = tryLock(mutex); tried != EBUSY) return tried;
  NoteWait(Inherits(mutex), __builtin_return_address(0));
  return lock(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, timespec const* until) {
  static auto const tryLock = Next<decltype(&pthread_mutex_trylock)>("pthread_mutex_trylock");
  static auto const lock = Next<decltype(&pthread_mutex_timedlock)>("pthread_mutex_timedlock");
  if (int const tried = tryLock(mutex); tried != EBUSY) return tried;
  NoteWait(Inherits(mutex), __builtin_return_address(0));
  return lock(mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static auto const tryLock = Next<decltype(&pthread_rwlock_tryrdlock)>("pthread_rwlock_tryrdlock");
  static auto const wait = Next<decltype(&pthread_rwlock_rdlock)>("pthread_rwlock_rdlock");
  if (int const tried = tryLock(lock); tried != EBUSY) return tried;
  NoteWait(false, __builtin_return_address(0));
  return wait(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static auto const tryLock = Next<decltype(&pthread_rwlock_trywrlock)>("pthread_rwlock_trywrlock");
  static auto const wait = Next<decltype(&pthread_rwlock_wrlock)>("pthread_rwlock_wrlock");
  if (int const tried = tryLock(lock); tried != EBUSY) return tried;
  NoteWait(false, __builtin_return_address(0));
  return wait(lock);
}

int sem_wait(sem_t* semaphore) {
  static auto const tryWait = Next<decltype(&sem_trywait)>("sem_trywait");
  static auto const wait = Next<decltype(&sem_wait)>("sem_wait");
  if (tryWait(semaphore) == 0) return 0;
  if (errno == EAGAIN) NoteWait(false, __builtin_return_address(0));
  return wait(semaphore);
}

}  // extern "C"
