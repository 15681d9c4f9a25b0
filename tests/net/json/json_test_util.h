#pragma once
// Helpers of the JSON messaging tests: a socket of the tests' own that
// records what is sent and plays the service thread's callbacks, a socket
// manager that makes such sockets, a receiver that records every event, a
// message catalogue, and wire units built by hand.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../net_test_util.h"
#include "base/json/json_value.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_msg.h"
#include "net/json/json_tcp_connect.h"
#include "net/json/json_tcp_manager.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/packet.h"
#include "net/sockets/tcp_sock_interfaces.h"

namespace json_test {

using Bytes = std::vector<std::uint8_t>;

inline void AddJson(Bytes& out, std::string const& json, std::string const& attachment = "") {
  out.insert(out.end(), json.begin(), json.end());
  out.push_back(0);
  out.insert(out.end(), attachment.begin(), attachment.end());
}

inline void AddFrame(Bytes& out, Bytes const& body, std::uint8_t second = 0) {
  out.push_back(0xFF);
  out.push_back(second);
  out.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  out.insert(out.end(), body.begin(), body.end());
}

inline std::unique_ptr<Network::Packet> PacketOf(Bytes const& bytes) {
  auto packet = std::make_unique<Network::Packet>(static_cast<std::uint32_t>(bytes.size()));
  packet->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return packet;
}

inline Bytes BytesOf(Network::Packet const& packet) {
  return Bytes(packet.GetDataPtr(), packet.GetDataPtr() + packet.GetDataSize());
}

class FakeNetManager;

// Sends are recorded; the test plays the socket's events.
class FakeSock : public Network::ITcpSock {
 public:
  explicit FakeSock(Network::INetManager& manager) : manager_(manager) {}
  Network::INetManager& GetNetManager() const override { return manager_; }
  ErrInfo Open(Network::TcpSockInfo const& info) override {
    ErrInfo err("Open", __FILE__, __LINE__);
    if (failOpen) return err.StrError("refused by the test");
    if (onOpen) onOpen();  // before the socket has its descriptor
    {
      std::lock_guard<std::mutex> lock(mutex_);
      info_ = info;
      state.store(1);
    }
    if (onOpened) onOpened(*this);  // watched now: the service thread may run first
    return err;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closes.fetch_add(1);
    state.store(0);
    info_.SockManager.reset();
  }
  ErrInfo Send(void const* data, unsigned int size) override {
    auto packet = std::make_shared<Network::Packet>(size);
    packet->Append(data, size);
    return Send(packet);
  }
  FrameSend SendFrame(std::shared_ptr<Network::Packet> const& header,
                      std::shared_ptr<Network::Packet> const& body) override {
    if (!header || !body) return FrameSend::kDropped;
    std::shared_ptr<Network::Packet> frame[2] = {header, body};
    ErrInfo const sent = Send(frame, 2);
    return sent.IsOk() ? FrameSend::kQueued : FrameSend::kNotConnected;
  }
  ErrInfo Send(std::shared_ptr<Network::Packet>* packets, unsigned int count) override {
    ErrInfo err("Send", __FILE__, __LINE__);
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (unsigned int i = 0; i < count; ++i) {
        sent.insert(sent.end(), packets[i]->GetDataPtr(),
                    packets[i]->GetDataPtr() + packets[i]->GetDataSize());
        if (holdPackets) held.push_back(packets[i]);
      }
      ++sendCalls;
      hook = onSend;
    }
    if (hook) hook();
    return err;
  }
  ErrInfo Send(std::shared_ptr<Network::Packet> packet) override { return Send(&packet, 1); }
  Network::TcpSockInfo const& GetTcpSockInfo() const override { return info_; }
  int GetConnectState() const override { return state.load(); }
  void LogRecord(wchar_t const*) override {}
  unsigned GetQueueSize() const override { return queueSize.load(); }
  bool IsHandleValid() const override { return state.load() != 0; }

  // The service thread's side.
  std::shared_ptr<Network::ITcpSockManager> User() {
    std::lock_guard<std::mutex> lock(mutex_);
    return info_.SockManager.lock();
  }
  void Connected() {
    state.store(2);
    if (auto user = User()) user->OnConnect(this);
  }
  void Receive(Bytes const& bytes) {
    std::shared_ptr<Network::Packet> const packet = PacketOf(bytes);
    if (auto user = User()) user->OnDataReceived(this, packet);
  }
  void PeerCloses() {
    ErrInfo err("test", __FILE__, __LINE__);
    err.StrError("closed by the peer").Silent();
    if (auto user = User()) user->OnClose(this, err);
  }
  void Fails() {
    ErrInfo err("test", __FILE__, __LINE__);
    err.StrError("socket failure").Silent();
    if (auto user = User()) user->OnError(this, err);
  }
  Bytes Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent.clear();
  }
  void DropHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    held.clear();
  }
  void SetPeer(Network::SockAddr const& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    info_.PeerAddr = peer;
  }

  std::atomic<int> state{0};
  std::atomic<unsigned> queueSize{0};
  bool failOpen = false;
  bool holdPackets = false;
  std::atomic<int> closes{0};
  std::atomic<int> sendCalls{0};
  std::function<void()> onSend;  // set before traffic; runs after each send
  std::function<void()> onOpen;  // runs inside Open
  // Runs at the end of Open, as the service thread may: the socket's first
  // events before Open has returned.
  std::function<void(FakeSock&)> onOpened;

 private:
  Network::INetManager& manager_;
  std::mutex mutex_;
  Network::TcpSockInfo info_;
  Bytes sent;
  std::vector<std::shared_ptr<Network::Packet>> held;
};

class FakeNetManager : public Network::INetManager {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  bool IsStarted() override { return true; }
  std::shared_ptr<Network::IUdpSock> CreateUdpSock() override { return nullptr; }
  std::shared_ptr<Network::ITcpSock> CreateTcpSock() override {
    if (noSockets) return nullptr;
    auto sock = std::make_shared<FakeSock>(*this);
    sock->failOpen = failOpen;
    sock->onOpen = onOpen;
    sock->onOpened = onOpened;
    made.push_back(sock);
    return sock;
  }
  std::shared_ptr<Network::ITcpSock> CreateTcpSecureSock() override { return CreateTcpSock(); }
  std::shared_ptr<Network::ITcpListenSock> CreateTcpListenSock() override { return nullptr; }
  bool IsLogOn() override { return false; }
  unsigned GetNumSockets() override { return static_cast<unsigned>(made.size()); }
  std::uint64_t GetLoadFactor() override { return 0; }

  bool noSockets = false;
  bool failOpen = false;
  std::function<void()> onOpen;             // given to every socket made
  std::function<void(FakeSock&)> onOpened;  // given to every socket made
  std::vector<std::shared_ptr<FakeSock>> made;
};

// Records every receiver call as text, and the messages.
class RecordingReceiver : public Network::IJsonTcpReceiver {
 public:
  void OnAccept(std::shared_ptr<Network::IJsonTcpConnect>) override { Add(L"accept"); }
  void OnConnect(std::shared_ptr<Network::IJsonTcpConnect>) override { Add(L"connect"); }
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect>) override { Add(L"disconnect"); }
  void OnMsgReceived(std::shared_ptr<Network::IJsonTcpConnect>&,
                     std::shared_ptr<Network::JsonMsg> const& msg) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      msgs.push_back(msg);
    }
    Add(L"msg:" + msg->name);
  }
  void OnError(std::shared_ptr<Network::IJsonTcpConnect>, ErrInfo error) override {
    error.Silent();
    Add(L"error:" + error.GetErrorStr());
  }
  std::vector<std::wstring> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events;
  }
  std::vector<std::shared_ptr<Network::JsonMsg>> Msgs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return msgs;
  }
  long Count(std::wstring const& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(events.begin(), events.end(),
                         [&](std::wstring const& e) { return e.rfind(prefix, 0) == 0; });
  }

 private:
  void Add(std::wstring event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::wstring> events;
  std::vector<std::shared_ptr<Network::JsonMsg>> msgs;
};

class HelloMsg : public Network::JsonMsg {
 public:
  HelloMsg() : JsonMsg(L"hello") {}
  explicit HelloMsg(std::wstring const& name) : JsonMsg(name) {}
};

class Catalogue : public Network::IJsonMsgFactory {
 public:
  Network::JsonMsg* CreateJsonMsg(std::wstring const& name) override {
    if (name == L"hello" || name == L"fail" || name == L"quiet" || name == L"login" ||
        name == L"drop")
      return new HelloMsg(name);
    return nullptr;
  }
};

}  // namespace json_test
