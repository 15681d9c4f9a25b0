#pragma once
// The JSON connections of one socket manager: listens for JSON clients,
// makes outgoing connections, keeps the table of live connections by
// socket, runs the idle check (keep-alive "idle" messages, dropping of
// silent peers) and keeps ended connections alive for 10 s before letting
// them go, so that a callback still running on another thread never sees a
// destroyed connection.
//
// Lock order: a socket's lock before the table mutex. The manager never
// calls into a socket or a connection while it holds the table mutex
// (socket callbacks end connections with the socket lock held, and ending
// takes the table mutex), and never holds both of its mutexes.
//
// Thread contract: any thread; Init before the first connection; the receiver is called on the
// service thread and on the thread that ends a connection, between Start and the end of Stop:
// once Stop (or the destructor) returns, no call into the receiver runs on any other thread.
// Stop therefore waits for those calls: its caller holds no lock the receiver takes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/core/component_info.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/json/call_gate.h"
#include "net/json/json_tcp_interfaces.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"

class IDebugLog;

namespace Network {

class INetManager;
class INetworkEncoder;
class JsonTcpConnect;

class JsonTcpManager : public IJsonTcpManager,
                       public ITcpListenSockManager,
                       public std::enable_shared_from_this<JsonTcpManager> {
 public:
  // Ended connections are kept this long.
  static constexpr std::int64_t kReleaseDelayMs = 10000;

  static std::shared_ptr<JsonTcpManager> Create(ComponentInfo const& component, unsigned int index,
                                                INetManager& netManager, INetworkEncoder* encoder);
  ~JsonTcpManager() override;

  unsigned int GetIndex() const override { return index_; }
  ErrInfo Init(JsonTcpManagerInfo const& info) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return started_.load(); }
  ErrInfo CreateClientConnect(std::shared_ptr<IJsonTcpConnect>& connect, SockAddr const& local,
                              SockAddr const& remote, std::wstring const& id, bool secure) override
      EXCLUDES(connectsMutex_);
  ErrInfo StartListen(SockAddr const& addr, bool secure) override EXCLUDES(listenMutex_);
  void StopListen() override EXCLUDES(listenMutex_);
  void IdleBackground() override EXCLUDES(connectsMutex_, destroyedMutex_);

  // ITcpListenSockManager, on the service thread.
  std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock* listener,
                                          std::shared_ptr<ITcpSock> const& sock) override
      EXCLUDES(connectsMutex_);
  void OnError(ITcpListenSock* listener, ErrInfo const& error) override;

  // For the connections.
  std::shared_ptr<JsonTcpConnect> EraseConnect(ITcpSock* sock)
      EXCLUDES(connectsMutex_, destroyedMutex_);
  std::shared_ptr<JsonTcpConnect> FindConnect(ITcpSock* sock) EXCLUDES(connectsMutex_);
  // Calls `tell` with the receiver, unless the manager has stopped.
  template <class Tell>
  void Report(Tell const& tell) {
    CallGate::Pass const pass(reports_);
    IJsonTcpReceiver* const receiver = receiver_.load();
    if (pass && receiver != nullptr) tell(*receiver);
  }
  IJsonMsgFactory* MsgFactory() const { return msgFactory_.load(); }
  JsonTcpKeepAliveSettings KeepAlive() const EXCLUDES(infoMutex_);
  std::shared_ptr<IDebugLog> const& Log() const { return log_; }
  std::wstring const& LogPrefix() const { return logPrefix_; }
  bool Verbose() const { return verbose_; }
  // Connections in the table and in the release list (tests, statistics).
  std::size_t ConnectCount() EXCLUDES(connectsMutex_);
  std::size_t ReleaseListSize() EXCLUDES(destroyedMutex_);

 private:
  JsonTcpManager(ComponentInfo const& component, unsigned int index, INetManager& netManager,
                 INetworkEncoder* encoder);

  std::vector<std::shared_ptr<JsonTcpConnect>> Snapshot() EXCLUDES(connectsMutex_);
  // One scan: the keep-alive list and the first connection to drop.
  std::shared_ptr<JsonTcpConnect> Scan(std::vector<std::shared_ptr<JsonTcpConnect>>& quiet);
  void ReleaseOld() EXCLUDES(destroyedMutex_);
  // Ends every connection of the table; `report` says whether the receiver
  // hears of it.
  void EndAll(bool report) EXCLUDES(connectsMutex_);

  std::shared_ptr<IDebugLog> const log_;
  std::wstring const logPrefix_;
  bool const verbose_;
  std::wstring const name_;
  unsigned int const index_;
  INetManager& netManager_;
  mutable os::Mutex infoMutex_;
  JsonTcpKeepAliveSettings keepAlive_ GUARDED_BY(infoMutex_);
  std::atomic<IJsonTcpReceiver*> receiver_{nullptr};
  // The receiver's owner may go once Stop returns: a report that began on
  // the service thread is waited for.
  CallGate reports_;
  std::atomic<IJsonMsgFactory*> msgFactory_{nullptr};
  os::Mutex listenMutex_;
  std::shared_ptr<ITcpListenSock> listenSock_ GUARDED_BY(listenMutex_);
  os::Mutex connectsMutex_;
  std::map<ITcpSock*, std::shared_ptr<JsonTcpConnect>> connects_ GUARDED_BY(connectsMutex_);
  std::atomic<bool> started_{false};
  INetworkEncoder* const encoder_;
  os::Mutex destroyedMutex_;
  std::deque<std::pair<std::int64_t, std::shared_ptr<JsonTcpConnect>>> destroyed_
      GUARDED_BY(destroyedMutex_);
};

class JsonTcpFactory {
 public:
  static std::shared_ptr<IJsonTcpManager> CreateJsonTcpManager(ComponentInfo const& component,
                                                               unsigned int index,
                                                               INetManager& netManager,
                                                               INetworkEncoder* encoder);
};

}  // namespace Network
