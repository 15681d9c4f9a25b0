#pragma once
// One IPv4 datagram socket served by a socket manager. It is opened from a
// UdpSockInfo: bound or not, with broadcast or multicast. It sends either at
// once on the caller's thread (synchronous mode) or through a bounded
// single-producer ring that the service thread drains (queued mode), and
// reads every datagram that arrives, handing it to the receiver on the
// service thread (or as a job for the post-processing thread).
//
// The queued path is for the realtime audio thread: Send with a packet
// moves it into a preallocated slot and wakes the service thread; it takes
// no lock and allocates nothing. The synchronous path holds the socket lock
// across sendto and gives up on a full system buffer after 100 ms; opened
// with WaitWhenBlocked off (the DMA thread's sockets) it waits neither for
// the buffer nor for the lock: a datagram that finds the lock held by
// another thread (an Open, Close or SetSendAddr) is dropped and counted
// (UdpSendSyncBusy). The lock's slow-hold report of such a send is a
// realtime note on the DMA thread (base/thread/lock_guard.h), and so is a
// failed send's record (synchronous or queued): that thread only counts the failure in the send
// state (ErrorState::Count), and the notes' writer makes the record, with
// the text it has elsewhere, and writes it; the send's returned record
// then carries no failure.
//
// Locks: the socket lock (recursive, BaseSock) for Open, Close,
// SetSendAddr, the synchronous send and each part of HandleSocketEvents, so
// a receiver may send on or close its socket inside a callback. Close,
// SetSendAddr and AttachReceiver take it ahead of the reads. The ring
// has no lock: one producer (the sending thread), one consumer (the service
// thread).
//
// Thread contract: any thread (one sending thread at a time in queued mode); HandleSocketEvents
// on the manager's service thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/stats/error_state.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/udp_sock_interfaces.h"

namespace os {
struct RealtimeNote;
}

namespace Network {

class UdpSock : public IUdpSock, public BaseSock, public std::enable_shared_from_this<UdpSock> {
  struct Key {
    explicit Key() = default;
  };

 public:
  // One queued datagram: exactly one of the packets, or neither (an empty
  // slot).
  struct SendPacketData {
    std::unique_ptr<Packet> packet;
    std::shared_ptr<Packet> sharedPacket;
    SockAddr destAddr;

    bool HoldsPacket() const { return packet != nullptr || sharedPacket != nullptr; }
    Packet const* Get() const { return packet ? packet.get() : sharedPacket.get(); }
    void Clear();
  };

  // Carries one received datagram to the receiver on the manager's
  // post-processing thread.
  class CallbackJob : public ICallbackJob {
   public:
    CallbackJob(std::weak_ptr<IUdpReceiver> receiver, std::weak_ptr<UdpSock> sock,
                std::unique_ptr<Packet> packet, SockAddr const& from)
        : ICallbackJob(kSockTypeUdp),
          receiver_(std::move(receiver)),
          sock_(std::move(sock)),
          packet_(std::move(packet)),
          fromAddr_(from) {}
    void Run() override;

   private:
    std::weak_ptr<IUdpReceiver> receiver_;
    std::weak_ptr<UdpSock> sock_;
    std::unique_ptr<Packet> packet_;
    SockAddr fromAddr_;
  };

  // Why a send failed: what its record says.
  enum class SendFailure : std::uint8_t {
    kInvalidSocket,
    kNoAddress,
    kBufferFull,  // synchronous: the system buffer stayed full
    kSendTo,
    kQueueFull,  // queued: the ring was full
  };

  // A synchronous send that finds the system buffer full for this long
  // drops its datagram.
  static constexpr std::uint64_t kSendBlockLimitMs = 100;
  static constexpr std::uint64_t kSendRetryMicros = 10;
  // One synchronous send in this many feeds the "UdpSendSync" statistic.
  static constexpr std::uint32_t kTimedSendEvery = 16;
  // One read event takes at most this many datagrams; level-triggered epoll
  // brings the rest in the next pass, so a flooded socket cannot hold the
  // service thread from the others.
  static constexpr unsigned kReadBurstDatagrams = 256;

  // The only way to make one: the socket must live in a shared pointer.
  static std::shared_ptr<UdpSock> Create(INetManagerImpl& manager);
  UdpSock(Key, INetManagerImpl& manager);
  ~UdpSock() override;

  // IUdpSock.
  INetManager& GetNetManager() const override { return Manager(); }
  ErrInfo Open(UdpSockInfo const& info) override;
  void Close() override;
  ErrInfo SetSendAddr(SockAddr const& addr) override;
  ErrInfo Send(char const* data, unsigned int size, SockAddr const& addr) override;
  ErrInfo Send(std::shared_ptr<Packet> packet, SockAddr const& addr) override;
  ErrInfo Send(std::unique_ptr<Packet> packet, SockAddr const& addr) override;
  UdpSockInfo const& GetUdpSockInfo() const override { return info_; }
  UdpSock* GetUdpSockPtr() override { return this; }

  // The receiver of an open socket that was opened without one (the
  // self-reopening socket's plain socket gets its receiver only once it is
  // in use); nothing on a closed socket.
  void AttachReceiver(std::weak_ptr<IUdpReceiver> receiver);

  // BaseSock.
  std::shared_ptr<BaseSock> SharedFromThis() override;
  int GetType() const override { return kSockTypeUdp; }
  unsigned GetHandlerEventMask() const override;
  bool NeedsWatching() const override { return !sendOnly_.load(); }
  int HandleSocketEvents(unsigned bits) override;
  bool IsReadyToSend() override;
  unsigned GetLoadFactor() const override { return info_.LoadFactor; }
  void implOnError(ErrInfo const& error) override;
  void implOnClose(ErrInfo const& error) override;

 private:
  ErrInfo OpenSystemSocket(ErrInfo& err);
  // Raises the system receive buffer to what the info asks for; a refusal
  // is traced, the socket opens anyway.
  void GrowReceiveBuffer(int fd);
  // Closes (out of service) and returns the system error with the text.
  template <class Text>
  ErrInfo OpenFailed(ErrInfo& err, int code, Text&& text);
  // Out of the manager's service without a descriptor to close.
  void LeaveService();
  ErrInfo SendSync(char const* data, unsigned int size, SockAddr const& addr);
  ErrInfo SendAsync(SendPacketData& item);
  // A packet form's item: sent at once, or queued (the item is emptied).
  ErrInfo SendItem(SendPacketData& item);
  bool OnWriteEvent();
  int ReadPart(int result);
  ErrInfo& SetSendErrState(ErrInfo& result, SockAddr const& dest);
  // A send's failure (`code`: the errno of kSendTo) and its success, which
  // ends a run of failures. The record goes into `err`, as
  // SetSendErrState leaves it; on a thread with realtime notes (the DMA
  // thread) the failure is only counted, and the notes' writer makes the
  // record and writes it (`err` stays as it is: a failed record would have
  // to be allocated).
  ErrInfo& SendFailed(ErrInfo& err, SendFailure failure, int code, SockAddr const& dest);
  void SendWent(ErrInfo& err, SockAddr const& dest);
  void NoteSend(ErrorState::Change change, SendFailure failure, int code, ErrInfo const& err,
                SockAddr const& dest);
  // The notes' writer's side: makes the record and lets it write itself.
  static void WriteSendNote(os::RealtimeNote const& note, std::wstring& out);
  void EmptyInFlight();
  // Counts a thread among lockWaiters_ until it holds the lock.
  class LockTurn;
  // The socket lock, taken under a LockTurn.
  class TurnLock;
  // The reading threads wait here until no other thread waits for the lock.
  void LetLockWaitersFirst();
  // The default destination, readable without the lock.
  void PublishSendAddr(SockAddr const& addr);
  SockAddr DefaultSendAddr() const;

  UdpSockInfo info_;
  // Threads that wait for the socket lock to close the socket, attach its
  // receiver or change its destination. A mutex goes to no waiter in
  // particular, and under a flood the reading threads took it back at once,
  // burst after burst: a Close waited for up to a minute. The service
  // thread ends its read burst, and both reading threads hold their next
  // turn, while one waits.
  std::atomic<unsigned> lockWaiters_{0};
  SendPacketData inFlight_;
  std::atomic<bool> inFlightHeld_{false};
  std::vector<SendPacketData> sendQueue_;
  std::atomic<unsigned int> readIndex_{0};
  std::atomic<unsigned int> writeIndex_{0};
  std::unique_ptr<ErrorState> sendErrState_;
  bool readyToWrite_ = true;
  // Synchronous sends so far (under the socket lock), for the sampling.
  std::uint32_t syncSends_ = 0;
  // Copies of info_ fields read by the sending thread and the manager
  // without the lock.
  std::atomic<bool> syncSend_{true};
  std::atomic<bool> sendOnly_{false};
  // WaitWhenBlocked: a synchronous send waits for the socket lock too.
  std::atomic<bool> waitForLock_{true};
  // The system socket is connected to the default destination (a send-only
  // socket), under the socket lock.
  bool connected_ = false;
  std::atomic<std::uint64_t> sendAddr_;
  // Receive jobs made under the socket lock, handed to the post-processing
  // ring after it is released.
  std::vector<std::shared_ptr<ICallbackJob>> pendingJobs_;
};

}  // namespace Network
