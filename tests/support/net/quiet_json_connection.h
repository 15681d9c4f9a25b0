#pragma once
// A server connection for the doubles of the tests above the network: up,
// outgoing, and every call a no-op that succeeds. A double overrides what
// its test looks at (what is posted, the socket behind it, its id).

#include <cstdint>
#include <memory>
#include <string>

#include "base/core/err_info.h"
#include "net/json/json_tcp_interfaces.h"

namespace test_support {

class QuietJsonConnection : public Network::IJsonTcpConnect {
 public:
  void SetId(std::wstring const&) override {}
  std::wstring GetId() const override { return L"A"; }
  unsigned int GetIndex() const override { return 0; }
  void SetUserVal(unsigned int) override {}
  unsigned int GetUserVal() const override { return 0; }
  std::shared_ptr<Network::ITcpSock> GetTcpSocket() const override { return nullptr; }
  bool IsOutgoingConnection() const override { return true; }
  int GetConnectState() const override { return 2; }
  void SetKeepAliveSettings(Network::JsonTcpKeepAliveSettings const&) override {}
  Network::JsonTcpKeepAliveSettings GetKeepAliveSettings() const override { return {}; }
  std::int64_t GetLastRecvTimeStamp() const override { return 0; }
  std::int64_t GetLastSendTimeStamp() const override { return 0; }
  ErrInfo Post(std::unique_ptr<Network::Packet>&) override { return ErrInfo(); }
  ErrInfo Post(std::shared_ptr<Network::Packet> const&) override { return ErrInfo(); }
  ErrInfo Post(Network::JsonMsg const&) override { return ErrInfo(); }
  ErrInfo Send(Network::JsonMsg const&, std::shared_ptr<Network::JsonMsg>&) override {
    return ErrInfo();
  }
  void Disconnect() override {}
  void SetPreprocessingFilter(Filter const&) override {}
  void RemovePreprocessingFilter() override {}
  void SetBinPipesEnabled(bool, bool) override {}
  void SetSendBinPipe(Network::PacketPipeManager&, std::wstring const&) override {}
  void SetRecvBinPipe(Network::PacketPipeManager&, std::wstring const&) override {}
  void ClearBinPipes() override {}
};

}  // namespace test_support
