/*
 * Drives named packet pipes through their two ways of delivery: an offer, which goes from receiver
 * to receiver until one ends it, and a broadcast, which reaches all subscribers. Users come first:
 * a pipe is fetched from the manager under a name and a user id, and receivers and subscribers are
 * then added under the id of a user. The pipe lasts in its manager until its last user is
 * released. The small receivers and subscribers here count and keep what they get, so the tests
 * can tell who was asked, in what order, and whether a packet was copied.
 */
#include "net/sockets/packet_pipe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

namespace {

using Network::Packet;
using Network::PacketPipeManager;

// Taking a packet means moving it out of the reference. A receiver that leaves the pointer filled
// has declined, and the pipe goes on to the next one.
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

// The order list is shared by the subscribers of a test, so it records the sequence of calls
// across them. Only the raw address is kept, to compare buffers without holding a reference.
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
  // User 2 has to be added before its receiver, because a receiver under an unknown id is dropped.
  // Offers follow the order in which receivers were added, whichever user they belong to.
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

  // Removing user 2 takes its receiver along. The third packet passes the declining receiver and
  // reaches the last one, which nothing had reached until now.
  pipe->DelUser(2);
  pipe->Send(MakePacket());
  EXPECT_EQ(takes.offered, 2);
  EXPECT_EQ(never.taken.size(), 1u);
  pipe->Release(1);
}

// A receiver of shared packets as they are, answering `answer`; one that
// takes them keeps a reference.
struct SharedReceiver : Network::IPacketPipeReceiver {
  explicit SharedReceiver(bool takes)
      : answer(takes ? Network::SharedOffer::kTaken : Network::SharedOffer::kDeclined) {}
  explicit SharedReceiver(Network::SharedOffer answer) : answer(answer) {}
  // Stays at 0 unless the pipe falls back to offering this receiver a packet of its own, which
  // would mean a copy.
  void OnDataReceived(std::unique_ptr<Packet>&) override { ++uniqueOffers; }
  Network::SharedOffer OnSharedDataReceived(std::shared_ptr<Packet> const& packet) override {
    ++offered;
    if (answer == Network::SharedOffer::kTaken) held.push_back(packet);
    return answer;
  }
  Network::SharedOffer answer;
  int offered = 0;
  int uniqueOffers = 0;
  std::vector<std::shared_ptr<Packet>> held;
};

TEST(PacketPipeTest, ASharedPacketGoesToTheFirstReceiverThatTakesItCopiedOnlyForUniqueOnes) {
  PacketPipeManager pipes;
  auto pipe = pipes.GetPipe(L"s", 1);
  // This is the only reference, so a use count of 1 after a send shows that nobody kept the
  // packet.
  std::shared_ptr<Packet> const shared = MakePacket();
  shared->GetDataPtr()[0] = 0x5A;
  // No receiver: the sender's packet is left alone.
  EXPECT_EQ(pipe->SendShared(shared), Network::SharedOffer::kDeclined);
  EXPECT_EQ(shared.use_count(), 1);

  SharedReceiver declinesShared(false), takesShared(true);
  Receiver declines(false), takes(true);
  pipe->AddReceiver(1, &declinesShared);
  pipe->AddReceiver(1, &declines);
  pipe->AddReceiver(1, &takes);
  pipe->AddReceiver(1, &takesShared);
  // The receivers that know only unique packets are offered a copy. The second of them takes it,
  // which ends the offer before takesShared and counts as taken, though the sender's own packet
  // stays unshared.
  EXPECT_EQ(pipe->SendShared(shared), Network::SharedOffer::kTaken);
  EXPECT_EQ(declinesShared.offered, 1);
  EXPECT_EQ(declines.offered, 1);
  ASSERT_EQ(takes.taken.size(), 1u);
  EXPECT_NE(takes.taken[0].get(), shared.get()) << "a receiver of unique packets owns a copy";
  ASSERT_EQ(takes.taken[0]->GetDataSize(), 4u);
  EXPECT_EQ(takes.taken[0]->GetDataPtr()[0], 0x5A);
  EXPECT_EQ(takesShared.offered, 0);
  EXPECT_EQ(shared.use_count(), 1);

  // Dropping the user clears its receivers, and adding it again lets them be registered in a new
  // order, now with the one that takes shared packets ahead of the one that needs a copy.
  pipe->DelUser(1);
  pipe->AddUser(1);
  pipe->AddReceiver(1, &declinesShared);
  pipe->AddReceiver(1, &takesShared);
  pipe->AddReceiver(1, &takes);
  pipe->SendShared(shared);
  ASSERT_EQ(takesShared.held.size(), 1u);
  EXPECT_EQ(takesShared.held[0], shared) << "the same packet, no copy";
  EXPECT_EQ(takesShared.uniqueOffers, 0);
  // Still 1 from the first send: this offer ended one receiver earlier.
  EXPECT_EQ(takes.taken.size(), 1u);
  pipe->Release(1);
}

// A receiver whose packet it is but that loses it (a link that refuses
// the frame) ends the offer as one that takes it: a later receiver (the
// same server's link over the other network) never sees it, and the
// sender learns it was lost. Only one that declines passes it on.
TEST(PacketPipeTest, ASharedPacketLostByItsReceiverIsOfferedToNoOther) {
  using Network::SharedOffer;
  // secondOffered is 1 exactly in the rows where the first receiver declines, and the result is
  // the answer of the last receiver asked.
  const struct {
    const char* name;
    SharedOffer first;
    SharedOffer second;
    SharedOffer result;
    int secondOffered;
  } cases[] = {
      {"taken by the first", SharedOffer::kTaken, SharedOffer::kTaken, SharedOffer::kTaken, 0},
      {"lost by the first", SharedOffer::kLost, SharedOffer::kTaken, SharedOffer::kLost, 0},
      {"declined, then taken", SharedOffer::kDeclined, SharedOffer::kTaken, SharedOffer::kTaken, 1},
      {"declined, then lost", SharedOffer::kDeclined, SharedOffer::kLost, SharedOffer::kLost, 1},
      {"declined by both", SharedOffer::kDeclined, SharedOffer::kDeclined, SharedOffer::kDeclined,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPipeManager pipes;
    auto pipe = pipes.GetPipe(L"role", 1);
    SharedReceiver first(c.first), second(c.second);
    pipe->AddReceiver(1, &first);
    pipe->AddReceiver(1, &second);
    std::shared_ptr<Packet> const shared = MakePacket();
    EXPECT_EQ(pipe->SendShared(shared), c.result);
    EXPECT_EQ(first.offered, 1);
    EXPECT_EQ(second.offered, c.secondOffered);
    EXPECT_EQ(first.uniqueOffers + second.uniqueOffers, 0) << "a copy was offered";
    // The pipe was given plain pointers to receivers that live in this loop body, so the user
    // leaves before they are destroyed.
    pipe->Release(1);
  }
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
  // The entries of user 7 lie on both sides of user 8's, so the removal has to pick out both and
  // keep the one between them.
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
  // User 2 is still there, so the name leads to the same pipe, and the call makes 3 a user as
  // well.
  EXPECT_EQ(pipes.GetPipe(L"shared", 3), first);
  second->Release(3);
  // Id 2 asked for the pipe twice but counts once, so this single release is enough to leave the
  // pipe without users.
  second->Release(2);
  EXPECT_FALSE(first->InUse());
  auto fresh = pipes.GetPipe(L"shared", 4);
  // The test still holds the old pipe, so its memory cannot be reused and a different address
  // really means a new pipe.
  EXPECT_NE(fresh, first);
  Receiver r(true);
  fresh->AddReceiver(4, &r);

  // A late release through the old, removed pipe leaves the new one alone.
  pipes.ReleasePipe(*first, 1);
  first->Release(2);
  // Old and new pipe share one name, so a removal by name alone would have thrown out the new one.
  // Asking again with id 4 adds no second user.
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
  // The recording lists get their room beforehand, and the packets are made before the counter
  // starts, so an allocation counted below would come from the delivery itself.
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
  // Counting starts only after the receiver is registered, since setting up a pipe may allocate.
  // Keeping the shared packet copies a pointer into room already reserved.
  const test_support::AllocationCounter sharing;
  sharedPipe->SendShared(shared);
  EXPECT_EQ(sharing.Count(), 0u);
  EXPECT_EQ(takesShared.held.size(), 1u);
  sharedPipe->Release(1);
  (void)raw;
  pipe->Release(1);
}

}  // namespace
