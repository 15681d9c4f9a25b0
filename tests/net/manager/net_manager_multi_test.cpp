#include "net/manager/net_manager_multi.h"

#include <gtest/gtest.h>

#include "../net_test_util.h"
#include "net/manager/net_factory.h"
#include "net/sockets/udp_sock_interfaces.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;

NetManager& Member(Network::NetManagerMulti& pool, std::size_t i) {
  return static_cast<NetManager&>(*pool.Members()[i]);
}

TEST(NetManagerMultiTest, AtLeastTwoNamedMembersAndSummedCounts) {
  ScopedTestEnvironment env;
  for (unsigned count : {0u, 1u}) {
    auto pool = Network::NetFactory::CreateNetManagerMulti(L"pool", false, count, false);
    auto* multi = static_cast<Network::NetManagerMulti*>(pool.get());
    ASSERT_EQ(multi->Members().size(), 2u);
    EXPECT_EQ(multi->Members()[0]->Name(), L"pool:0");
    EXPECT_EQ(multi->Members()[1]->Name(), L"pool:1");
    EXPECT_EQ(multi->Members()[1]->GetParentMultiManager(), multi);
  }
  // A count above one through the single-manager factory makes a pool.
  auto made = Network::NetFactory::CreateNetManager(L"three", false, 3, false);
  auto* pool = dynamic_cast<Network::NetManagerMulti*>(made.get());
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->Members().size(), 3u);

  // Loads 5, 3, 3: the next socket goes to the member at index 1.
  std::vector<std::shared_ptr<TestSock>> held;
  held.push_back(ServedTestSock(Member(*pool, 0), Network::kSockTypeTcp, 5));
  held.push_back(ServedTestSock(Member(*pool, 1), Network::kSockTypeTcp, 3));
  held.push_back(ServedTestSock(Member(*pool, 2), Network::kSockTypeTcp, 3));
  EXPECT_EQ(pool->GetLeastLoadedNetManager(), &Member(*pool, 1));
  auto sock = pool->CreateTcpSock();
  ASSERT_TRUE(sock);
  EXPECT_EQ(&sock->GetNetManager(), &Member(*pool, 1));
  EXPECT_EQ(pool->GetNumSockets(), 4u);
  EXPECT_EQ(pool->GetLoadFactor(), 5u + 3u + 1000u + 3u);

  // A group shares one member, the least-loaded one when it began.
  auto group = pool->CreateTcpSocks(4);
  ASSERT_EQ(group.size(), 4u);
  for (auto const& member : group) EXPECT_EQ(&member->GetNetManager(), &Member(*pool, 2));
  EXPECT_TRUE(pool->CreateTcpSocks(0).empty());
  auto udp = pool->CreateUdpSocks(3);
  ASSERT_EQ(udp.size(), 3u);
  for (auto const& member : udp) EXPECT_EQ(&member->GetNetManager(), &Member(*pool, 0));
}

TEST(NetManagerMultiTest, StartAndStopReachEveryMemberOnce) {
  ScopedTestEnvironment env;
  Network::NetManagerMulti pool(L"run", false, 2, false);
  pool.Stop();  // not started: no member is touched
  EXPECT_FALSE(pool.IsStarted());
  EXPECT_TRUE(pool.Start());
  EXPECT_TRUE(pool.IsStarted());
  EXPECT_TRUE(Member(pool, 0).IsStarted());
  EXPECT_TRUE(Member(pool, 1).IsStarted());
  EXPECT_TRUE(pool.Start());
  auto user = std::make_shared<RecordingUser>();
  Connection c = AdoptedConnection(Member(pool, 1), user);
  pool.Stop();
  EXPECT_FALSE(Member(pool, 0).IsStarted());
  EXPECT_FALSE(Member(pool, 1).IsStarted());
  EXPECT_EQ(pool.GetNumSockets(), 0u);
  ::close(c.peer);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"NetManager \"run:1\" started"), 1);
}

}  // namespace
