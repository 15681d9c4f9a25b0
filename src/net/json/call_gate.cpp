/*
 * Counts the calls that got through an open gate and lets Close wait until at most the closing
 * thread's own remain. Each thread links its passes from a thread-local top, which is how Close
 * finds its own.
 */
#include "net/json/call_gate.h"

namespace Network {

CallGate::Pass*& CallGate::Top() {
  thread_local Pass* top = nullptr;
  return top;
}

CallGate::Pass::Pass(CallGate& gate) : gate_(gate), passed_(gate.Enter()), below_(Top()) {
  if (passed_) Top() = this;
}

CallGate::Pass::~Pass() {
  if (!passed_) return;
  // Passes on a thread must end in the reverse order of their taking, or this would restore the
  // wrong top.
  Top() = below_;
  gate_.Leave();
}

void CallGate::Open() {
  os::MutexLock lock(mutex_);
  open_ = true;
}

void CallGate::Close() {
  int own = 0;
  for (Pass const* pass = Top(); pass != nullptr; pass = pass->below_)
    if (&pass->gate_ == this) ++own;
  os::MutexLock lock(mutex_);
  open_ = false;
  lock.Wait(left_, [&]() REQUIRES(mutex_) { return inFlight_ <= own; });
}

bool CallGate::Enter() {
  os::MutexLock lock(mutex_);
  if (!open_) return false;
  ++inFlight_;
  return true;
}

void CallGate::Leave() {
  os::MutexLock lock(mutex_);
  --inFlight_;
  // Notified under the lock, so a waiting Close cannot return before this call has finished with
  // left_.
  left_.notify_all();
}

}  // namespace Network
