#pragma once
// JSON messaging over TCP as its users see it: a connection
// (IJsonTcpConnect) carries JSON messages with attachments and binary
// packet frames over one TCP or TLS socket; a manager (IJsonTcpManager)
// listens, connects, keeps the table of live connections and runs the idle
// check that sends "idle" keep-alive messages (once the owner has sent its
// first message on a connection) and drops silent peers; its
// owner hears of every connection event through IJsonTcpReceiver.
//
//   auto manager = Network::JsonTcpFactory::CreateJsonTcpManager({L"Client"}, 0, net, nullptr);
//   manager->Init({{10000, 1000}, &receiver, &catalogue});
//   manager->Start();
//   std::shared_ptr<Network::IJsonTcpConnect> connect;
//   manager->CreateClientConnect(connect, {}, server, L"server-1", false);
//   std::shared_ptr<Network::JsonMsg> reply;
//   ErrInfo err = connect->Send(request, reply);   // waits up to 10 s
//
// Every connection end is reported to the receiver exactly once: OnError for
// an error, OnDisconnect otherwise (a close by the peer, the idle check,
// Disconnect, the manager's Stop).
//
// Thread contract: any thread, unless an operation says otherwise; receiver calls come on the
// socket manager's service thread, or on the thread that ended the connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/core/err_info.h"

namespace Network {

class ITcpSock;
class JsonMsg;
class IJsonMsgFactory;
class Packet;
class PacketPipeManager;
class SockAddr;

struct JsonTcpKeepAliveSettings {
  // A connected peer silent for longer is dropped; 0: never.
  std::uint64_t idleTimeoutMs = 0;
  // After this long without a send an "idle" message goes out; 0: never.
  // None goes out before the connection's owner has sent a message of its
  // own on it: the peer hears the owner's first message first (the
  // device's "login"), however late the owner is.
  std::uint64_t keepAlivePeriodMs = 0;
};

class IJsonTcpConnect {
 public:
  using Filter = std::function<bool(std::shared_ptr<JsonMsg> const&)>;

  virtual ~IJsonTcpConnect() = default;
  virtual void SetId(std::wstring const& id) = 0;
  virtual std::wstring GetId() const = 0;
  // The manager's index; 0 once the manager is gone.
  virtual unsigned int GetIndex() const = 0;
  virtual void SetUserVal(unsigned int value) = 0;
  virtual unsigned int GetUserVal() const = 0;
  virtual std::shared_ptr<ITcpSock> GetTcpSocket() const = 0;
  virtual bool IsOutgoingConnection() const = 0;
  // 0 closed or no socket, 1 connecting, 2 connected.
  virtual int GetConnectState() const = 0;
  // Also restarts both times.
  virtual void SetKeepAliveSettings(JsonTcpKeepAliveSettings const& settings) = 0;
  virtual JsonTcpKeepAliveSettings GetKeepAliveSettings() const = 0;
  // Clock ticks (hrt) of the last received chunk and the last JSON send.
  virtual std::int64_t GetLastRecvTimeStamp() const = 0;
  virtual std::int64_t GetLastSendTimeStamp() const = 0;
  // One binary packet frame (at most 65535 bytes). The unique form takes
  // the packet only when it is sent.
  virtual ErrInfo Post(std::unique_ptr<Packet>& packet) = 0;
  virtual ErrInfo Post(std::shared_ptr<Packet> const& packet) = 0;
  // One message, without waiting.
  virtual ErrInfo Post(JsonMsg const& msg) = 0;
  // One request; waits up to 10 s for the message whose "ack_msg_id" names
  // it. An "error" reply fails with its text and still fills `reply`. Never
  // on the connection's own service thread.
  virtual ErrInfo Send(JsonMsg const& msg, std::shared_ptr<JsonMsg>& reply) = 0;
  virtual void Disconnect() = 0;
  virtual void SetPreprocessingFilter(Filter const& filter) = 0;
  virtual void RemovePreprocessingFilter() = 0;
  // True: the message is to be dropped before the application sees it.
  virtual bool DoPreprocessingFilter(std::shared_ptr<JsonMsg> const&) { return false; }
  virtual void SetBinPipesEnabled(bool send, bool recv) = 0;
  virtual void SetBinPipes(PacketPipeManager& manager, std::wstring const& sendName,
                           std::wstring const& recvName) {
    SetSendBinPipe(manager, sendName);
    SetRecvBinPipe(manager, recvName);
  }
  // Packets sent or broadcast into the send pipe leave as frames; received
  // frames are sent into the receive pipe. An empty name: no pipe.
  virtual void SetSendBinPipe(PacketPipeManager& manager, std::wstring const& name) = 0;
  virtual void SetRecvBinPipe(PacketPipeManager& manager, std::wstring const& name) = 0;
  virtual void ClearBinPipes() = 0;

  // The peer's address as text; empty without a socket.
  std::wstring GetRemoteAddr() const;
};

class IJsonTcpReceiver {
 public:
  virtual void OnAccept(std::shared_ptr<IJsonTcpConnect> connect) = 0;
  virtual void OnConnect(std::shared_ptr<IJsonTcpConnect> connect) = 0;
  virtual void OnDisconnect(std::shared_ptr<IJsonTcpConnect> connect) = 0;
  // A message that completes no pending request.
  virtual void OnMsgReceived(std::shared_ptr<IJsonTcpConnect>& connect,
                             std::shared_ptr<JsonMsg> const& msg) = 0;
  virtual void OnError(std::shared_ptr<IJsonTcpConnect> connect, ErrInfo error) = 0;

 protected:
  ~IJsonTcpReceiver() = default;
};

struct JsonTcpManagerInfo {
  JsonTcpKeepAliveSettings keepAlive;
  IJsonTcpReceiver* receiver = nullptr;
  IJsonMsgFactory* msgFactory = nullptr;
};

class IJsonTcpManager {
 public:
  virtual ~IJsonTcpManager() = default;
  virtual unsigned int GetIndex() const = 0;
  // Before the first connection.
  virtual ErrInfo Init(JsonTcpManagerInfo const& info) = 0;
  virtual ErrInfo Start() = 0;
  // Stops listening and ends every connection.
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // An outgoing connection to `remote`, bound to `local` when it is set.
  virtual ErrInfo CreateClientConnect(std::shared_ptr<IJsonTcpConnect>& connect,
                                      SockAddr const& local, SockAddr const& remote,
                                      std::wstring const& id, bool secure) = 0;
  virtual ErrInfo StartListen(SockAddr const& addr, bool secure) = 0;
  virtual void StopListen() = 0;
  // One pass of the idle check; the owner calls it about once a second.
  virtual void IdleBackground() = 0;
};

}  // namespace Network
