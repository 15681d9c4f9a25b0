/*
 * Runs a virtual body on a pthread and tracks it through atomic flags that the owner polls. A
 * start raises starting_ and creates the thread, whose entry function swaps that flag for
 * running_, runs the body and keeps its exit code or exception text. A stop raises stopRequested_,
 * polls until both flags are down, joins, and only then lowers the request. The rest are helpers
 * for sleeping, realtime scheduling and aligned memory.
 */
#include "base/thread/my_thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace os {

MyThread::~MyThread() {
  startRejected_.store(true);
  stopRequested_.store(true);
  _WaitIdle(1);
  _DoCloseHandle();
  stopRequested_.store(false);
}

// The body's thread writes the string without a lock, so it is read only once both flags are down.
std::string MyThread::GetExceptionText() const {
  if (_Busy()) return {};
  return exceptionText_;
}

// starting_ is read first because _RunBody raises running_ before lowering starting_: in this
// order the handover never looks idle.
bool MyThread::_Busy() const { return starting_.load() || running_.load(); }

void MyThread::_WaitIdle(std::uint32_t stepMs) const {
  while (_Busy()) {
    if (stepMs != 0)
      Sleep(stepMs);
    else
      sched_yield();
  }
}

bool MyThread::StartThread(std::uint32_t stepMs) {
  if (startRejected_.load()) return false;
  if (_Busy() || stopRequested_.load()) {
    if (stepMs == 0) return true;
    while (_Busy() || stopRequested_.load()) Sleep(stepMs);
  }
  // A body that ended by itself still has to be joined before its handle is overwritten.
  _DoCloseHandle();
  // Raised before the creation: the new thread lowers it, and raising it afterwards could leave it
  // up for good.
  starting_.store(true);
  if (_DoStartThread()) return true;
  // No thread exists that would lower the flag.
  starting_.store(false);
  return false;
}

void MyThread::StopThread(std::uint32_t stepMs) {
  stopRequested_.store(true);
  _WaitIdle(stepMs);
  _DoCloseHandle();
  // Lowered after the join, so the body cannot miss the request.
  stopRequested_.store(false);
}

int MyThread::_NativeClass(DispatchClass dispatchClass) {
  switch (dispatchClass) {
    case DispatchClass::RoundRobin:
      return SCHED_RR;
    case DispatchClass::Fifo:
      return SCHED_FIFO;
    default:
      return SCHED_OTHER;
  }
}

// The thread gets the requested class explicitly, not its creator's. A
// realtime class runs at the lowest priority of its range (it still preempts
// every normal thread); a body that needs more switches itself.
int MyThread::_CreateThread(bool explicitSchedule) {
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc != 0) return rc;
  rc = pthread_attr_setdetachstate(&attributes,
                                   detached_ ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  if (rc == 0 && explicitSchedule) {
    int const policy = _NativeClass(dispatchClass_);
    sched_param parameter{};
    parameter.sched_priority = policy == SCHED_OTHER ? 0 : sched_get_priority_min(policy);
    // Without this the new thread would inherit its creator's scheduling and ignore the policy and
    // priority set below.
    rc = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    if (rc == 0) rc = pthread_attr_setschedpolicy(&attributes, policy);
    if (rc == 0) rc = pthread_attr_setschedparam(&attributes, &parameter);
  }
  if (rc == 0) rc = pthread_create(&handle_, &attributes, &MyThread::_Entry, this);
  pthread_attr_destroy(&attributes);
  return rc;
}

bool MyThread::_DoStartThread() {
  int rc = _CreateThread(true);
  // A refused realtime class: the thread runs on with the default policy.
  if (rc == EPERM && dispatchClass_ != DispatchClass::Normal) {
    // _CreateThread reads the member, so it is swapped for the retry and put back: the next start
    // asks for the realtime class again.
    DispatchClass const requested = dispatchClass_;
    dispatchClass_ = DispatchClass::Normal;
    rc = _CreateThread(true);
    dispatchClass_ = requested;
  }
  hasHandle_ = rc == 0;
  return hasHandle_;
}

void MyThread::_DoCloseHandle() {
  // Makes a second call harmless, as a handle may be joined only once.
  if (!hasHandle_) return;
  if (!detached_) pthread_join(handle_, nullptr);
  hasHandle_ = false;
  handle_ = pthread_t{};
}

void* MyThread::_Entry(void* self) {
  static_cast<MyThread*>(self)->_RunBody();
  return nullptr;
}

void MyThread::_RunBody() {
  exceptionEscaped_.store(false);
  exceptionText_.clear();
  // Up before starting_ goes down, otherwise a poller could take the thread for idle between the
  // two stores.
  running_.store(true);
  starting_.store(false);
  try {
    exitCode_.store(ThreadBody());
  } catch (std::exception const& e) {
    exceptionText_ = e.what();
    exceptionEscaped_.store(true);
  } catch (...) {
    exceptionText_ = "Unrecognized exception";
    exceptionEscaped_.store(true);
  }
  // Comes last: a poller that sees it down may read the results or start again.
  running_.store(false);
}

bool MyThread::Sleep(std::uint32_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the remainder back into
  // left, so the loop resumes instead of starting over.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::uint32_t MyThread::GetCurId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

int MyThread::RealtimePriority(int policy, int offset) {
  int const top = sched_get_priority_max(policy);
  int const bottom = sched_get_priority_min(policy);
  if (offset >= 0) return top;
  // In a range of 1 to 99, offset -10 gives 89, -200 is raised to 1, and 0 or more gives 99. The
  // wider type is meant for the sum with a large negative offset.
  long const wanted = static_cast<long>(top) + offset;
  return wanted < bottom ? bottom : static_cast<int>(wanted);
}

int MyThread::MakeCurrentThreadRealtime(DispatchClass dispatchClass, int offset) {
  int const policy = _NativeClass(dispatchClass);
  sched_param parameter{};
  parameter.sched_priority = RealtimePriority(policy, offset);
  // Through pthread, not sched_setscheduler: the thread library caches the
  // policy it reports and must see the change.
  int const refusal = pthread_setschedparam(pthread_self(), policy, &parameter);
  if (refusal == 0) return 0;
  // A fresh attribute object tells the default policy; SCHED_OTHER stands in if it cannot be set
  // up.
  pthread_attr_t fresh;
  int defaultPolicy = SCHED_OTHER;
  if (pthread_attr_init(&fresh) == 0) {
    pthread_attr_getschedpolicy(&fresh, &defaultPolicy);
    pthread_attr_destroy(&fresh);
  }
  pthread_setschedprio(pthread_self(), sched_get_priority_max(defaultPolicy));
  return refusal;
}

int MyThread::MakeCurrentProcessRealtime(DispatchClass) { return 0; }

MyThreadCb::~MyThreadCb() {
  // The body uses body_: stop here, before it is destroyed.
  StopThread(1);
}

int MyThreadCb::ThreadBody() {
  // _RunBody catches this, so an empty function ends as an escaped exception.
  if (!body_) throw std::bad_function_call();
  return body_();
}

void* aligned_malloc(std::uint32_t size, std::uint32_t alignment) {
  if (size == 0) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) return nullptr;
  return block;
}

// Blocks from posix_memalign are released by plain free, which ignores null.
void aligned_free(void* block) { std::free(block); }

}  // namespace os
