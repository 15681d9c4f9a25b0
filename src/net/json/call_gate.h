#pragma once
// Guards calls into an object that its owner may take away: a call passes
// only while the gate is open, and Close returns once no call that passed
// is still running on another thread. The owner can then destroy the
// callee even though the calls come from a thread it does not control.
//
// A call may close the gate itself (a handler that stops its source): Close
// does not wait for the passes the closing thread holds.
//
// Thread contract: any thread; a Pass ends on the thread that took it.

#include <condition_variable>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

namespace Network {

class CallGate {
 public:
  // Held for the length of one call; false when the gate was closed.
  class Pass {
   public:
    explicit Pass(CallGate& gate);
    ~Pass();
    Pass(Pass const&) = delete;
    Pass& operator=(Pass const&) = delete;
    explicit operator bool() const { return passed_; }

   private:
    friend class CallGate;
    CallGate& gate_;
    bool const passed_;
    // The pass the thread held before this one (of any gate): the passes a
    // thread holds form a stack, which Close counts.
    Pass* const below_;
  };

  void Open() EXCLUDES(mutex_);
  // Closed until the next Open; waits for the calls in flight elsewhere.
  void Close() EXCLUDES(mutex_);

 private:
  bool Enter() EXCLUDES(mutex_);
  void Leave() EXCLUDES(mutex_);
  // The innermost pass the calling thread holds.
  static Pass*& Top();

  os::Mutex mutex_;
  std::condition_variable left_;
  bool open_ GUARDED_BY(mutex_) = false;
  int inFlight_ GUARDED_BY(mutex_) = 0;
};

}  // namespace Network
