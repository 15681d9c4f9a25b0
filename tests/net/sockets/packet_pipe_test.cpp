#include "net/sockets/packet_pipe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

namespace {

using Network::Packet;
using Network::PacketPipeManager;

struct Receiver : Network::IPacketPipeReceiver {
  explicit Receiver(bool takes) : takes(takes) {}
  void OnDataReceived(std::unique_ptr<Packet>& packet) override {
    ++offered;
    if (takes) taken.push_back(std::move(packet));
  }
  bool takes;
  int offered = 0;
  std::vector<std::unique_ptr<Packet>> taken;
};

struct Subscriber : Network::IPacketPipeSubscriber {
  Subscriber(std::vector<int>& order, int id) : order(order), id(id) {}
  void OnDataReceived(std::shared_ptr<Packet> const& packet) override {
    order.push_back(id);
    seen.push_back(packet.get());
  }
  std::vector<int>& order;
  int id;
  std::vector<Packet*> seen;
};

std::unique_ptr<Packet> MakePacket() {
  auto packet = std::make_unique<Packet>(16);
  packet->SetDataSize(4);
  return packet;
}

TEST(PacketPipeTest, SendGoesToTheFirstReceiverThatTakesIt) {
  PacketPipeManager pipes;
  auto pipe = pipes.GetPipe(L"p", 1);
  pipe->Send(MakePacket());  // no receiver: simply dropped

  Receiver declines(false), takes(true), never(true);
  pipe->AddUser(2);
  pipe->AddReceiver(1, &declines);
  pipe->AddReceiver(2, &takes);
  pipe->AddReceiver(1, &never);
  pipe->AddReceiver(99, &never);  // not a user: ignored
  pipe->Send(MakePacket());
  pipe->Send(MakePacket());
  EXPECT_EQ(declines.offered, 2);
  EXPECT_EQ(takes.taken.size(), 2u);
  EXPECT_EQ(never.offered, 0);

  pipe->DelUser(2);
  pipe->Send(MakePacket());
  EXPECT_EQ(takes.offered, 2);
  EXPECT_EQ(never.taken.size(), 1u);
  pipe->Release(1);
}

// A receiver that takes shared packets as they are, keeping a reference.
struct SharedReceiver : Network::IPacketPipeReceiver {
  explicit SharedReceiver(bool takes) : takes(takes) {}
  void OnDataReceived(std::unique_ptr<Packet>&) override { ++uniqueOffers; }
  bool OnSharedDataReceived(std::shared_ptr<Packet> const& packet) override {
    ++offered;
    if (takes) held.push_back(packet);
    return takes;
  }
  bool takes;
  int offered = 0;
  int uniqueOffers = 0;
  std::vector<std::shared_ptr<Packet>> held;
};

TEST(PacketPipeTest, ASharedPacketGoesToTheFirstReceiverThatTakesItCopiedOnlyForUniqueOnes) {
  PacketPipeManager pipes;
  auto pipe = pipes.GetPipe(L"s", 1);
  std::shared_ptr<Packet> const shared = MakePacket();
  shared->GetDataPtr()[0] = 0x5A;
  pipe->SendShared(shared);  // no receiver: the sender's packet is left alone
  EXPECT_EQ(shared.use_count(), 1);

  SharedReceiver declinesShared(false), takesShared(true);
  Receiver declines(false), takes(true);
  pipe->AddReceiver(1, &declinesShared);
  pipe->AddReceiver(1, &declines);
  pipe->AddReceiver(1, &takes);
  pipe->AddReceiver(1, &takesShared);
  pipe->SendShared(shared);
  EXPECT_EQ(declinesShared.offered, 1);
  EXPECT_EQ(declines.offered, 1);
  ASSERT_EQ(takes.taken.size(), 1u);
  EXPECT_NE(takes.taken[0].get(), shared.get()) << "a receiver of unique packets owns a copy";
  ASSERT_EQ(takes.taken[0]->GetDataSize(), 4u);
  EXPECT_EQ(takes.taken[0]->GetDataPtr()[0], 0x5A);
  EXPECT_EQ(takesShared.offered, 0);
  EXPECT_EQ(shared.use_count(), 1);

  pipe->DelUser(1);
  pipe->AddUser(1);
  pipe->AddReceiver(1, &declinesShared);
  pipe->AddReceiver(1, &takesShared);
  pipe->AddReceiver(1, &takes);
  pipe->SendShared(shared);
  ASSERT_EQ(takesShared.held.size(), 1u);
  EXPECT_EQ(takesShared.held[0], shared) << "the same packet, no copy";
  EXPECT_EQ(takesShared.uniqueOffers, 0);
  EXPECT_EQ(takes.taken.size(), 1u);
  pipe->Release(1);
}

TEST(PacketPipeTest, BroadcastReachesEverySubscriberInOrderWithOneBuffer) {
  PacketPipeManager pipes;
  auto pipe = pipes.GetPipe(L"b", 7);
  std::vector<int> order;
  Subscriber a(order, 1), b(order, 2), c(order, 3);
  pipe->AddSubscriber(7, &a);
  pipe->AddSubscriber(7, &b);
  pipe->AddUser(8);
  pipe->AddSubscriber(8, &c);
  std::shared_ptr<Packet> const packet = MakePacket();
  pipe->Broadcast(packet);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a.seen, std::vector<Packet*>{packet.get()});
  EXPECT_EQ(c.seen, std::vector<Packet*>{packet.get()});

  // Leaving removes every entry of the user and keeps the others' order.
  Receiver r1(false), r2(false), r3(true);
  pipe->AddReceiver(7, &r1);
  pipe->AddReceiver(8, &r3);
  pipe->AddReceiver(7, &r2);
  pipe->DelUser(7);
  order.clear();
  pipe->Broadcast(packet);
  pipe->Send(MakePacket());
  EXPECT_EQ(order, std::vector<int>{3});
  EXPECT_EQ(r1.offered + r2.offered, 0);
  EXPECT_EQ(r3.taken.size(), 1u);
  pipe->Release(8);
}

TEST(PacketPipeTest, ThePipeLivesInItsManagerUntilItsLastUserLeaves) {
  PacketPipeManager pipes;
  auto first = pipes.GetPipe(L"shared", 1);
  auto second = pipes.GetPipe(L"shared", 2);
  EXPECT_EQ(first, second);
  (void)pipes.GetPipe(L"shared", 2);  // the same id twice is one user
  first->Release(1);
  EXPECT_EQ(pipes.GetPipe(L"shared", 3), first);
  second->Release(3);
  second->Release(2);
  EXPECT_FALSE(first->InUse());
  auto fresh = pipes.GetPipe(L"shared", 4);
  EXPECT_NE(fresh, first);
  Receiver r(true);
  fresh->AddReceiver(4, &r);

  // A late release through the old, removed pipe leaves the new one alone.
  pipes.ReleasePipe(*first, 1);
  first->Release(2);
  EXPECT_EQ(pipes.GetPipe(L"shared", 4), fresh);
  fresh->Send(MakePacket());
  EXPECT_EQ(r.taken.size(), 1u);
  fresh->Release(4);
}

TEST(PacketPipeTest, SendAndBroadcastAllocateNothing) {
  PacketPipeManager pipes;
  auto pipe = pipes.GetPipe(L"rt", 1);
  Receiver declines(false);
  std::vector<int> order;
  order.reserve(64);
  Subscriber s(order, 1);
  s.seen.reserve(64);
  for (int i = 0; i < 10; ++i) pipe->AddReceiver(1, &declines);
  pipe->AddSubscriber(1, &s);
  std::unique_ptr<Packet> packet = MakePacket();
  std::shared_ptr<Packet> const shared = MakePacket();
  Packet* const raw = packet.get();
  test_support::AllocationCounter counter;
  pipe->Send(std::move(packet));
  pipe->Broadcast(shared);
  EXPECT_EQ(counter.Count(), 0u);
  // A receiver that takes shared packets gets the sender's own.
  auto sharedPipe = pipes.GetPipe(L"rt-shared", 1);
  SharedReceiver takesShared(true);
  takesShared.held.reserve(4);
  sharedPipe->AddReceiver(1, &takesShared);
  const test_support::AllocationCounter sharing;
  sharedPipe->SendShared(shared);
  EXPECT_EQ(sharing.Count(), 0u);
  EXPECT_EQ(takesShared.held.size(), 1u);
  sharedPipe->Release(1);
  (void)raw;
  pipe->Release(1);
}

}  // namespace
