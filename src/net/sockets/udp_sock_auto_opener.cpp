#include "net/sockets/udp_sock_auto_opener.h"

#include "base/core/environment.h"
#include "base/core/shared_instance.h"
#include "base/text/string_format.h"
#include "net/internal/exception_text.h"
#include "net/sockets/udp_sock_auto.h"

namespace Network {

namespace {

constinit base_detail::SharedInstance<UdpSockAutoOpener> opener;

std::unique_ptr<UdpSockAutoOpener> MakeOpener() { return std::make_unique<UdpSockAutoOpener>(); }

}  // namespace

UdpSockAutoOpener::UdpSockAutoOpener() {
  {
    os::MutexLock lock(mutex_);
    sockets_.reserve(kReservedEntries);
  }
  thread_ = std::thread(&UdpSockAutoOpener::ThreadBody, this);
}

UdpSockAutoOpener::~UdpSockAutoOpener() {
  {
    os::MutexLock lock(mutex_);
    stop_ = true;
    wakeUp_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  os::MutexLock lock(mutex_);
  sockets_.clear();
}

void UdpSockAutoOpener::TakeCareOfOpeningFor(std::shared_ptr<UdpSockAuto> sock) {
  if (!sock) return;
  os::MutexLock lock(mutex_);
  // A socket closed and opened again while its entry waited keeps one.
  for (auto const& entry : sockets_)
    if (!entry.owner_before(sock) && !sock.owner_before(entry)) return;
  sockets_.push_back(sock);
}

std::size_t UdpSockAutoOpener::GetWaitingCount() {
  os::MutexLock lock(mutex_);
  return sockets_.size();
}

void UdpSockAutoOpener::ThreadBody() {
  std::vector<std::shared_ptr<UdpSockAuto>> held;
  os::MutexLock lock(mutex_);
  while (!stop_) {
    RunPass(held);
    passes_.fetch_add(1);
    // Sockets their users let go of during the pass end here, without the
    // mutex: ending closes a socket, which may wait for a callback that is
    // registering another socket.
    lock.Unlock();
    held.clear();
    lock.Lock();
    // The monotonic clock: a wall-clock step must not stretch or skip the wait.
    auto const deadline = std::chrono::steady_clock::now() + kRetryPeriod;
    (void)lock.WaitUntil(wakeUp_, deadline, [this]() REQUIRES(mutex_) { return stop_; });
  }
}

void UdpSockAutoOpener::RunPass(std::vector<std::shared_ptr<UdpSockAuto>>& held) {
  std::size_t j = 0;
  while (j < sockets_.size()) {
    bool keep = false;
    if (std::shared_ptr<UdpSockAuto> sock = sockets_[j].lock()) {
      try {
        keep = !sock->TryOpen();
      } catch (...) {
        keep = true;  // tried again next pass
        ErrInfo err("ThreadBody", __FILE__, __LINE__);
        err.StrError(L"UdpSockAutoOpener: exception in a re-open attempt: " +
                     internal::CurrentExceptionText());
      }
      held.push_back(std::move(sock));
    }
    // The entry of a socket that is open, closed or gone is dropped.
    if (keep) {
      ++j;
      continue;
    }
    sockets_[j] = std::move(sockets_.back());
    sockets_.pop_back();
  }
}

template <class T>
IUdpSockAutoOpenerPtrBase<T>::IUdpSockAutoOpenerPtrBase() {
  opener.AddUser(false);
}

template <class T>
IUdpSockAutoOpenerPtrBase<T>::IUdpSockAutoOpenerPtrBase(IUdpSockAutoOpenerPtrBase const&) {
  opener.AddUser(false);
}

template <class T>
void IUdpSockAutoOpenerPtrBase<T>::Finalize() {
  if (finalized_) return;
  finalized_ = true;
  opener.Release();
}

template <class T>
T* IUdpSockAutoOpenerPtrBase<T>::operator->() const {
  return opener.Get(MakeOpener);
}

template class IUdpSockAutoOpenerPtrBase<IUdpSockAutoOpener>;

// Counts as a user from start-up to exit, so the re-opener made by the
// first failed open lives until then; at exit it is the last handle and its
// end stops and joins the thread.
IUdpSockAutoOpenerPtrBase<IUdpSockAutoOpener> static_ptr_to_my_singleton_IUdpSockAutoOpener;

}  // namespace Network
