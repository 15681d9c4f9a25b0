/*
 * Keeps one-shot deadlines in a table keyed by descriptor and calls OnTimerEvent on the sockets
 * whose deadline has passed. Arming and clearing only change an entry under the table mutex. The
 * run takes expired entries out under that mutex and fires them after releasing it, so a handler
 * can arm or clear timers itself.
 */
#include "net/tls/tls_timers.h"

#include <vector>

#include "base/time/hrt.h"
#include "net/sockets/base_sock.h"

namespace Network {

namespace {

constexpr std::int64_t kNanosPerMilli = 1000000;

std::int64_t Now() { return static_cast<std::int64_t>(hrt::GetClock()); }

void CallOnTimerEvent(BaseSock& sock) { sock.OnTimerEvent(); }

}  // namespace

Timeout::Timeout(std::shared_ptr<BaseSock> sock) : socket_(std::move(sock)) {}

Timeout::Timeout(std::shared_ptr<BaseSock> sock, unsigned int milliseconds)
    : socket_(std::move(sock)) {
  if (socket_ && socket_->GetSystemHandle() != -1) Set(milliseconds);
}

void Timeout::Set(unsigned int milliseconds) {
  if (!socket_) return;
  if (socket_->GetSystemHandle() == -1) {
    Disarm();
    return;
  }
  callback_ = CallOnTimerEvent;
  start_ = Now();
  period_ = static_cast<std::int64_t>(milliseconds);
  active_ = true;
}

void Timeout::Disarm() {
  active_ = false;
  callback_ = nullptr;
}

bool Timeout::HasExpired() const { return Now() - start_ >= period_ * kNanosPerMilli; }

void Timeout::Fire() {
  if (socket_->GetSystemHandle() == -1) {
    Disarm();
    return;
  }
  // The callback is moved out and the timer disarmed before the call, so a Set made on this same
  // timer during the call stays in force afterwards.
  std::function<void(BaseSock&)> const callback = std::move(callback_);
  Disarm();
  callback(*socket_);
}

bool Timeout::Check() {
  if (!active_ || !socket_ || !callback_ || !HasExpired()) return false;
  // Read before firing, because the handler may close the socket; the result then still says that
  // the callback ran.
  bool const open = socket_->GetSystemHandle() != -1;
  Fire();
  return open;
}

void Timeout::Trigger() {
  if (active_ && socket_ && callback_) Fire();
}

std::uint32_t Timeout::TimeLeft() const {
  std::int64_t const elapsed = Now() - start_;
  if (elapsed >= period_ * kNanosPerMilli) return 0;
  // Dropping the elapsed fraction rounds the rest up: with a period of 3000 and 2999.5 ms gone
  // this gives 1, not 0, so a wait of this length does not end before the expiry.
  return static_cast<std::uint32_t>(period_ - elapsed / kNanosPerMilli);
}

bool TlsTimerManagerImpl::SetTimerEvent(BaseSock& sock, unsigned int milliseconds) {
  int const fd = sock.GetSystemHandle();
  if (fd == -1) return false;
  std::shared_ptr<BaseSock> self = sock.SharedFromThis();
  Timeout replaced;  // released after the lock: it may hold a socket's last reference
  {
    os::MutexLock lock(mutex_);
    auto const it = table_.find(fd);
    if (it == table_.end()) {
      table_.emplace(fd, Timeout(std::move(self), milliseconds));
    } else if (it->second.Socket() == &sock) {
      it->second.Set(milliseconds);
    } else {
      // Left by an earlier socket that had the same descriptor number.
      replaced = std::move(it->second);
      it->second = Timeout(std::move(self), milliseconds);
    }
  }
  return true;
}

bool TlsTimerManagerImpl::ClearTimerEvent(BaseSock& sock) {
  int const fd = sock.GetSystemHandle();
  if (fd == -1) return false;
  os::MutexLock lock(mutex_);
  auto const it = table_.find(fd);
  if (it == table_.end() || it->second.Socket() != &sock) return false;
  // Erasing here would drop the table's socket reference while the mutex is held.
  it->second.Disarm();  // erased by the next run
  return true;
}

int TlsTimerManagerImpl::CheckAndRunAll() {
  std::vector<Timeout> expired;
  std::vector<Timeout> erased;  // released after the lock, like the expired ones
  int result = -1;
  {
    os::MutexLock lock(mutex_);
    for (auto it = table_.begin(); it != table_.end();) {
      Timeout& timer = it->second;
      if (!timer.IsActive()) {
        erased.push_back(std::move(timer));
        it = table_.erase(it);
      } else if (timer.HasExpired()) {
        // The copy keeps the socket alive, so the erase below cannot destroy it under the mutex.
        expired.push_back(timer);
        it = table_.erase(it);
      } else {
        int const left = static_cast<int>(timer.TimeLeft());
        if (result == -1 || left < result) result = left;
        ++it;
      }
    }
  }
  for (Timeout& timer : expired) timer.Trigger();
  return result;
}

std::size_t TlsTimerManagerImpl::Size() {
  os::MutexLock lock(mutex_);
  return table_.size();
}

}  // namespace Network
