#pragma once
// One-shot detached threads for fire-and-forget work. Nothing is pooled: each
// item gets a thread of its own, which nobody joins; a caller that must wait
// for the work does so through a flag of its own.
//
// Thread contract: any thread.

#include <memory>

namespace os {

class CThreadPool {
 public:
  // Starts a detached thread with ordinary scheduling that runs
  // function(argument); false when the thread could not be created.
  static bool _DoQueueUserWorkItem(void* (*function)(void*), void* argument);

  // A member function to call on an object.
  template <class T>
  struct WorkItem {
    void (T::*method)();
    T* object;
  };

  // Thread function of a work item: calls it, then deletes it.
  template <class T>
  static void* ThreadProc(void* item) {
    std::unique_ptr<WorkItem<T>> const work(static_cast<WorkItem<T>*>(item));
    (work->object->*(work->method))();
    return nullptr;
  }

  // Runs object->method() on a new detached thread; false (nothing runs)
  // when the thread could not be created.
  template <class T>
  static bool QueueUserWorkItem(T* object, void (T::*method)()) {
    auto work = std::make_unique<WorkItem<T>>(WorkItem<T>{method, object});
    if (!_DoQueueUserWorkItem(&ThreadProc<T>, work.get())) return false;
    work.release();  // the thread owns it now
    return true;
  }
};

}  // namespace os
