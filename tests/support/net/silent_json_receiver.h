#pragma once
// A receiver of a JSON connection manager that takes every event and says
// nothing: for tests of what goes over a connection, not of its events.
//
// Thread contract: any thread (it keeps nothing).

#include <memory>

#include "base/core/err_info.h"
#include "net/json/json_tcp_interfaces.h"

namespace test_support {

struct SilentJsonReceiver : Network::IJsonTcpReceiver {
  void OnAccept(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnConnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnMsgReceived(std::shared_ptr<Network::IJsonTcpConnect>&,
                     std::shared_ptr<Network::JsonMsg> const&) override {}
  void OnError(std::shared_ptr<Network::IJsonTcpConnect>, ErrInfo error) override {
    error.Silent();
  }
};

}  // namespace test_support
