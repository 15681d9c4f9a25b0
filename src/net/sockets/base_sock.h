#pragma once
// The part of every socket (TCP, TLS, UDP, listening) that its manager
// drives: the descriptor, the socket's recursive lock, its slot in the
// manager's table, the epoll registration, the write-watching flag, connect
// timing, the trace records, and the virtual operations through which the
// service thread hands the socket its events. A concrete socket derives from
// its user interface first, from BaseSock second and from
// std::enable_shared_from_this; it always lives in a std::shared_ptr made by
// its manager.
//
// Locks: the socket lock is recursive (the manager holds it while it calls
// OnError; doClose holds it while the manager takes it again) and is always
// taken before the manager's table mutex, never after. It lends a waiting
// thread's priority to its holder: the manager's realtime service thread
// waits for it where an ordinary thread opens or uses the socket (a server
// link being connected while another carries the stream's frames).
//
// Thread contract: any thread; HandleSocketEvents and OnTimerEvent on the manager's service
// thread; the service index, registration and write-watching fields only by the manager.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/err_info.h"
#include "base/process/usage_counter.h"
#include "base/text/string_format.h"
#include "base/thread/lock_guard.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/socket_codes.h"

class IDebugLog;

namespace Network {

// The socket lock's guard. With lock reports on it is the timed LockGuard;
// otherwise a plain lock, without the four clock readings a timed hold
// costs (a synchronous UDP send takes the socket lock for every datagram).
class SockLockGuard {
 public:
  using Mutex = DebugMutex<std::recursive_mutex>;
  SockLockGuard(Mutex& mutex, std::uint32_t thresholdMs, wchar_t const* label) {
    if (DbgLockGuardImpl::IsLoggingOn()) {
      timed_.emplace(mutex, thresholdMs, label);
    } else {
      mutex.lock();
      plain_ = &mutex;
    }
  }
  // Takes the lock only if no other thread holds it (OwnsLock tells).
  SockLockGuard(Mutex& mutex, std::uint32_t thresholdMs, wchar_t const* label, std::try_to_lock_t) {
    if (!mutex.try_lock()) return;
    if (DbgLockGuardImpl::IsLoggingOn())
      timed_.emplace(mutex, std::adopt_lock, thresholdMs, label);
    else
      plain_ = &mutex;
  }
  ~SockLockGuard() {
    if (plain_ != nullptr) plain_->unlock();
  }
  SockLockGuard(SockLockGuard const&) = delete;
  SockLockGuard& operator=(SockLockGuard const&) = delete;

  bool OwnsLock() const { return plain_ != nullptr || timed_.has_value(); }

 private:
  std::optional<LockGuard<Mutex>> timed_;
  Mutex* plain_ = nullptr;
};

class BaseSock {
 public:
  using SockMutex = DebugMutex<std::recursive_mutex>;
  using SockLock = SockLockGuard;
  // Reports of slow socket locks start at this hold time.
  static constexpr std::uint32_t kLockReportMs = 5;

  BaseSock(INetManagerImpl& manager, std::wstring const& className);
  // Does not close the descriptor: a socket is closed before it is destroyed.
  virtual ~BaseSock();
  BaseSock(BaseSock const&) = delete;
  BaseSock& operator=(BaseSock const&) = delete;

  // A shared pointer from the socket's owner; std::bad_weak_ptr without one.
  virtual std::shared_ptr<BaseSock> SharedFromThis() = 0;
  // Closes the socket (through doClose) and tells or forgets its user.
  virtual void Close() = 0;
  virtual int GetType() const { return kSockTypeBase; }
  // The handler event bits the socket wants (its epoll registration).
  virtual unsigned GetHandlerEventMask() const { return 0; }
  // False for a socket that needs no event at all (one that only sends, on
  // its caller's thread): the manager keeps it in service without watching
  // its descriptor.
  virtual bool NeedsWatching() const { return true; }
  // Acts on the bits on the service thread; the result only goes to the
  // manager's trace.
  virtual int HandleSocketEvents(unsigned bits) = 0;
  virtual bool IsReadyToSend() { return false; }
  virtual bool IsConnectInProgress() { return false; }
  // The socket's share of its manager's load.
  virtual unsigned GetLoadFactor() const = 0;
  // The socket's timer expired (service thread).
  virtual void OnTimerEvent() {}
  // Reactions to an error and to a close by the peer or the system; called
  // with the socket lock held.
  virtual void implOnError(ErrInfo const& error) = 0;
  virtual void implOnClose(ErrInfo const& error) = 0;

  operator SockMutex&() { return mutex_; }
  SockMutex& GetSockMutex() { return mutex_; }

  bool IsHandleValid() const { return fd_.load(std::memory_order_acquire) != -1; }
  int GetSystemHandle() const { return fd_.load(std::memory_order_acquire); }
  // Clears (true) or sets (false) O_NONBLOCK; false without a descriptor or
  // when the system refuses.
  bool SetSocketBlockingMode(bool blocking);

  // Clock ticks (hrt::GetClock).
  std::uint64_t GetConnectTime() const { return connectEnd_ - connectStart_; }
  std::uint64_t GetConnectTimeout() const { return connectTimeout_; }
  std::uint64_t GetConnectStartTime() const { return connectStart_; }
  std::uint64_t GetConnectEndTime() const { return connectEnd_; }

  // "<manager>: socket <fd> (<identity>): <text>" at level 2, with the trace on.
  void LogRecord(wchar_t const* text);
  // The names of the set bits, with the trace on; kind is "TCP", "UDP"...
  void doLogSocketEvents(wchar_t const* kind, unsigned bits);
  // The subclass's reaction under the socket lock.
  void OnError(ErrInfo const& error);
  void OnClose(ErrInfo const& error);
  // Tells the manager, shuts a TCP or TLS descriptor down both ways and
  // closes it; false (and nobody told) when there is no descriptor.
  bool doClose();

  // The manager's name as the first field of every trace record.
  std::wstring const& LogPrefix() const { return logPrefix_; }
  bool TraceOn() const { return logOn_; }
  // A stable per-socket identity for the "(%08X)" field of log records.
  unsigned Identity() const {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this));
  }
  std::int32_t SerialNumber() const { return serial_; }
  // The bit names as the traces print them ("FD_ACCEPT FD_READ ").
  static std::wstring EventBitsToStr(unsigned bits);

  // Manager side. The slot in the manager's table (-1: not in service).
  std::int32_t GetServiceIndex() const { return serviceIndex_.load(std::memory_order_acquire); }
  void SetServiceIndex(std::int32_t index) {
    serviceIndex_.store(index, std::memory_order_release);
  }
  // The identity of the current epoll registration (0: none); events of an
  // earlier registration carry another one.
  std::uint32_t GetRegistration() const { return registration_.load(std::memory_order_acquire); }
  void SetRegistration(std::uint32_t id) { registration_.store(id, std::memory_order_release); }
  // Writability is watched (EPOLLOUT for FD_WRITE); changed under the lock.
  bool IsWriteWatched() const { return writeWatched_.load(std::memory_order_acquire); }
  void SetWriteWatched(bool on) { writeWatched_.store(on, std::memory_order_release); }

 protected:
  INetManagerImpl& Manager() const { return manager_; }
  // Set and cleared under the socket lock.
  void SetSystemHandle(int fd) { fd_.store(fd, std::memory_order_release); }
  void SetConnectStartTime(std::uint64_t ticks) { connectStart_ = ticks; }
  void SetConnectEndTime(std::uint64_t ticks) { connectEnd_ = ticks; }
  void SetConnectTimeout(std::uint64_t ticks) { connectTimeout_ = ticks; }

  // A trace record at the level (IDebugLog::kNoLevel: without level) when
  // the trace is on; the format's %ls arguments are wide C strings.
  template <class... Args>
  void Trace(int level, wchar_t const* format, Args... args) const {
    if (logOn_) Write(level, wstring_format(format, args...));
  }
  // A record whatever the trace switch says.
  template <class... Args>
  void Report(int level, wchar_t const* format, Args... args) const {
    Write(level, wstring_format(format, args...));
  }
  void Write(int level, std::wstring&& text) const;

 private:
  std::wstring lockName_;  // the mutex keeps a pointer to it
  SockMutex mutex_;
  std::shared_ptr<IDebugLog> log_;
  INetManagerImpl& manager_;
  std::wstring logPrefix_;
  std::atomic<int> fd_{-1};
  bool logOn_;
  std::atomic<std::int32_t> serviceIndex_{-1};
  std::int32_t serial_;
  std::uint64_t connectStart_ = 0;
  std::uint64_t connectEnd_ = 0;
  std::uint64_t connectTimeout_ = 0;
  cmn::UsageCounter<BaseSock> usage_{"BaseSock"};
  std::atomic<bool> writeWatched_{false};
  std::atomic<std::uint32_t> registration_{0};
};

}  // namespace Network
