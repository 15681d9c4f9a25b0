#pragma once
// One non-blocking TCP connection served by a socket manager: an outgoing
// one (made empty by CreateTcpSock and connected by Open) or an accepted one
// (made connected from an accepted descriptor by the listening socket). Users
// queue packets with Send from any thread and hear of the connection through
// their ITcpSockManager; the manager's service thread calls
// HandleSocketEvents, which reads what is available, writes the queue until
// the kernel would block, and reports.
//
// For subclasses (the TLS connection): the hooks OnTcpConnectCompleted,
// ProcessInboundData, PreprocessOutboundData and OnAcceptEvent are called at
// fixed points of the flow; TcpSock::Send(const void*, unsigned) queues raw
// bytes through this class's own packet Send, and TcpSock::ProcessInboundData
// delivers a packet to the user.
//
// Locks: the socket lock (recursive, BaseSock) for Open, Close and the whole
// of HandleSocketEvents, so the callbacks of one connection never overlap;
// the queue mutex alone for Send, SendFrame and GetQueueSize, and always
// inside the socket lock. The queue mutex lends its priority to its holder
// (os::InheritPriority): the realtime audio thread queues RTP frames
// (SendFrame) beside the service thread's writes and other threads' sends.
//
// Thread contract: any thread; HandleSocketEvents and the On*Event handlers on the manager's
// service thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/packet_queue.h"
#include "net/sockets/recv_packet_pool.h"
#include "net/sockets/tcp_sock_interfaces.h"

namespace Network {

class TcpSock : public ITcpSock, public BaseSock, public std::enable_shared_from_this<TcpSock> {
 public:
  // Carries one received packet to the user on the manager's
  // post-processing thread.
  // A job without a packet carries the close that followed the data.
  class CallbackJob : public ICallbackJob {
   public:
    CallbackJob(std::weak_ptr<ITcpSockManager> user, std::weak_ptr<TcpSock> sock,
                std::shared_ptr<Packet> packet)
        : ICallbackJob(kSockTypeTcp),
          user_(std::move(user)),
          sock_(std::move(sock)),
          packet_(std::move(packet)) {}
    void Run() override;
    // What the peer sent before it closed, and the close itself, are still
    // delivered after the socket has closed.
    void SetBeforePeerClose() { beforePeerClose_ = true; }
    void SetClose(ErrInfo const& error) {
      close_ = error;
      close_.Silent();
      beforePeerClose_ = true;
    }

   private:
    std::weak_ptr<ITcpSockManager> user_;
    std::weak_ptr<TcpSock> sock_;
    std::shared_ptr<Packet> packet_;
    ErrInfo close_;
    bool beforePeerClose_ = false;
  };

  // A read burst stops after this many bytes and goes on in the next pass,
  // so that one fast peer cannot hold the service thread.
  static constexpr std::uint32_t kReadBurstBytes = 256 * 1024;
  // One write hands the kernel at most this many queued packets, and stops
  // adding packets once this many bytes are gathered.
  static constexpr std::size_t kGatherPackets = 64;
  static constexpr std::size_t kGatherBytes = 256 * 1024;
  // The send queue's ring, made with the socket: room for a JSON
  // connection's binary frames up to the 2000 packets past which it refuses
  // them, and for as many JSON units besides. SendFrame never grows it.
  static constexpr std::size_t kQueueSlots = 4096;

  // Outgoing: no descriptor, Disconnected.
  explicit TcpSock(INetManagerImpl& manager);
  // Accepted: the descriptor is connected; the info is copied.
  TcpSock(INetManagerImpl& manager, int fd, TcpSockInfo const& info);
  ~TcpSock() override;

  // ITcpSock.
  INetManager& GetNetManager() const override { return Manager(); }
  ErrInfo Open(TcpSockInfo const& info) override;
  void Close() override;
  ErrInfo Send(void const* data, unsigned int size) override;
  ErrInfo Send(std::shared_ptr<Packet>* packets, unsigned int count) override;
  ErrInfo Send(std::shared_ptr<Packet> packet) override;
  FrameSend SendFrame(std::shared_ptr<Packet> const& header,
                      std::shared_ptr<Packet> const& body) override;
  TcpSockInfo const& GetTcpSockInfo() const override { return info_; }
  int GetConnectState() const override;
  void LogRecord(wchar_t const* text) override { BaseSock::LogRecord(text); }
  unsigned GetQueueSize() const override;
  bool IsHandleValid() const override { return BaseSock::IsHandleValid(); }

  // BaseSock.
  std::shared_ptr<BaseSock> SharedFromThis() override;
  int HandleSocketEvents(unsigned bits) override;
  bool IsReadyToSend() override;
  int GetType() const override { return kSockTypeTcp; }
  unsigned GetHandlerEventMask() const override;
  bool IsConnectInProgress() override { return state_.load() == kConnecting; }
  void implOnError(ErrInfo const& error) override;
  void implOnClose(ErrInfo const& error) override;
  unsigned GetLoadFactor() const override { return info_.LoadFactor; }

  // For the listening socket: the user of an accepted connection, and the
  // job that reports an accepted TLS connection once its handshake is done.
  void SetSockManager(std::weak_ptr<ITcpSockManager> user);
  void SetAcceptCompletionJob(std::function<bool()> job);

  // Hooks, see the top of this file. OnAcceptEvent is called by the
  // listening socket on a freshly accepted TLS connection.
  virtual ErrInfo OnTcpConnectCompleted();
  virtual ErrInfo ProcessInboundData(std::shared_ptr<Packet> packet);
  virtual ErrInfo PreprocessOutboundData();
  virtual bool OnAcceptEvent() { return true; }

 protected:
  virtual bool OnConnectEvent();
  virtual bool OnReadEvent();
  virtual bool OnWriteEvent();
  virtual int OnCloseEvent();

  std::function<bool()>& AcceptCompletionJob() { return acceptJob_; }
  // The events under the socket lock.
  int HandleLocked(unsigned bits);
  // One read burst; bounded unless the peer has hung up.
  bool ReadAvailable(bool toTheEnd);
  // The packets reads and decryption fill (under the socket lock).
  RecvPacketPool& RecvPackets() { return recvPackets_; }
  // The peer or the system ended the connection: the user's OnClose, after
  // every received byte (with post-processing the close queues behind the
  // data). The caller closes the socket.
  void ReportClose(ErrInfo const& error);

 private:
  // Drops every queued packet (under the socket lock).
  void ClearQueue() EXCLUDES(queueMutex_);
  void DiscardUrgentData();
  // Takes `written` bytes off the front of the queue.
  void ConsumeWritten(std::size_t written) EXCLUDES(queueMutex_);
  void LogOpenStep(int level, wchar_t const* what);
  // `host` is the address the failed step was about (bind: the local one).
  ErrInfo OpenFailed(ErrInfo& err, int code, wchar_t const* what, SockAddr const& host);

  TcpSockInfo info_;
  mutable os::Mutex queueMutex_;
  // A ring that only grows, made with its working length: RTP frames from
  // the audio thread queue without allocating, and never grow it.
  PacketQueue queue_ GUARDED_BY(queueMutex_){kQueueSlots};
  // Bytes of the front packet already written: a packet the kernel takes in
  // part is finished from here, without changing the caller's packet.
  std::uint32_t frontOffset_ = 0;
  bool writeReady_ = true;
  bool readReady_ = true;
  std::atomic<std::int32_t> state_{kDisconnected};
  std::function<bool()> acceptJob_;
  // Receive jobs made under the socket lock, handed to the post-processing
  // ring after it is released (a full ring waits for the consumer, which
  // takes the socket lock).
  std::vector<std::shared_ptr<ICallbackJob>> pendingJobs_;
  // What the reads go into (service thread, under the socket lock).
  RecvPacketPool recvPackets_;
};

}  // namespace Network
