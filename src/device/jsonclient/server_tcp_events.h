#pragma once
// The server link events the JSON client posts to the brain: a server
// message (2), a connection established (3), a connection lost or closed
// (4). Each carries the connection it concerns, so handlers can answer on
// it or tell the servers apart by its id.
//
//   brain.AddEventHandler(VelClient::ServerTcpMessageEvent::kEventId, [](const Sync::Event& e) {
//     const auto& received = dynamic_cast<const VelClient::ServerTcpMessageEvent&>(e);
//     if (received.GetMessage()->name == L"setup") ...
//   });
//
// Thread contract: any thread (immutable once built).

#include <memory>
#include <string>
#include <utility>

#include "core/events/event.h"
#include "net/json/json_msg.h"
#include "net/json/json_tcp_interfaces.h"

namespace VelClient {

class ServerTcpMessageEvent : public Sync::EventBase<2> {
 public:
  ServerTcpMessageEvent(std::shared_ptr<Network::IJsonTcpConnect> connection,
                        std::shared_ptr<const Network::JsonMsg> message)
      : connection_(std::move(connection)), message_(std::move(message)) {}

  const std::shared_ptr<Network::IJsonTcpConnect>& GetConnection() const { return connection_; }
  const std::shared_ptr<const Network::JsonMsg>& GetMessage() const { return message_; }

 private:
  const std::shared_ptr<Network::IJsonTcpConnect> connection_;
  const std::shared_ptr<const Network::JsonMsg> message_;
};

class ServerTcpConnectEvent : public Sync::EventBase<3> {
 public:
  explicit ServerTcpConnectEvent(std::shared_ptr<Network::IJsonTcpConnect> connection)
      : connection_(std::move(connection)) {}

  const std::shared_ptr<Network::IJsonTcpConnect>& GetConnection() const { return connection_; }

 private:
  const std::shared_ptr<Network::IJsonTcpConnect> connection_;
};

class ServerTcpDisconnectEvent : public Sync::EventBase<4> {
 public:
  // An empty reason: the connection ended without an error text.
  ServerTcpDisconnectEvent(std::shared_ptr<Network::IJsonTcpConnect> connection,
                           std::wstring reason)
      : connection_(std::move(connection)), reason_(std::move(reason)) {}

  const std::shared_ptr<Network::IJsonTcpConnect>& GetConnection() const { return connection_; }
  const std::wstring& GetReason() const { return reason_; }

 private:
  const std::shared_ptr<Network::IJsonTcpConnect> connection_;
  const std::wstring reason_;
};

}  // namespace VelClient
