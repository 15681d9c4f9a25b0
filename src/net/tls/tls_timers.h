#pragma once
// The socket timers of one socket manager: at most one one-shot timer per
// socket, keyed by the socket's descriptor. A TLS socket arms one to bound
// its handshake; the manager clears it when the handshake completes or the
// socket closes, and runs the table once per pass of its service loop
// (CheckAndRunAll), which fires the expired timers after letting go of the
// table's lock and tells the loop how long it may wait.
//
// An entry belongs to the socket that armed it: a descriptor number that a
// closed socket left behind and a new socket got never lets the old entry
// stand in for the new socket's timer. Expiry is measured on the monotonic
// clock, so setting the wall clock moves no timer.
//
// Thread contract: SetTimerEvent and ClearTimerEvent any thread; CheckAndRunAll on the
// manager's service thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/net_manager_interfaces.h"

namespace Network {

class BaseSock;

// One timer. A copy shares the socket and copies the callback.
class Timeout {
 public:
  Timeout() = default;
  // Inactive, holding the socket.
  explicit Timeout(std::shared_ptr<BaseSock> sock);
  // Armed for the socket's OnTimerEvent when it has a descriptor.
  Timeout(std::shared_ptr<BaseSock> sock, unsigned int milliseconds);

  // Re-arms from now (disarms when the socket has no descriptor).
  void Set(unsigned int milliseconds);
  // Fires and disarms an armed, expired timer; true when it fired.
  bool Check();
  // Check without the time test.
  void Trigger();
  // Milliseconds left; 0 once expired.
  std::uint32_t TimeLeft() const;

  // Inactive, without a callback; keeps the socket.
  void Disarm();
  bool IsActive() const { return active_; }
  bool HasExpired() const;
  BaseSock* Socket() const { return socket_.get(); }

 private:
  void Fire();

  bool active_ = false;
  std::int64_t start_ = 0;   // monotonic nanoseconds (hrt::GetClock)
  std::int64_t period_ = 0;  // milliseconds
  std::shared_ptr<BaseSock> socket_;
  std::function<void(BaseSock&)> callback_;
};

class TlsTimerManagerImpl final : public ITlsTimerTable {
 public:
  TlsTimerManagerImpl() = default;
  // Entries left release their sockets unfired.
  ~TlsTimerManagerImpl() override = default;
  TlsTimerManagerImpl(TlsTimerManagerImpl const&) = delete;
  TlsTimerManagerImpl& operator=(TlsTimerManagerImpl const&) = delete;

  // False (nothing stored) without a descriptor; otherwise arms the
  // socket's timer from now.
  bool SetTimerEvent(BaseSock& sock, unsigned int milliseconds) override EXCLUDES(mutex_);
  // False without a descriptor or without an armed or disarmed entry of this
  // socket; the entry stays until the next CheckAndRunAll.
  bool ClearTimerEvent(BaseSock& sock) override EXCLUDES(mutex_);
  // Erases disarmed entries, fires the expired ones (after the lock), and
  // returns the milliseconds to the nearest pending one, -1 for none.
  int CheckAndRunAll() override EXCLUDES(mutex_);

  // Entries in the table (armed or waiting to be erased).
  std::size_t Size() EXCLUDES(mutex_);

 private:
  os::Mutex mutex_;
  std::unordered_map<int, Timeout> table_ GUARDED_BY(mutex_);
};

}  // namespace Network
