/*
 * Drives a NetManager's socket table through its public calls, with no descriptors opened. One
 * test fills the table past its first 128 slots and empties it again, comparing size, free slots
 * and order after the steps; the other feeds it bad adds and removals and reads the log. The
 * sockets come from ServedTestSock, which creates one and adds it to the manager.
 */
#include "net/manager/socket_table.h"

#include <gtest/gtest.h>

#include "../net_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;

TEST(SocketTableTest, SlotsGoThreeOnAndTheTableGrowsAndShrinksBy128) {
  ScopedTestEnvironment env;
  NetManager manager(L"table", false, false);
  std::vector<std::shared_ptr<TestSock>> sockets;
  auto add = [&] {
    sockets.push_back(ServedTestSock(manager));
    return sockets.back()->GetServiceIndex();
  };
  EXPECT_EQ(add(), 3);
  EXPECT_EQ(manager.GetTableSize(), 128u);
  EXPECT_EQ(manager.GetFreeSlots(), 127u);
  EXPECT_EQ(add(), 6);
  EXPECT_EQ(manager.GetServicedSocket(6), sockets[1]);
  EXPECT_EQ(manager.GetServicedSocket(7), nullptr);
  EXPECT_EQ(manager.GetServicedSocket(100000), nullptr);

  // 85 sockets leave 43 free: the next one grows the table.
  while (sockets.size() < 85) add();
  EXPECT_EQ(manager.GetTableSize(), 128u);
  EXPECT_EQ(manager.GetFreeSlots(), 43u);
  add();
  EXPECT_EQ(manager.GetTableSize(), 256u);
  EXPECT_EQ(manager.GetFreeSlots(), 256u - 86u);
  EXPECT_EQ(manager.GetNumSockets(), 86u);
  // Each socket reports the helper's default load of 1000, and the manager's figure is their sum.
  EXPECT_EQ(manager.GetLoadFactor(), 86u * 1000u);

  std::vector<std::shared_ptr<Network::BaseSock>> all;
  manager.GetAllServicedSockets(all);
  ASSERT_EQ(all.size(), 86u);
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_LT(all[i - 1]->GetServiceIndex(), all[i]->GetServiceIndex());

  // Removing from the end drops empty trailing slots only while more than
  // 43 stay free.
  std::sort(sockets.begin(), sockets.end(), [](auto const& a, auto const& b) {
    return a->GetServiceIndex() > b->GetServiceIndex();
  });
  std::size_t const topSlot = static_cast<std::size_t>(sockets.front()->GetServiceIndex());
  manager.NotifySocketClosed(*sockets.front());
  // Erased only after the notification, which takes a reference to the socket.
  sockets.erase(sockets.begin());
  EXPECT_EQ(manager.GetTableSize(), 128u);  // 86 - 1 sockets leave 43 free
  EXPECT_EQ(manager.GetFreeSlots(), 43u);
  // The 86th socket had a slot at 128 or above, so its removal empties the added half.
  EXPECT_LE(manager.GetTableSize(), topSlot);
  while (sockets.size() > 1) {
    manager.NotifySocketClosed(*sockets.front());
    sockets.erase(sockets.begin());
    std::size_t const size = manager.GetTableSize();
    std::size_t const free = manager.GetFreeSlots();
    EXPECT_GE(free, 43u);
    // At exactly 43 free an empty last slot may stay; the size check also keeps size - 1 from
    // wrapping.
    if (size > 0 && free > 43u) {
      auto last = manager.GetServicedSocket(static_cast<unsigned>(size - 1));
      EXPECT_NE(last, nullptr) << "an empty last slot stayed while " << free << " were free";
    }
  }
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Error:"), 0);
}

TEST(SocketTableTest, ConsistencyFaultsAreLoggedAndIgnored) {
  ScopedTestEnvironment env;
  NetManager manager(L"table", false, false);
  manager.AddSocketToService(nullptr);
  auto sock = ServedTestSock(manager);
  manager.AddSocketToService(sock);  // already in service
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  auto stranger = std::make_shared<TestSock>(manager);
  // A valid index alone must not free the slot: sock has to survive this removal.
  stranger->SetServiceIndex(sock->GetServiceIndex());
  manager.NotifySocketClosed(*stranger);  // its index names another socket's slot
  // Far beyond the table's 128 slots.
  stranger->SetServiceIndex(5000);
  manager.NotifySocketClosed(*stranger);
  // Replaces 5000 before the destructor calls Close().
  stranger->SetServiceIndex(-1);
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"table: Error: Attempt to add <null> socket to service"), 1);
  EXPECT_EQ(CountContaining(texts, L"alredy added to service as 3"), 1);
  EXPECT_EQ(CountContaining(texts, L"contains invalid indx = 3 (attempt to remove)"), 1);
  EXPECT_EQ(CountContaining(texts, L"is not under service: indx = 5000 (attempt to remove)"), 1);
}

}  // namespace
