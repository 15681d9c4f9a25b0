#include "base/thread/priority_inheritance.h"

#include <pthread.h>

namespace os {

bool InheritPriority(Mutex& mutex) { return InheritPriority(mutex.Native()); }

// std::mutex and std::recursive_mutex keep the thread library's mutex as
// their native handle, started from the static initializer and never
// destroyed; the handle is made again of the same type with the inheriting
// protocol, which needs no destroying either, so the standard locks and
// condition variables keep working on it unchanged.
namespace {

bool MakeInheriting(pthread_mutex_t* handle, int type) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool const made = pthread_mutexattr_settype(&attributes, type) == 0 &&
                    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                    pthread_mutex_init(handle, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

}  // namespace

bool InheritPriority(std::mutex& mutex) {
  return MakeInheriting(mutex.native_handle(), PTHREAD_MUTEX_DEFAULT);
}

bool InheritPriority(std::recursive_mutex& mutex) {
  return MakeInheriting(mutex.native_handle(), PTHREAD_MUTEX_RECURSIVE);
}

}  // namespace os
