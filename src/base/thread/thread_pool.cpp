/*
 * Starts one detached thread per call and reports whether it could be created.
 */
#include "base/thread/thread_pool.h"

#include <pthread.h>
#include <sched.h>

namespace os {

bool CThreadPool::_DoQueueUserWorkItem(void* (*function)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Without this the policy and priority set below are ignored, and a realtime caller would hand
  // its own scheduling down to the new thread.
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
  sched_param parameters{};
  parameters.sched_priority = 0;
  pthread_attr_setschedparam(&attributes, &parameters);
  pthread_t thread;
  int const rc = pthread_create(&thread, &attributes, function, argument);
  pthread_attr_destroy(&attributes);
  return rc == 0;
}

}  // namespace os
