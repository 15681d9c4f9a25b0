/*
 * Controls the life of a socket manager and serves the calls other threads make on it. New sockets
 * are entered in the table under their own lock, and the table mutex is held just for the table
 * operation, with logging done afterwards from copied values. Queued sends raise a counter and
 * wake the service thread, while receive jobs run in place or go through the ring to the second
 * thread. Start, Stop and the exchange of the timer table exclude one another through the
 * lifecycle mutex.
 */
#include "net/manager/net_manager.h"

#include <system_error>

#include "base/core/environment.h"
#include "base/process/debug_log.h"
#include "base/text/string_format.h"
#include "base/thread/my_thread.h"
#include "base/time/hrt.h"
#include "net/internal/exception_text.h"
#include "net/internal/timed_lock.h"
#include "net/sockets/tcp_sock.h"
#include "net/sockets/udp_sock.h"
#include "net/tls/tcp_listen_sock.h"
#include "net/tls/tcp_secure_sock.h"
#include "net/tls/tls_timers.h"

namespace Network {

namespace {

wchar_t const* OnOff(bool on) { return on ? L"ON" : L"OFF"; }

}  // namespace

using internal::TimedMutexLock;

NetManager::NetManager(wchar_t const* name, bool start, bool asyncPostProcessing)
    : log_(ProcessDebugLog()),
      async_(asyncPostProcessing),
      name_(name != nullptr ? name : L""),
      stats_(name_),
      timers_(std::make_unique<TlsTimerManagerImpl>()),
      waitState_(std::make_unique<ErrorState>(L"NetManager " + name_ + L": epoll_wait")) {
  if (log_) {
    // Statistics are on unless a stream switches them off explicitly.
    statsOn_ = log_->GetLogStreamState(L"NetManager-Stat") != 1 &&
               log_->GetLogStreamState(L"NetManager-" + name_ + L"-Stat") != 1;
    // Detailed logging needs a level above 3 as well as one enabled stream, either the shared one
    // or the one carrying this manager's name.
    logOn_ = log_->GetLogLevel() > 3 &&
             (log_->IsLogEnabled(L"NetManager") || log_->IsLogEnabled(L"NetManager-" + name_));
  }
  // A null ring is what later tells NotifyPacketReceived to run jobs on the calling thread.
  if (async_) ring_ = std::make_unique<CallbackRing>();
  events_.resize(kMaxEvents);
  batch_.resize(kMaxEvents);
  Log(0,
      wstring_format(L"NetManager \"%ls\" created; statistic is %ls; logging is %ls; watcher %ls",
                     name_.c_str(), OnOff(statsOn_), OnOff(logOn_), L"EPOLL"));
  // Has to come before Start, which refuses to run while the epoll descriptor is negative.
  SetUpOs();
  if (start) (void)Start();  // a manager that cannot start has logged why
}

NetManager::~NetManager() {
  // Comes first so that the threads are joined before ClearAll and TearDownOs take away what they
  // use; for a manager that is not started it returns at once.
  Stop();
  // Sockets of a manager that never ran are closed here, so that none is
  // left registered with an epoll instance that no longer exists.
  ClearAll();
  TearDownOs();
  Log(0, wstring_format(L"NetManager \"%ls\" destroyed", name_.c_str()));
}

void NetManager::Log(int level, std::wstring&& text) const {
  if (!log_) return;
  if (level == IDebugLog::kNoLevel)
    log_->LogRecord(std::move(text));
  else
    log_->LogRecord(std::move(text), level);
}

bool NetManager::Start() {
  os::MutexLock lock(lifecycleMutex_);
  // A repeated Start counts as success and leaves the running threads alone.
  if (started_.load()) return true;
  if (epoll_ < 0) return false;
  // Reset requires that neither ring thread runs, so it is done before the threads are made.
  if (ring_) ring_->Reset();
  // Both flags are set before the thread exists, so the new thread cannot find them still false; a
  // failed creation puts them back.
  started_.store(true);
  threadRunning_.store(true);
  try {
    serviceThread_ = std::thread(&NetManager::ServiceLoop, this);
  } catch (std::system_error const& e) {
    started_.store(false);
    threadRunning_.store(false);
    ErrInfo err("Start", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(e.code().value()),
                 "NetManager: can not start the service thread");
    return false;
  }
  if (async_) {
    try {
      postThread_ = std::thread(&NetManager::PostProcessingLoop, this);
    } catch (std::system_error const& e) {
      // Jobs then wait in the ring until the ring is full; TCP jobs would
      // wait for good, so the manager runs without its callbacks reported.
      ErrInfo err("Start", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(e.code().value()),
                   "NetManager: can not start the post processing thread");
    }
  }
  return started_.load();
}

// The order matters: the flag is cleared first, then both threads are woken so that they can
// notice it, and only then joined. Clearing it also releases a service thread that is waiting in
// NotifyPacketReceived for room in a full ring, which would otherwise hold up its join once the
// consumer has gone.
void NetManager::Stop() {
  os::MutexLock lock(lifecycleMutex_);
  if (!started_.load()) return;
  std::uint32_t const self = os::MyThread::GetCurId();
  if (self == serviceTid_.load() || self == postTid_.load()) {
    // Joining itself would abort the process.
    ErrInfo err("Stop", __FILE__, __LINE__);
    err.StrError(L"NetManager \"" + name_ + L"\": Stop called on its own thread; ignored");
    return;
  }
  started_.store(false);
  KickOutOfWaiting();
  if (postThread_.joinable()) {
    // The ring is not null here, since the post-processing thread is made only when async_ is set,
    // and the constructor makes the ring in that case.
    ring_->Interrupt();
    postThread_.join();
  }
  if (serviceThread_.joinable()) serviceThread_.join();
  threadRunning_.store(false);
  serviceTid_.store(0);
  // A default id belongs to no running thread, so IsMyThread answers false for every caller from
  // here until the id is set again.
  serviceThreadId_.store(std::thread::id());
  postTid_.store(0);
  // Jobs left over are dropped unrun.
  if (ring_) ring_->Reset();
}

// True on the service thread only; the post-processing thread gets false.
bool NetManager::IsMyThread() const {
  return serviceThreadId_.load() == std::this_thread::get_id();
}

template <class Sock, class Interface>
std::shared_ptr<Interface> NetManager::MakeServiced(wchar_t const* createText) {
  std::shared_ptr<Sock> sock;
  if constexpr (requires { Sock::Create(*this); })
    sock = Sock::Create(*this);  // a socket that can only be made in a shared pointer
  else
    sock = std::make_shared<Sock>(*this);
  {
    // The socket's lock is taken before AddSocketToService takes the table mutex, which keeps the
    // lock order socket first, table second.
    BaseSock::SockLock lock(sock->GetSockMutex(), BaseSock::kLockReportMs, L"Create");
    LogIfOn(2, L"%ls: %ls (%08X)", name_.c_str(), createText, sock->Identity());
    AddSocketToService(sock);
  }
  return sock;
}

std::shared_ptr<ITcpSock> NetManager::CreateTcpSock() {
  return MakeServiced<TcpSock, ITcpSock>(L"Create TCP socket");
}

std::shared_ptr<ITcpSock> NetManager::CreateTcpSecureSock() {
  return MakeServiced<TcpSecureSock, ITcpSock>(L"Create Secure TCP socket");
}

std::shared_ptr<ITcpListenSock> NetManager::CreateTcpListenSock() {
  return MakeServiced<TcpListenSock, ITcpListenSock>(L"Create server socket");
}

std::shared_ptr<IUdpSock> NetManager::CreateUdpSock() {
  return MakeServiced<UdpSock, IUdpSock>(L"Create UDP socket");
}

unsigned NetManager::GetNumSockets() {
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetNumSockets");
  return static_cast<unsigned>(table_.Occupied());
}

std::uint64_t NetManager::GetLoadFactor() {
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetLoadFactor");
  return table_.Load();
}

std::size_t NetManager::GetTableSize() {
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetTableSize");
  return table_.Size();
}

std::size_t NetManager::GetFreeSlots() {
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetFreeSlots");
  return table_.Free();
}

std::shared_ptr<BaseSock> NetManager::GetServicedSocket(unsigned int index) {
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetServicedSocket");
  return table_.Get(index);
}

void NetManager::GetAllServicedSockets(std::vector<std::shared_ptr<BaseSock>>& out) {
  // Emptied before the mutex is taken: dropping the last pointer to a socket destroys it, and that
  // must not happen under the table mutex.
  out.clear();
  TimedMutexLock lock(tableMutex_, kTableMutexName, L"GetAllServicedSockets");
  table_.GetAll(out);
}

void NetManager::AddSocketToService(std::shared_ptr<BaseSock> sock) {
  if (!sock) {
    Log(IDebugLog::kNoLevel,
        wstring_format(L"%ls: Error: Attempt to add <null> socket to service", name_.c_str()));
    return;
  }
  // An index of -1 marks a socket that is in no table. Any other value is refused, so one socket
  // cannot fill two slots.
  if (sock->GetServiceIndex() != -1) {
    Log(IDebugLog::kNoLevel,
        wstring_format(L"%ls: Error: Socket %3d (%08X) alredy added to service as %zu",
                       name_.c_str(), sock->GetSystemHandle(), sock->Identity(),
                       static_cast<std::size_t>(sock->GetServiceIndex())));
    return;
  }
  // Descriptor and identity are copied now because the pointer is moved into the table below and
  // is empty by the time the messages are written.
  int const fd = sock->GetSystemHandle();
  unsigned const identity = sock->Identity();
  SocketTable::Added added;
  std::size_t size = 0;
  std::size_t free = 0;
  {
    TimedMutexLock lock(tableMutex_, kTableMutexName, L"AddSocketToService");
    added = table_.Add(std::move(sock));
    size = table_.Size();
    free = table_.Free();
  }
  // The free count was read after the new socket took its slot, so one is added back to show the
  // room right after growing: 15 free now is logged as 16.
  if (added.grew)
    LogIfOn(2, L"%ls: Socket %d (%08X) : Socket collection expanded: size = %zu; free = %zu",
            name_.c_str(), fd, identity, size, free + 1);
  LogIfOn(2,
          L"%ls: Socket %d (%08X) : Added to socket collection: index = #%zu; size = %zu; "
          L"free = %zu",
          name_.c_str(), fd, identity, added.slot, size, free);
}

void NetManager::RemoveFromService(BaseSock& sock) {
  // Lives until the method returns and holds the table's pointer to the socket, so the messages
  // below can still use the reference even if the table had the last owner.
  SocketTable::Removed removed;
  std::size_t size = 0;
  std::size_t free = 0;
  {
    TimedMutexLock lock(tableMutex_, kTableMutexName, L"RemoveFromService");
    removed = table_.Remove(sock);
    size = table_.Size();
    free = table_.Free();
  }
  switch (removed.result) {
    case SocketTable::Removal::Removed:
      LogIfOn(2,
              L"%ls: Socket %d (%08X) : Removed from socket collection: index = #%zu; size = %zu",
              name_.c_str(), sock.GetSystemHandle(), sock.Identity(), removed.index, size);
      if (removed.shrank)
        LogIfOn(2, L"%ls: Socket %d (%08X) : Socket collection shrinked: size = %zu; free = %zu",
                name_.c_str(), sock.GetSystemHandle(), sock.Identity(), size, free);
      break;
    case SocketTable::Removal::OtherSocketInSlot:
      Log(IDebugLog::kNoLevel,
          wstring_format(L"%ls: Error: Socket %3d (%08X) contains invalid indx = %zu (attempt to "
                         L"remove)",
                         name_.c_str(), sock.GetSystemHandle(), sock.Identity(), removed.index));
      break;
    case SocketTable::Removal::NotInTable:
      Log(IDebugLog::kNoLevel,
          wstring_format(L"%ls: Error: Socket %3d (%08X) is not under service: indx = %zu (attempt "
                         L"to remove)",
                         name_.c_str(), sock.GetSystemHandle(), sock.Identity(), removed.index));
      break;
    // Removing from an empty table is accepted without a message, unlike the two mismatches above.
    case SocketTable::Removal::TableEmpty:
      break;
  }
  // removed.dropped lets the socket go here, after the mutex.
}

void NetManager::NotifyPacketsReadyToSend(BaseSock&) {
  // Counted before the wake-up, so the service thread finds the send recorded when it comes out of
  // its wait.
  readyToSend_.fetch_add(1);
  KickOutOfWaiting();
}

void NetManager::NotifyStatistics(NetStats index, std::uint64_t start, std::uint64_t end) {
  if (statsOn_) stats_.AddStep(index, start, end);
}

void NetManager::NotifyStatCounter(NetStatCounters index, std::uint64_t value) {
  if (statsOn_) stats_.AddToCounter(index, value);
}

void NetManager::NotifyPacketReceived(std::shared_ptr<ICallbackJob> job) {
  if (!job) return;
  if (!ring_) {
    job->Run();  // a manager without the thread runs callbacks where they arise
    return;
  }
  // TryPush moves the job out only on success, so after a refusal it is still here to be inspected
  // and tried again. With a full ring a UDP job is dropped at the first refusal, while a TCP job
  // is retried about every 10 microseconds until a slot frees or the manager stops.
  while (!ring_->TryPush(job)) {
    // Datagrams may be lost; stream data waits for room while the manager runs.
    if (job->Kind() == kSockTypeUdp || !started_.load()) return;
    (void)SleepMicrosec(10);
  }
  ring_->Signal();
}

// On a started manager the call changes nothing and the passed table is destroyed on return. A
// null table is accepted, and then setting and clearing timers both answer false.
void NetManager::SetTlsTimerTable(std::unique_ptr<ITlsTimerTable> table) {
  os::MutexLock lock(lifecycleMutex_);
  if (started_.load()) return;
  timers_ = std::move(table);
}

bool NetManager::SetTimerEvent(BaseSock& sock, unsigned int milliseconds) {
  if (!timers_ || !timers_->SetTimerEvent(sock, milliseconds)) return false;
  // The table gets the full milliseconds; only the message is cut to whole seconds, so 2500 is
  // logged as 2.
  LogIfOn(2, L"%ls: Socket %d (%08X) : Set TLS timeout in %d sec", name_.c_str(),
          sock.GetSystemHandle(), sock.Identity(), static_cast<int>(milliseconds / 1000));
  return true;
}

bool NetManager::ClearTimerEvent(BaseSock& sock) {
  // False, with no message, when there is no table or the table itself answers false.
  if (!timers_ || !timers_->ClearTimerEvent(sock)) return false;
  LogIfOn(2, L"%ls: Socket %d (%08X) : Clear TLS timeout", name_.c_str(), sock.GetSystemHandle(),
          sock.Identity());
  return true;
}

void NetManager::LogStatistics() {
  if (!log_) return;
  // The socket count is fetched first, so the table mutex is already released when the report is
  // taken.
  unsigned const sockets = GetNumSockets();
  Log(IDebugLog::kNoLevel, stats_.TakeReport(sockets, log_->lineSeparator));
}

}  // namespace Network
