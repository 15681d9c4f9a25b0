#pragma once
// The application's single entry to JSON messaging over TCP: one
// JSON-over-TCP manager on a socket manager the application gives, a
// listening JSON server and/or outgoing connections, the idle check once a
// second, and the manager's events turned into the application's handlers
// (a connection began, a message arrived, a connection ended or failed, and
// an optional login step that gives accepted connections their peer id).
//
//   std::unique_ptr<Network::IJsonMessageXchange> x(
//       Network::CreateJsonMessageXchange(L"Client", 0));
//   Network::JsonMessageXchangeInfo info;
//   info.msgFactory = &catalogue;
//   info.msgHandler = [](auto& connect, auto const& msg) { ... };
//   info.keepAlive = {10000, 1000};
//   x->Init(netManager, info);
//   x->ConnectToJsonServer(connect, L"10.0.0.1", 15351, L"server-1", true);
//   ...
//   x->Stop();
//
// Thread contract: Init, StartJsonServer, the connect operations and Stop from the owner's
// thread; the handlers run on the socket manager's service thread, the process timer thread
// (idle drops) or the thread that ends a connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/core/err_info.h"
#include "net/json/json_tcp_interfaces.h"

namespace Network {

class INetManager;

struct JsonMessageXchangeInfo {
  IJsonMsgFactory* msgFactory = nullptr;
  std::function<void(std::shared_ptr<IJsonTcpConnect>& connect, unsigned int index)> connectHandler;
  // The peer id that the message establishes, or an empty text.
  std::function<std::wstring(std::shared_ptr<IJsonTcpConnect>& connect,
                             std::shared_ptr<JsonMsg> const& msg, unsigned int index)>
      loginHandler;
  std::function<void(std::shared_ptr<IJsonTcpConnect>& connect,
                     std::shared_ptr<JsonMsg> const& msg)>
      msgHandler;
  // A null text for an end, the short error text for an error.
  std::function<void(std::shared_ptr<IJsonTcpConnect>& connect, std::wstring const* errorText)>
      disconnectHandler;
  JsonTcpKeepAliveSettings keepAlive;
};

class IJsonMessageXchange {
 public:
  virtual ~IJsonMessageXchange() = default;
  virtual unsigned int GetIndex() const = 0;
  virtual std::wstring const& GetId() const = 0;
  virtual ErrInfo Init(INetManager& netManager, JsonMessageXchangeInfo const& info) = 0;
  virtual ErrInfo StartJsonServer(wchar_t const* address, unsigned int port, bool secure) = 0;
  virtual ErrInfo ConnectToJsonServer(std::shared_ptr<IJsonTcpConnect>& connect,
                                      wchar_t const* serverAddress, unsigned int serverPort,
                                      std::wstring const& connectId, bool secure) = 0;
  virtual ErrInfo ConnectToJsonServerFrom(std::shared_ptr<IJsonTcpConnect>& connect,
                                          wchar_t const* localAddress, unsigned int localPort,
                                          wchar_t const* serverAddress, unsigned int serverPort,
                                          std::wstring const& connectId, bool secure) = 0;
  virtual void Stop() = 0;
  virtual void IdleBackground() = 0;
};

// A new idle exchange, owned by the caller.
IJsonMessageXchange* CreateJsonMessageXchange(wchar_t const* id, unsigned int index);

}  // namespace Network
