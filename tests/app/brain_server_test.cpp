// The brain in the test process between the panel simulator and
// tools/server_peer: the DECT boards' reports that come up the panel line
// reach the server, the server's DECT messages become the boards' frames
// byte for byte, and the minute tick sends "metrics".

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "brain_fixture.h"
#include "core/events/framework_events.h"
#include "device/dect/dect_board_events.h"
#include "device/records/device_values.h"
#include "server_peer_run.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"

namespace {

using apptest::Named;
using apptest::Received;

// One frame for the DECT boards as fired on the queue: its event, command,
// address and 32 data bytes.
struct BoardFrame {
  unsigned event;
  std::vector<std::uint8_t> bytes;
  bool operator==(BoardFrame const&) const = default;
};

std::ostream& operator<<(std::ostream& out, BoardFrame const& frame) {
  out << "event " << frame.event << ":";
  for (std::uint8_t b : frame.bytes) out << ' ' << static_cast<int>(b);
  return out;
}

BoardFrame Frame(unsigned event, std::uint8_t command, std::uint8_t address,
                 std::vector<std::uint8_t> data) {
  data.resize(32, 0);
  std::vector<std::uint8_t> bytes = {command, address};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return {event, bytes};
}

class BrainServerTest : public apptest::BrainFixture {
 protected:
  // Server A on the peer, no other server; the panel on the simulator.
  VelClient::Brain& Start() {
    peer_ = std::make_unique<apptest::ServerPeerRun>(folder_.path(),
                                                     std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(peer_->Ready()) << peer_->Process().Describe();
    sim_ = std::make_unique<panel_test::PanelSimProcess>(line_, std::vector<std::string>{});
    EXPECT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
    apptest::BoardSetup setup;
    setup.panelDevice = line_;
    int const port = peer_->Port();
    VelClient::Brain& brain = MakeBrain(
        setup, {apptest::Seed<VelClient::ConnectionInfoValue>(
                   VelClient::ConnectionInfoStorageKey, [port](VelClient::ConnectionInfo& info) {
                     apptest::TestServers(info, port);
                     info.server_b_ip_addr.clear();
                   })});
    EXPECT_TRUE(brain.Init().IsOk());
    Capture<VelClient::DectAbonentOwnNameEvent>(brain);
    Capture<VelClient::DectUnitUnregistrationEvent>(brain);
    EXPECT_TRUE(brain.Start().IsOk());
    return brain;
  }
  // Records the frames of event E, as the panel side takes them.
  template <class E>
  void Capture(VelClient::Brain& brain) {
    brain.AddEventHandler(E::kEventId, [this](Sync::Event const& event) {
      auto const& record = dynamic_cast<E const&>(event).GetData();
      auto const* raw = reinterpret_cast<std::uint8_t const*>(&record);
      std::lock_guard lock(mutex_);
      frames_.push_back({E::kEventId, std::vector<std::uint8_t>(raw, raw + sizeof(record))});
      changed_.notify_all();
    });
  }
  bool WaitFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience,
                             [&] { return frames_.size() >= count; });
  }
  void TearDown() override {
    if (brain_) brain_->Stop();
    if (sim_) sim_->Quit();
  }

  std::string const line_ = folder_ / "panel";
  std::unique_ptr<apptest::ServerPeerRun> peer_;
  std::unique_ptr<panel_test::PanelSimProcess> sim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BoardFrame> frames_;
};

TEST_F(BrainServerTest, DectReportsReachTheServerAndItsDectMessagesTheBoards) {
  Start();
  ASSERT_TRUE(peer_->WaitFor("setup"));
  // A QN26M2 unit comes up on base 1 as unit 2 (channel 5) and presses key 3.
  sim_->Command("dect 02 12 01 23 45 67 89 02 00");
  ASSERT_TRUE(peer_->WaitFor("dect-unit-presence"));
  JSON::Value const presence = Named(peer_->Units(), "dect-unit-presence").back().body;
  JSON::Value const& unit = presence[L"dect-unit-presences"][0u];
  EXPECT_EQ(unit.TryGet<std::wstring>(L"dect-unit-id", L""), L"0123456789");
  EXPECT_EQ(unit.TryGet<std::uint32_t>(L"channel-num", 0), 5u);
  EXPECT_EQ(unit.TryGet<std::wstring>(L"dect-unit-type", L""), L"QN26M2");
  sim_->Command("dect 01 12 01 23 45 67 89 03 00");
  ASSERT_TRUE(peer_->WaitFor("dect-unit-call-state"));
  JSON::Value const call = Named(peer_->Units(), "dect-unit-call-state").back().body;
  EXPECT_EQ(call.TryGet<std::wstring>(L"dect-unit-id", L""), L"0123456789");
  EXPECT_EQ(call.TryGet<std::uint32_t>(L"button-number", 0), 3u);
  EXPECT_EQ(call.TryGet<std::uint32_t>(L"action", 0), 1u);

  // The unit's name, filled with ';' for its controller type, and its
  // unregistration (the stored mode is Direct), the IPEI last digit pair
  // first.
  peer_->Command(R"(send 0 {"msg": "dect-abonent-own-name", "DectUnitId": "0123456789", )"
                 R"("DectAbonentName": "Desk1"})");
  peer_->Command(R"(send 0 {"msg": "dect-unregistration", "Infos": [{"UnitId": "0123456789", )"
                 R"("ChannelNum": 5}]})");
  ASSERT_TRUE(WaitFrames(2));
  std::vector<std::uint8_t> name = {'D', 'e', 's', 'k', '1'};
  name.resize(32, ';');
  std::lock_guard lock(mutex_);
  EXPECT_EQ(frames_, (std::vector<BoardFrame>{
                         Frame(32, 1, 0x12, name),
                         Frame(34, 3, 0x12, {0x89, 0x67, 0x45, 0x23, 0x01}),
                     }));
}

TEST_F(BrainServerTest, EachNewMinuteSendsTheMetrics) {
  VelClient::Brain& brain = Start();
  ASSERT_TRUE(peer_->WaitFor("setup"));
  EXPECT_TRUE(Named(peer_->Units(), "metrics").empty());
  // The ticks are off in this brain: the minute is the test's.
  brain.FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(1));
  ASSERT_TRUE(peer_->WaitFor("metrics"));
  JSON::Value const metrics = Named(peer_->Units(), "metrics").front().body;
  EXPECT_NE(metrics.Find(L"ClientTime"), nullptr);
  brain.FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(2));
  EXPECT_TRUE(peer_->WaitFor("metrics", 2));
}

}  // namespace
