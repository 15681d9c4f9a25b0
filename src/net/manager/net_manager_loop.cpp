// The manager's threads: the service loop that waits in epoll and hands
// each socket its events, runs the queued sends and fires the socket
// timers, and the post-processing thread that runs receive callbacks.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/thread/my_thread.h"
#include "base/time/hrt.h"
#include "net/internal/exception_text.h"
#include "net/internal/timed_lock.h"
#include "net/manager/net_manager.h"

namespace Network {

namespace {

std::uint64_t Micros(std::uint64_t ticks) { return hrt::GetMicrosecsByClockTicks(ticks); }

}  // namespace

using internal::CurrentExceptionText;
using internal::TimedMutexLock;

// Each pass fires the due timers, waits in epoll, hands out the events and then runs the queued
// sends. It goes on until started_ is cleared; ClearAll then closes what is left on this same
// thread, so no handler of this loop is still running at that point.
void NetManager::ServiceLoop() {
  serviceTid_.store(os::MyThread::GetCurId());
  serviceThreadId_.store(std::this_thread::get_id());
  Log(1, wstring_format(L"NetManager \"%ls\" started; service thread ID=%u", name_.c_str(),
                        serviceTid_.load()));
  // A refusal is only reported: the loop then serves its sockets at the priority the thread
  // already has.
  if (int const rc = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo,
                                                             kServicePriorityOffset)) {
    ErrInfo err("Process", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(rc), "Can not set realtime priority");
  }
  // wakeTime is the end of the last wait, so wakeTime to beforeWait is the work of one pass
  // without its sleep. processStart keeps that older value for the "prev.proc" figure, because
  // wakeTime is overwritten right after the wait.
  std::uint64_t wakeTime = hrt::GetClock();
  std::uint64_t processStart = wakeTime;
  while (started_.load()) {
    passes_.fetch_add(1, std::memory_order_relaxed);
    unsigned slots = 0;
    if (logOn_) {
      slots = static_cast<unsigned>(GetTableSize());
      Log(5, wstring_format(L"%ls: Wait for socket events: serviced == %u sockets", name_.c_str(),
                            slots));
    }
    int const timerMs = RunTimers();
    // A timer result below 1, such as the -1 of RunTimers, or one of kMaxWaitMs and more gives the
    // full kMaxWaitMs; a result between them is used as it is, so 5 waits at most 5 ms when
    // kMaxWaitMs is larger.
    int const timeoutMs = timerMs >= 1 && timerMs < kMaxWaitMs ? timerMs : kMaxWaitMs;
    lastWaitMs_.store(static_cast<std::uint64_t>(timeoutMs));
    std::uint64_t beforeWait = 0;
    if (statsOn_) {
      beforeWait = hrt::GetClock();
      stats_.AddStep(Total, wakeTime, beforeWait);
      if (minute_.CheckMinue()) LogStatistics();
      processStart = wakeTime;
    }
    // From here on a send (or Stop) kicks the thread through the pipe; one
    // made while it was still awake is seen here instead (both sides store
    // their flag before they read the other's).
    serviceAwake_.store(false);
    // With a send or a stop pending the timeout becomes 0: epoll still reports the sockets that
    // are ready, but the thread does not sleep.
    bool const due = readyToSend_.load() != 0 || !started_.load();
    int count = ::epoll_wait(epoll_, events_.data(), kMaxEvents, due ? 0 : timeoutMs);
    // errno is kept at once, since the clock and log calls below may change it.
    int const code = count < 0 ? errno : 0;
    serviceAwake_.store(true);
    if (statsOn_) {
      wakeTime = hrt::GetClock();
      stats_.AddStep(Wait, beforeWait, wakeTime);
      LogIfOn(3,
              L"%ls: Wait for socket events: serviced == %u sockets; num events = %d; "
              L"just.wait = %llu mcs; prev.proc = %llu mcs",
              name_.c_str(), slots, count,
              static_cast<unsigned long long>(Micros(wakeTime - beforeWait)),
              static_cast<unsigned long long>(Micros(beforeWait - processStart)));
    }
    // Checked again after the wait, so that a stop goes straight to ClearAll and the events that
    // came with it are not handled.
    if (!started_.load()) break;
    // EINTR only means that a signal cut the wait short. It counts as a working wait and so also
    // ends an earlier failure state.
    if (count < 0 && code != EINTR) {
      OnWaitFailure(code, timeoutMs);
    } else if (waitFailing_) {
      waitFailing_ = false;
      ErrInfo ok("Process", __FILE__, __LINE__);
      waitState_->SetState(ok);
    }
    // Timeouts, interrupted waits and failures all end here. The sends must still run, because a
    // pass made with timeout 0 for a queued send often finds no event at all.
    if (count <= 0) {
      LogIfOn(IDebugLog::kNoLevel,
              L"%ls: epoll_wait() has returned %d -- continue (no events to "
              L"handle)",
              name_.c_str(), count);
      if (readyToSend_.load() != 0) RunQueuedSends();
      continue;
    }
    if (count > kMaxEvents) {
      ErrInfo err("Process", __FILE__, __LINE__);
      err.StrError("NetManager: epoll_wait() returned more events than possible by its args");
      count = kMaxEvents;
    }
    HandleEvents(count);
    // Comes after the handlers, so a send queued by one of them goes out in this pass and does not
    // need another wait.
    RunQueuedSends();
  }
  ClearAll();
  Log(1, wstring_format(L"NetManager \"%ls\" ended", name_.c_str()));
}

// Returns the milliseconds the caller may wait, or -1 when there are no timers or one of them
// threw. The exception stops here, as it would otherwise leave the service loop.
int NetManager::RunTimers() {
  if (!timers_) return -1;
  try {
    return timers_->CheckAndRunAll();
  } catch (...) {
    Log(0, wstring_format(L"NetManager \"%ls\": exception in a socket timer: %ls", name_.c_str(),
                          CurrentExceptionText().c_str()));
    return -1;
  }
}

// Stands in for the wait that failed, so the pass still takes up to timeoutMs.
void NetManager::OnWaitFailure(int code, int timeoutMs) {
  ErrInfo err("Process", __FILE__, __LINE__);
  err.ApiError(static_cast<std::uint32_t>(code), "NetManager: epoll_wait() failure");
  // The first failure is logged, repeats at most once a minute.
  waitState_->SetState(err);
  // Lets ServiceLoop reset the state once, on the first wait that works again, and not in every
  // pass.
  waitFailing_ = true;
  // A failure that persists would otherwise turn the loop into a spin at
  // realtime priority: wait the pass's time on the wake-up pipe instead, so
  // Stop and queued sends still end the wait.
  if (wakeRead_ < 0) {
    (void)SleepMicrosec(static_cast<std::uint64_t>(timeoutMs) * 1000);
    return;
  }
  pollfd wake{};
  wake.fd = wakeRead_;
  wake.events = POLLIN;
  // Draining also clears kicks_; with the count left set, later kicks would write no byte and
  // could not end the next wait.
  if (::poll(&wake, 1, timeoutMs) > 0) DrainWakePipe();
}

// Works in two steps: all slots are turned into shared pointers under one table lock, then the
// handlers run without that lock. The pointers in batch_ keep a socket alive even if an earlier
// handler of the same pass takes it out of the table.
void NetManager::HandleEvents(int count) {
  bool drain = false;
  {
    TimedMutexLock lock(tableMutex_, kTableMutexName, L"Process");
    for (int i = 0; i < count; ++i) {
      // The wake-up pipe has no slot, so the whole 64-bit value is compared with the marker before
      // its low half is used as a table index.
      std::uint64_t const data = events_[i].data.u64;
      if (data == kWakeMarker) {
        drain = true;
        batch_[i].reset();
      } else {
        batch_[i] = table_.Get(static_cast<std::uint32_t>(data));
      }
    }
  }
  if (drain) DrainWakePipe();
  bool readRun = false;
  for (int i = 0; i < count; ++i) {
    if (events_[i].data.u64 == kWakeMarker) continue;
    // Moved out of the batch so that batch_ holds no reference after the pass; a closed socket can
    // go at the end of its own turn.
    std::shared_ptr<BaseSock> const sock = std::move(batch_[i]);
    // Caught per event: a handler that throws does not cost the remaining sockets their events.
    try {
      HandleEvent(static_cast<unsigned>(i), events_[i], sock.get(), readRun);
    } catch (...) {
      Log(0, wstring_format(L"NetManager \"%ls\": exception in a socket handler: %ls",
                            name_.c_str(), CurrentExceptionText().c_str()));
    }
  }
}

// Drops events that no longer belong to a live registration, turns the epoll bits into handler
// bits, settles a pending connect or socket error, and only then calls the socket's handler.
void NetManager::HandleEvent(unsigned position, epoll_event const& event, BaseSock* sock,
                             bool& readRun) {
  bool const inReadRun = readRun;
  readRun = false;  // any other event ends a run of plain reads
  std::uint32_t const slot = static_cast<std::uint32_t>(event.data.u64);
  // Undoes the packing of EventData: 0x0000000700000003 is slot 3 under registration 7.
  std::uint32_t const registration = static_cast<std::uint32_t>(event.data.u64 >> 32);
  std::uint32_t const epollBits = event.events;
  if (sock == nullptr) {
    LogIfOn(IDebugLog::kNoLevel,
            L"%ls: epoll_wait() has returned an event with bad socket "
            L"pointer: indx = %zu",
            name_.c_str(), static_cast<std::size_t>(slot));
    return;
  }
  if (!sock->IsHandleValid()) {
    Log(IDebugLog::kNoLevel,
        wstring_format(L"%ls: Socket %3d (%08X): Event[%u] = -- (%08X%ls) for INVALID_SOCKET "
                       L"handle",
                       name_.c_str(), -1, sock->Identity(), position, epollBits,
                       EpollMaskToStr(epollBits).c_str()));
    return;
  }
  // The slot alone can't tell an old event from a new one. If the event carries 7 and the socket
  // was opened again as 8, the event is dropped; a closed socket has 0, a number that
  // NotifySocketOpened skips.
  if (sock->GetRegistration() != registration) {
    // Read before the socket was closed (and maybe opened again) in this pass.
    if (logOn_)
      LogIfOn(4, L"%ls: Socket %3d (%08X): Event[%u] = -- (%08X%ls) of an earlier registration",
              name_.c_str(), sock->GetSystemHandle(), sock->Identity(), position, epollBits,
              EpollMaskToStr(epollBits).c_str());
    return;
  }
  unsigned bits = HandlerBitsForEpollEvents(epollBits, sock->GetType());
  // IDLE makes the handler run the socket's queued send along with this event, as RunQueuedSends
  // would do later in the pass.
  if (sock->IsReadyToSend()) bits |= IDLE;
  // During a non-blocking connect, writable means that the attempt is over, whether it worked or
  // not; SO_ERROR below tells which.
  bool const connecting = (bits & FD_WRITE) != 0 && sock->IsConnectInProgress();
  if (connecting || (bits & SOCK_ERR) != 0) {
    // Held for the error query and for OnError, and released before HandleSocketEvents is called.
    BaseSock::SockLock lock(sock->GetSockMutex(), BaseSock::kLockReportMs, L"Process");
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(sock->GetSystemHandle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      error = errno;
    // The texts are made only for a record: this is the realtime service
    // thread.
    if (connecting && logOn_)
      LogIfOn(IDebugLog::kNoLevel,
              L"%ls: Socket %3d (%08X): Events[%u] = %08X (%08X%ls)  connect "
              L"completed: result = %ls",
              name_.c_str(), sock->GetSystemHandle(), sock->Identity(), position, bits, epollBits,
              EpollMaskToStr(epollBits).c_str(), os::SystemErrCodeTextW(error).c_str());
    // A failed connect or a real socket error ends here: the socket gets OnError and no event
    // bits.
    if (error != 0) {
      ErrInfo err("Process", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(error),
                   connecting ? "NetManager: non-blocking connect() failure"
                              : "NetManager: error on socket");
      err.Silent();
      sock->OnError(err);
      return;
    }
    // A finished connect is reported alone, even if the socket is readable too: FD_READ | FD_WRITE
    // becomes FD_CONNECT. The registrations are level-triggered, so waiting data is reported again
    // by the next wait. Without a pending error only SOCK_ERR is removed, which may leave no bits
    // and so no handler call.
    bits = connecting ? FD_CONNECT : (bits & ~SOCK_ERR);
  }
  int const handled = bits != 0 ? sock->HandleSocketEvents(bits) : 0;
  // Of a run of plain read events only the first is written.
  bool const plainRead = bits == FD_READ;
  if (logOn_ && !(plainRead && inReadRun))
    Log(4, wstring_format(L"%ls: Socket %3d (%08X): Events[%u] = %08X (%08X%ls)  Handled = %u  "
                          L"RTS = %d",
                          name_.c_str(), sock->GetSystemHandle(), sock->Identity(), position, bits,
                          epollBits, EpollMaskToStr(epollBits).c_str(),
                          static_cast<unsigned>(handled), sock->IsReadyToSend() ? 1 : 0));
  // Set only at the end, so a dropped event, an error or a handler that throws also ends the run.
  readRun = plainRead;
  // A socket with room in its send buffer would end every wait while EPOLLOUT is watched.
  // StopWriteWatching itself keeps the watch during a connect or while a send is still queued.
  if (sock->IsWriteWatched()) StopWriteWatching(*sock);
}

void NetManager::RunQueuedSends() {
  // The flag is taken before the table is scanned. A send that raises it again during the scan is
  // not lost: the next pass sees it and does not sleep.
  if (readyToSend_.exchange(0) == 0) return;
  {
    TimedMutexLock lock(tableMutex_, kTableMutexName, L"RunQueuedSends");
    // Both lists keep their room from pass to pass, and the send list has
    // room for the whole table: a pass allocates nothing once the table has
    // stopped growing, however many of its sockets it finds ready at once.
    table_.GetAll(serviced_);
    sendList_.reserve(serviced_.size());
    for (auto& sock : serviced_)
      if (sock->IsReadyToSend()) sendList_.push_back(std::move(sock));
    // Drops the references of the sockets that have nothing to send; the others were moved to
    // sendList_ and are handled after the table lock is released.
    serviced_.clear();
  }
  for (auto& sock : sendList_) {
    try {
      (void)sock->HandleSocketEvents(IDLE);  // the count only feeds the event trace
      if (sock->IsWriteWatched()) StopWriteWatching(*sock);
    } catch (...) {
      Log(0, wstring_format(L"NetManager \"%ls\": exception in a socket handler: %ls",
                            name_.c_str(), CurrentExceptionText().c_str()));
    }
  }
  sendList_.clear();
}

// Empties the table under the lock, then closes the sockets without it. An empty table returns
// before the cleanup record is written.
void NetManager::ClearAll() {
  std::vector<std::shared_ptr<BaseSock>> sockets;
  {
    TimedMutexLock lock(tableMutex_, kTableMutexName, L"ClearAll");
    if (table_.Size() == 0) return;
    sockets = table_.TakeAll();
  }
  Log(1, wstring_format(L"NetManager \"%ls\" proceed to stop and cleanup", name_.c_str()));
  for (auto& sock : sockets) {
    // One socket that fails to close does not keep the others open.
    try {
      sock->Close();
    } catch (...) {
      Log(0, wstring_format(L"NetManager \"%ls\": exception while closing a socket: %ls",
                            name_.c_str(), CurrentExceptionText().c_str()));
    }
  }
}

// The outer loop sleeps until the ring has work or the manager stops, the inner one runs jobs
// until the ring is empty. Both test started_, so after a stop this thread leaves the remaining
// jobs in the ring.
void NetManager::PostProcessingLoop() {
  postTid_.store(os::MyThread::GetCurId());
  Log(1, wstring_format(L"NetManager \"%ls\" post processing thread started", name_.c_str()));
  if (int const rc = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0)) {
    ErrInfo err("PostProcessing", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(rc), "Can not set realtime priority");
  }
  while (started_.load()) {
    ring_->Wait([this] { return !started_.load(); });
    while (started_.load()) {
      std::shared_ptr<ICallbackJob> job = ring_->Pop();
      if (!job) break;
      // The step is added even when the callback threw, and then includes the time of writing the
      // log record.
      std::uint64_t const start = hrt::GetClock();
      try {
        job->Run();
      } catch (...) {
        Log(0, wstring_format(L"NetManager \"%ls\": exception in a receive callback: %ls",
                              name_.c_str(), CurrentExceptionText().c_str()));
      }
      if (statsOn_ && (job->Kind() == kSockTypeTcp || job->Kind() == kSockTypeUdp))
        stats_.AddStep(job->Kind() == kSockTypeTcp ? TcpRecvCallback : UdpRecvCallback, start,
                       hrt::GetClock());
    }
  }
  Log(1, wstring_format(L"NetManager \"%ls\" post processing thread ended", name_.c_str()));
}

}  // namespace Network
