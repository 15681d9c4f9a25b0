#pragma once
// The socket manager as its users and its sockets see it. Users create
// sockets through INetManager (NetFactory makes one, net/manager); every
// socket holds its manager as INetManagerImpl and reports through it: opened
// and closed descriptors, queued sends, blocked sends, statistics, receive
// callbacks for the post-processing thread, and its TLS handshake timer.
//
// Every socket is served by its manager's one service thread: each event,
// each queued send, each timer and, unless the manager post-processes on a
// second thread, each callback to the socket's user runs there. Sends from
// other threads only queue the packet and wake that thread.
//
// Thread contract: any thread, unless an operation says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Network {

class BaseSock;
class ITcpSock;
class ITcpListenSock;
class IUdpSock;
class INetManagerMulti;

// One receive callback queued for a manager's post-processing thread; the
// kind (1 UDP, 3 TCP) files its run time under the matching statistic.
class ICallbackJob {
 public:
  explicit ICallbackJob(std::int32_t kind) : kind_(kind) {}
  virtual ~ICallbackJob() = default;
  virtual void Run() = 0;
  std::int32_t Kind() const { return kind_; }

 private:
  std::int32_t kind_;
};

class INetManager {
 public:
  virtual ~INetManager() = default;
  // Starts the service thread (and the post-processing thread when asked
  // for); true when running. Start and Stop come from a controlling thread,
  // never from the service thread.
  virtual bool Start() = 0;
  // Ends the service thread, which closes every socket it serves.
  virtual void Stop() = 0;
  virtual bool IsStarted() = 0;
  // New sockets, in service but not yet open. A kind this build does not
  // have yet gives an empty pointer.
  virtual std::shared_ptr<IUdpSock> CreateUdpSock() = 0;
  virtual std::shared_ptr<ITcpSock> CreateTcpSock() = 0;
  virtual std::shared_ptr<ITcpSock> CreateTcpSecureSock() = 0;
  virtual std::shared_ptr<ITcpListenSock> CreateTcpListenSock() = 0;
  virtual bool IsLogOn() = 0;
  virtual unsigned GetNumSockets() = 0;
  // The sum of the load figures of the sockets in service.
  virtual std::uint64_t GetLoadFactor() = 0;
};

// A pool of managers behind the interface of one (NetManagerMulti); its
// members are the pool's INetManagerImpl managers.
class INetManagerMulti : public INetManager {
 public:
  // The least-loaded member, null without members.
  virtual INetManager* GetLeastLoadedNetManager() = 0;
  virtual std::vector<std::shared_ptr<IUdpSock>> CreateUdpSocks(unsigned int count) = 0;
  virtual std::vector<std::shared_ptr<ITcpSock>> CreateTcpSocks(unsigned int count) = 0;
  virtual std::vector<std::shared_ptr<ITcpSock>> CreateTcpSecureSocks(unsigned int count) = 0;
  virtual std::vector<std::shared_ptr<ITcpListenSock>> CreateTcpListenSocks(unsigned int count) = 0;
};

// One one-shot timer per socket, fired on the service thread.
class ITLSTimerManager {
 public:
  virtual bool SetTimerEvent(BaseSock& sock, unsigned int milliseconds) = 0;
  virtual bool ClearTimerEvent(BaseSock& sock) = 0;

 protected:
  ~ITLSTimerManager() = default;
};

// A manager's table of socket timers. The manager runs CheckAndRunAll once
// per pass of its service loop, before it waits, and waits no longer than
// the milliseconds it returns when they are 1 to 999 (-1: none armed).
class ITlsTimerTable : public ITLSTimerManager {
 public:
  virtual ~ITlsTimerTable() = default;
  virtual int CheckAndRunAll() = 0;
};

class INetManagerImpl : public INetManager, public ITLSTimerManager {
 public:
  // Duration statistics (microseconds), by index.
  enum NetStats : int {
    Total = 0,
    Wait = 1,
    UdpRecv = 2,
    UdpRecvCallback = 3,
    UdpSendSleep = 4,
    UdpSendSync = 5,
    UdpSendAsync = 6,
    TcpRecv = 7,
    TcpRecvCallback = 8,
    TcpSend = 9,
    TlsHandshake = 10,
    NetStatCount = 11,
  };
  // Byte and event counters, by index.
  enum NetStatCounters : int {
    UdpRecvBytes = 0,
    UdpSentSyncBytes = 1,
    UdpSentAsyncBytes = 2,
    UdpSendSyncDrops = 3,
    UdpSendAsyncDrops = 4,
    UdpSendSyncBlocks = 5,
    UdpSendAsyncBlocks = 6,
    TcpRecvBytes = 7,
    TcpSendBytes = 8,
    // Datagrams read and not delivered (no receiver, empty, or a socket
    // without receive address), and datagrams longer than the receive
    // packet, delivered cut.
    UdpRecvDrops = 9,
    UdpRecvTruncated = 10,
    // Datagrams that a synchronous sender which does not wait dropped
    // because another thread held the socket lock.
    UdpSendSyncBusy = 11,
    // Binary frames a TCP connection dropped because its send queue had no
    // room for them as it was, or no frame header was free
    // (ITcpSock::SendFrame).
    TcpSendDrops = 12,
    NetStatCounterCount = 13,
  };

  ~INetManagerImpl() override = default;

  virtual std::wstring const& Name() const = 0;
  // Whether sockets write their trace records (read once per socket).
  virtual bool LogIsOn() = 0;
  // Enters a new socket in the table; the creating thread holds its lock.
  virtual void AddSocketToService(std::shared_ptr<BaseSock> sock) = 0;
  // Registers the socket's descriptor with epoll (non-blocking, with the
  // events of its handler mask); false with errno set when it cannot.
  // A socket that was closed and is opened again comes back into service.
  virtual bool NotifySocketOpened(BaseSock& sock) = 0;
  // Clears the socket's timer, unregisters it and takes it out of service.
  virtual void NotifySocketClosed(BaseSock& sock) = 0;
  virtual void NotifySocketConnected(BaseSock& sock) = 0;
  // A packet was queued: the service thread asks sockets with queued data
  // to write (IDLE) in its next pass.
  virtual void NotifyPacketsReadyToSend(BaseSock& sock) = 0;
  // A send would block: writability is watched until the queue is empty.
  virtual void NotifySendBlock(BaseSock& sock) = 0;
  virtual void SetParentMultiManager(INetManagerMulti* parent) = 0;
  virtual INetManagerMulti* GetParentMultiManager() = 0;
  // Wakes the service thread out of its wait (nothing on that thread).
  virtual void KickOutOfWaiting() = 0;
  // Clock ticks of hrt::GetClock.
  virtual void NotifyStatistics(NetStats index, std::uint64_t start, std::uint64_t end) = 0;
  virtual void NotifyStatCounter(NetStatCounters index, std::uint64_t value) = 0;
  // Queues a receive callback for the post-processing thread; called on the
  // service thread, never with a socket lock held (a full ring makes TCP
  // jobs wait for the consumer, which takes socket locks).
  virtual void NotifyPacketReceived(std::shared_ptr<ICallbackJob> job) = 0;
  virtual bool IsAsyncPostProcessing() = 0;
  virtual void NotifyHandshakeCompleted(BaseSock& sock) = 0;
  // The socket's GetHandlerEventMask changed: its epoll registration follows
  // (a listener pauses accepting this way).
  virtual void NotifyEventMaskChanged(BaseSock& sock) = 0;
};

}  // namespace Network
