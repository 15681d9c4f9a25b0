#pragma once
// A UDP socket that keeps trying to open: behind IUdpSock it holds at most
// one plain UdpSock, made anew by its manager for every attempt. When Open
// fails it returns the failure and hands itself to the process-wide
// re-opener, which tries again with the same parameters every 5 seconds
// until an attempt succeeds, the socket is closed, or its users drop it.
// Until then sends fail with "Send() - socket not opened" (logged at most
// once a minute); once open, every operation goes to the plain socket.
//
// Locks: the socket's mutex guards the pending mark, the parameters and the
// replacing of the plain socket; it is taken after the re-opener's mutex,
// never before, and never held while a plain socket is made, opened or
// closed (a receiver may close this socket from inside a callback, under
// the plain socket's lock). A plain socket gets the receiver only once it
// is in use, so a Close that overtakes an attempt leaves nothing delivered
// after it. The send path takes no lock: it pins the plain socket in use
// (os::PinnedSlot), which no other thread ends while it is pinned and the
// sending thread never ends; the Close that takes a plain socket out lets
// it go unless a send still pins it, which leaves it to a later Close or to
// this socket's end. On a thread with realtime notes (the
// DMA thread) a send while not open is only counted in the send state, and
// the notes' writer makes and writes its record.
//
// Thread contract: any thread (as the plain socket); TryOpen on the re-opener's thread.
// A receiver may Close the socket inside its callback, on the manager's
// service thread, and the owner may drop the socket as soon as it sees it
// closed (its plain socket gone from the manager), while that Close still
// runs: Close holds a reference of its own until it returns, so the last
// one may go there, and the socket ends on the service thread. The plain
// socket's descriptor is closed just after it leaves the manager: an Open
// of the same address is sure to bind only once that Close has returned.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/pinned_slot.h"
#include "net/sockets/udp_sock_interfaces.h"

class ErrorState;
class IDebugLog;

namespace os {
struct RealtimeNote;
}

namespace Network {

class UdpSockAuto : public IUdpSock, public std::enable_shared_from_this<UdpSockAuto> {
  struct Key {
    explicit Key() = default;
  };

 public:
  // The only way to make one: a failed Open hands the re-opener a shared
  // pointer to the socket.
  static std::shared_ptr<UdpSockAuto> Create(INetManager& manager);
  UdpSockAuto(Key, INetManager& manager);
  // Closes; the re-opener's entry expires with the object.
  ~UdpSockAuto() override;
  UdpSockAuto(UdpSockAuto const&) = delete;
  UdpSockAuto& operator=(UdpSockAuto const&) = delete;

  // IUdpSock.
  INetManager& GetNetManager() const override;
  // OK when the socket opened now; the plain socket's error when it did
  // not (the re-opener takes over); refused while a re-open is pending or
  // the socket is open.
  ErrInfo Open(UdpSockInfo const& info) override EXCLUDES(mutex_);
  // Closes the plain socket and ends any pending re-open: nothing opens
  // and nothing is delivered afterwards. Keeps the socket alive until it
  // returns (see the thread contract).
  void Close() override EXCLUDES(mutex_);
  ErrInfo SetSendAddr(SockAddr const& addr) override EXCLUDES(mutex_);
  ErrInfo Send(char const* data, unsigned int size, SockAddr const& addr) override;
  ErrInfo Send(std::shared_ptr<Packet> packet, SockAddr const& addr) override;
  ErrInfo Send(std::unique_ptr<Packet> packet, SockAddr const& addr) override;
  // Not to be read while Open runs on another thread.
  UdpSockInfo const& GetUdpSockInfo() const override { return info_; }
  UdpSock* GetUdpSockPtr() override;

  // The re-opener's attempt: true when nothing is left to try (open, or
  // closed meanwhile), false when it failed.
  bool TryOpen() EXCLUDES(mutex_);

  // Observation point: re-open attempts completed so far.
  std::uint32_t GetReopenAttempts() const { return attempts_.load(); }
  // When the last two attempts started (monotonic clock ticks; 0: none).
  std::uint64_t GetLastAttemptTime() const { return lastAttemptAt_.load(); }
  std::uint64_t GetPreviousAttemptTime() const { return previousAttemptAt_.load(); }
  bool IsReopenPending() EXCLUDES(mutex_);

 private:
  // A new plain socket opened with the parameters but without the
  // receiver; the result of its Open. Called without the mutex.
  ErrInfo OpenPlain(UdpSockInfo const& info, std::wstring const& prefix,
                    std::shared_ptr<IUdpSock>& plain) EXCLUDES(mutex_);
  // The plain socket in use (a reference, for the threads that may lock).
  std::shared_ptr<IUdpSock> Current() const { return sock_.Get(); }
  void SetCurrent(std::shared_ptr<IUdpSock> const& plain) { (void)sock_.Exchange(plain); }
  std::shared_ptr<IUdpSock> TakeCurrent() { return sock_.Exchange(nullptr); }
  // Gives the plain socket, now in sock_, the receiver.
  static void PutInUse(std::shared_ptr<IUdpSock> const& plain,
                       std::weak_ptr<IUdpReceiver> receiver);
  // Tells the send state whether the plain socket is there to send on;
  // `err` gets the failure when it is not (on a thread with realtime notes
  // the state only counts, and the notes' writer makes the records).
  bool TellSendState(bool open, ErrInfo& err);
  // The notes' writer's side: makes the record and lets it write itself.
  static void WriteSendNote(os::RealtimeNote const& note, std::wstring& out);
  void Log(std::wstring&& text) const;

  std::shared_ptr<IDebugLog> log_;
  std::wstring logPrefix_ GUARDED_BY(mutex_);
  INetManager& netManager_;
  bool logOn_ = false;
  // The plain socket in use; the send path pins it.
  os::PinnedSlot<IUdpSock> sock_;
  // Written by Open under the mutex; read by TryOpen under it.
  UdpSockInfo info_;
  bool reopenPending_ GUARDED_BY(mutex_) = false;
  // An Open is making its plain socket.
  bool opening_ GUARDED_BY(mutex_) = false;
  // Counts the Closes: an attempt that finds it changed was overtaken by one.
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  std::unique_ptr<ErrorState> sendErrState_;
  std::unique_ptr<ErrorState> openErrState_;
  os::Mutex mutex_;
  std::atomic<std::uint32_t> attempts_{0};
  std::atomic<std::uint64_t> lastAttemptAt_{0};
  std::atomic<std::uint64_t> previousAttemptAt_{0};
};

}  // namespace Network
