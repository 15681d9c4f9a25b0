// The brain's front panel: the link on the platform's line comes up with
// Start, the panel's keys reach the event queue acknowledged, the forwarder
// exists only for a stored port and relays the panel to a TCP tool.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "brain_fixture.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "support/free_port.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"

namespace {

using apptest::BrainFixture;
using apptest::Seed;
using namespace std::chrono_literals;

// The bytes a TCP tool reads within the time limit, until `count` came.
std::vector<std::uint8_t> ReadFrom(int fd, std::size_t count, std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> bytes;
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    std::uint8_t buffer[256];
    ssize_t const got = read(fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

class BrainPanelTest : public BrainFixture {
 protected:
  // The simulator's line, a brain on it with `seeds`, and a record of the
  // panel events 22 to 24 on the queue thread.
  VelClient::Brain& StartOnPanel(std::vector<Storage::SetValuesArgItem> seeds = {}) {
    sim_ = std::make_unique<panel_test::PanelSimProcess>(line_, std::vector<std::string>{});
    EXPECT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
    apptest::BoardSetup setup;
    setup.panelDevice = line_;
    VelClient::Brain& brain = MakeBrain(setup, std::move(seeds));
    EXPECT_TRUE(brain.Init().IsOk());
    for (unsigned id : {22u, 23u, 24u})
      brain.AddEventHandler(id, [this](Sync::Event const& event) {
        std::lock_guard lock(mutex_);
        ids_.push_back(event.GetEventId());
        changed_.notify_all();
      });
    EXPECT_TRUE(brain.Start().IsOk());
    return brain;
  }
  bool WaitEvents(std::vector<unsigned> const& ids) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [&] { return ids_ == ids; });
  }
  // For a failure message: the panel events the queue handled and what the
  // simulator saw.
  std::string Seen() {
    std::string text = "the events:";
    {
      std::lock_guard lock(mutex_);
      for (unsigned id : ids_) text += " " + std::to_string(id);
    }
    return text + "\nthe simulator, " + (sim_ ? sim_->Describe() : "none");
  }
  void TearDown() override {
    if (brain_) brain_->Stop();
    if (sim_) sim_->Quit();
  }

  std::string const line_ = folder_ / "panel";
  std::unique_ptr<panel_test::PanelSimProcess> sim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> ids_;
};

TEST_F(BrainPanelTest, ThePanelComesUpWithTheBrainAndItsKeysArePostedAcknowledged) {
  VelClient::Brain& brain = StartOnPanel();
  EXPECT_EQ(brain.GetFrontPanelForwarder(), nullptr) << "no port stored, no forwarder";
  ASSERT_TRUE(WaitEvents({22})) << Seen();
  sim_->Command("key enter");
  ASSERT_TRUE(WaitEvents({22, 24})) << Seen();
  EXPECT_TRUE(sim_->WaitLine("devack 2")) << Seen();
  ASSERT_NE(brain.GetFrontPanelManager(), nullptr);
  EXPECT_TRUE(brain.GetFrontPanelManager()->IsConnected());
}

TEST_F(BrainPanelTest, AStoredForwarderPortRelaysThePanelToATool) {
  auto const port = static_cast<std::uint16_t>(test_support::FreePort());
  VelClient::Brain& brain = StartOnPanel({Seed<VelClient::ConnectionInfoValue>(
      VelClient::ConnectionInfoStorageKey, [&](VelClient::ConnectionInfo& info) {
        apptest::TestServers(info, refusing_.Port());
        info.front_panel_fwd_port = port;
      })});
  ASSERT_NE(brain.GetFrontPanelForwarder(), nullptr);
  ASSERT_TRUE(WaitEvents({22}));
  int const tool = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(tool, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The forwarder takes the tool on its own thread: keys go until one
  // comes. The panel's other frames travel too (its version answers to the
  // pages' requests).
  std::vector<std::uint8_t> const key = {0xBB, 0, 5, 0xAA, 2, 0, 0, 1};
  std::vector<std::uint8_t> relayed;
  auto found = [&] {
    return std::search(relayed.begin(), relayed.end(), key.begin(), key.end()) != relayed.end();
  };
  for (test_support::Patience patience(sim_->Pid()); !found() && !patience.Over();) {
    sim_->Command("key up");
    std::vector<std::uint8_t> const got = ReadFrom(tool, 64, 400ms);
    relayed.insert(relayed.end(), got.begin(), got.end());
  }
  close(tool);
  EXPECT_TRUE(found()) << testing::PrintToString(relayed);
}

}  // namespace
