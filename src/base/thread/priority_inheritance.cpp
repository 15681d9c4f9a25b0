#include "base/thread/priority_inheritance.h"

#include <pthread.h>

namespace os {

bool InheritPriority(Mutex& mutex) { return InheritPriority(mutex.Native()); }

// std::mutex keeps the thread library's mutex as its native handle, started
// from the static initializer and never destroyed; the handle is made again
// with the inheriting protocol, which needs no destroying either, so the
// standard locks and condition variables keep working on it unchanged.
bool InheritPriority(std::mutex& mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool const made = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                    pthread_mutex_init(mutex.native_handle(), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

}  // namespace os
