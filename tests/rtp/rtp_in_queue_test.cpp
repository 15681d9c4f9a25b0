// The receive queue puts a stream back into sequence order: what leaves it
// (packets by their sequence number, -1 for a position given up as lost),
// the events it reports and its log lines, for the orders of arrival a
// network makes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtp/receive/rtp_in_queue.h"
#include "support/allocation_counter.h"
#include "support/fake_wall_clock.h"
#include "support/test_environment.h"

namespace {

using Network::RtpInQueueEvent;
using E = RtpInQueueEvent;

std::unique_ptr<Network::Packet> SeqPacket(std::uint16_t seq, std::uint32_t size = 16) {
  auto packet = std::make_unique<Network::Packet>(size);
  packet->SetDataSize(size);
  std::uint8_t* b = packet->GetDataPtr();
  b[0] = 0x80;
  b[1] = 107;
  b[2] = std::uint8_t(seq >> 8);
  b[3] = std::uint8_t(seq);
  return packet;
}

int SeqOf(const Network::Packet& packet) {
  return (packet.GetDataPtr()[2] << 8) | packet.GetDataPtr()[3];
}

// A queue with a recording consumer and subscriber.
struct Recorder {
  explicit Recorder(std::uint32_t slots = 2, std::uint32_t late = 200)
      : queue(ComponentInfo{L"In"}, clock.Source()) {
    queue.Init({slots, late});
    queue.SetPopPacketCallback(
        [this](std::unique_ptr<Network::Packet>& p) { out.push_back(p ? SeqOf(*p) : -1); });
    queue.SubscribeEvents([this](RtpInQueueEvent e) { events.push_back(e); });
  }
  void Push(std::initializer_list<int> seqs) {
    for (int s : seqs) queue.PushPacket(SeqPacket(std::uint16_t(s)));
  }
  void Forget() {
    out.clear();
    events.clear();
  }

  FakeWallClock clock;
  Network::RtpInQueue queue;
  std::vector<int> out;
  std::vector<RtpInQueueEvent> events;
};

TEST(RtpInQueue, TheWorkedExampleAndTheWrapOfTheSequenceNumbers) {
  ScopedTestEnvironment env;
  Recorder r;
  r.Push({10, 12, 11});
  EXPECT_EQ(r.out, (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(r.events, (std::vector<E>{E::StoredDelivered}));
  EXPECT_EQ(r.queue.GetExpectedPosition(), 13);
  r.Forget();
  r.Push({13, 17});
  EXPECT_EQ(r.out, (std::vector<int>{13, -1, -1, -1, 17}));
  EXPECT_EQ(r.events, (std::vector<E>{E::JumpAhead, E::EmptyDelivered, E::EmptyDelivered,
                                      E::EmptyDelivered}));
  EXPECT_EQ(r.queue.GetExpectedPosition(), 18);

  // A run of stored packets leaves, and the window moves on past the run
  // and the expected one.
  Recorder wide(4);
  wide.Push({100, 102, 104, 105, 101, 103});
  EXPECT_EQ(wide.out, (std::vector<int>{100, 101, 102, 103, 104, 105}));
  EXPECT_EQ(wide.events, (std::vector<E>{E::StoredDelivered, E::StoredDelivered}));

  Recorder wrap;
  wrap.Push({65534, 65535, 0, 1});
  EXPECT_EQ(wrap.out, (std::vector<int>{65534, 65535, 0, 1}));
  EXPECT_TRUE(wrap.events.empty());
  // The window also spans the wrap.
  wrap.Forget();
  wrap.Push({3, 2});
  EXPECT_EQ(wrap.out, (std::vector<int>{2, 3}));
  EXPECT_TRUE(env.Log().Texts().empty());
}

// Each arrival against a queue that delivered 100 last (expects 101), with
// a window of 2 and a late limit of 200.
TEST(RtpInQueue, EachArrivalIsDeliveredStoredDroppedOrResynchronised) {
  struct Row {
    const char* what;
    std::vector<int> arrivals;
    std::vector<int> out;
    std::vector<E> events;
    bool resetLogged;
  };
  const Row rows[] = {
      {"in order", {101, 102}, {101, 102}, {}, false},
      {"a copy of the last one", {100}, {}, {}, false},
      {"two behind", {99}, {}, {E::LateDropped}, false},
      {"200 behind", {101 - 200}, {}, {E::LateDropped}, false},
      {"201 behind", {65536 + 101 - 201}, {65436}, {E::FarBehind}, true},
      {"early, then its copy, then the gap",
       {102, 102, 101},
       {101, 102},
       {E::StoredDelivered},
       false},
      {"three ahead",
       {103 + 1},
       {-1, -1, -1, 104},
       {E::JumpAhead, E::EmptyDelivered, E::EmptyDelivered, E::EmptyDelivered},
       false},
      {"four ahead after an early one",
       {102, 105},
       {-1, 102, -1, -1, 105},
       {E::JumpAhead, E::EmptyDelivered, E::EmptyDelivered, E::EmptyDelivered},
       false},
      {"five ahead", {106}, {106}, {E::FarAhead}, true},
      {"five ahead with an early one stored",
       {103, 106},
       {106},
       {E::FarAhead, E::StoredDiscarded},
       true},
      {"the window's far end first", {103, 101, 102}, {101, 102, 103}, {E::StoredDelivered}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestEnvironment env;
    Recorder r;
    r.Push({100});
    r.Forget();
    for (int s : row.arrivals) r.queue.PushPacket(SeqPacket(std::uint16_t(s)));
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.events, row.events);
    const auto texts = env.Log().Texts();
    ASSERT_EQ(texts.size(), row.resetLogged ? 1u : 0u);
    if (row.resetLogged) {
      EXPECT_EQ(texts[0].rfind(L"In: RTP stream sync RESET: ExpectedSeqNum=101, ", 0), 0u);
    }
  }
}

// Before, a new queue expected position 0 and dropped a stream starting at
// 65400 as late until its numbers wrapped; a queue set up again for a new
// stream did the same with the old stream's position.
TEST(RtpInQueue, TheFirstPacketAfterInitStartsTheStreamSilently) {
  ScopedTestEnvironment env;
  Recorder r;
  r.Push({65400, 65401});
  EXPECT_EQ(r.out, (std::vector<int>{65400, 65401}));
  EXPECT_TRUE(r.events.empty());

  r.queue.Deinit();
  r.queue.Init({2, 200});
  r.Forget();
  r.Push({65300, 65302, 65301});
  EXPECT_EQ(r.out, (std::vector<int>{65300, 65301, 65302}));
  EXPECT_EQ(r.events, (std::vector<E>{E::StoredDelivered}));
  EXPECT_TRUE(env.Log().Texts().empty());
}

TEST(RtpInQueue, ZeroPacketsAreLoggedOncePerMinuteOnAPush) {
  ScopedTestEnvironment env;
  Recorder r;
  r.Push({1, 5});  // 3 empty deliveries (2, 3, 4)
  r.Push({6});
  EXPECT_TRUE(env.Log().Texts().empty());  // the detector's first answer is no
  r.clock.Advance(std::chrono::minutes(1));
  r.Push({10});  // 7, 8, 9
  ASSERT_EQ(env.Log().Texts().size(), 1u);
  EXPECT_EQ(env.Log().Texts()[0], L"In: RTP stream zero packets count: 6");
  r.Push({11});
  r.clock.Advance(std::chrono::minutes(1));
  r.Push({12});  // nothing lost since: no line
  EXPECT_EQ(env.Log().Texts().size(), 1u);
}

// With a gap check the missing packet is waited for while the check says
// so; a no gives up the positions up to the next packet held and lets the
// packets behind them out, and the check is asked again only after such a
// run went out. Without packets held nothing is asked.
TEST(RtpInQueue, AGapCheckDecidesHowLongAMissingPacketIsWaitedFor) {
  ScopedTestEnvironment env;
  Recorder r(8);
  int asked = 0;
  bool wait = true;
  r.queue.SetGapCheck([&] {
    ++asked;
    return wait;
  });
  r.Push({10, 12, 13});
  EXPECT_EQ(r.out, (std::vector<int>{10}));
  EXPECT_EQ(asked, 2);
  wait = false;
  r.Push({16});
  EXPECT_EQ(r.out, (std::vector<int>{10, -1, 12, 13, -1, -1, 16}));
  EXPECT_EQ(r.events, (std::vector<E>{E::EmptyDelivered, E::StoredDelivered, E::EmptyDelivered,
                                      E::EmptyDelivered, E::StoredDelivered}));
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(r.queue.GetExpectedPosition(), 17);
  r.Push({17, 18});
  EXPECT_EQ(asked, 4);
  // A packet arriving after its position was given up is late, as any.
  r.Forget();
  r.Push({11});
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.events, (std::vector<E>{E::LateDropped}));
}

TEST(RtpInQueue, NoCallbackAndNoAllocationPerPacket) {
  ScopedTestEnvironment env;
  Network::RtpInQueue queue(ComponentInfo{L"In"});
  queue.Init({2, 200});
  queue.PushPacket(SeqPacket(7));  // no consumer: deleted
  queue.PushPacket(nullptr);
  EXPECT_EQ(queue.GetExpectedPosition(), 8);

  Recorder r;
  std::vector<std::unique_ptr<Network::Packet>> packets;
  // Pairs swapped: every other packet waits in the window.
  packets.push_back(SeqPacket(0));
  for (int k = 1; k < 64; k += 2) {
    packets.push_back(SeqPacket(std::uint16_t(k + 1)));
    packets.push_back(SeqPacket(std::uint16_t(k)));
  }
  r.out.reserve(128);
  r.events.reserve(128);
  const test_support::AllocationCounter allocations;
  for (auto& p : packets) r.queue.PushPacket(std::move(p));
  EXPECT_EQ(allocations.Count(), 0u);
  EXPECT_EQ(r.out.size(), 65u);
}

}  // namespace
