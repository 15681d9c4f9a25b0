#pragma once
// A pool of socket managers behind the interface of one: each new socket
// goes to the member that reports the smallest load at that moment (ties to
// the lowest index), and a group of sockets made in one call shares one
// member and so one service thread. NetFactory::CreateNetManager makes a
// pool when asked for more than one manager.
//
// Thread contract: Start, Stop and destruction from one controlling thread; socket creation
// and the counts from any thread (the member list never changes).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/sockets/net_manager_interfaces.h"

class IDebugLog;

namespace Network {

class NetManagerMulti final : public INetManagerMulti {
 public:
  // At least two members, named "<name>:0", "<name>:1"...
  NetManagerMulti(wchar_t const* name, bool start, unsigned int count, bool asyncPostProcessing);
  ~NetManagerMulti() override;
  NetManagerMulti(NetManagerMulti const&) = delete;
  NetManagerMulti& operator=(NetManagerMulti const&) = delete;

  // True, also when a member failed to start (it has logged why).
  bool Start() override;
  void Stop() override;
  bool IsStarted() override { return started_; }
  std::shared_ptr<IUdpSock> CreateUdpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSecureSock() override;
  std::shared_ptr<ITcpListenSock> CreateTcpListenSock() override;
  bool IsLogOn() override { return logOn_; }
  unsigned GetNumSockets() override;
  std::uint64_t GetLoadFactor() override;

  INetManager* GetLeastLoadedNetManager() override;
  std::vector<std::shared_ptr<IUdpSock>> CreateUdpSocks(unsigned int count) override;
  std::vector<std::shared_ptr<ITcpSock>> CreateTcpSocks(unsigned int count) override;
  std::vector<std::shared_ptr<ITcpSock>> CreateTcpSecureSocks(unsigned int count) override;
  std::vector<std::shared_ptr<ITcpListenSock>> CreateTcpListenSocks(unsigned int count) override;

  // The members in list order.
  std::vector<std::shared_ptr<INetManagerImpl>> const& Members() const { return members_; }

 private:
  INetManagerImpl* LeastLoaded() const;
  // count sockets from one member: the first from the least-loaded one,
  // the rest from the same member, unless the first came back empty.
  template <class Sock>
  std::vector<std::shared_ptr<Sock>> CreateGroup(unsigned int count,
                                                 std::shared_ptr<Sock> (INetManager::*create)());

  std::shared_ptr<IDebugLog> log_;
  bool logOn_ = false;
  std::wstring const name_;
  std::vector<std::shared_ptr<INetManagerImpl>> members_;
  bool started_ = false;
};

}  // namespace Network
