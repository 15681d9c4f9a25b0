// The device with its panel and its server: node_main on the simulated
// board, tools/panel_sim as the panel board on a pseudo-terminal and
// tools/server_peer as server A. The panel shows the home page once its
// line is up, and after the server's "connect" the page shows the link:
// the frame goes dark and "Н" is no longer inverted; a gain changed with
// the panel's keys reaches the server in a "setup" report; the restart
// question answered "Да" ends the program in order. The panel's picture,
// rebuilt by the simulator from the frames it was sent, is compared pixel
// for pixel with pictures checked by eye (tests/app/data/golden, written
// anew with NODE_UPDATE_GOLDEN=1). ImageMagick compares; without it the
// test is skipped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "panel_pictures.h"
#include "program_run.h"
#include "support/free_port.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"
#include "support/python_process.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::HaveImageMagick;
using apptest::ProgramRun;
using test_support::PythonProcess;
using namespace std::chrono_literals;

class PanelEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick compares the pictures";
    port_ = test_support::FreePort();
    // Only server A's first address: one link to wait for.
    folder_.Write("storage/ConnectionInfo-ConnectionInfo0.json",
                  R"({"key":"ConnectionInfo0","type":"ConnectionInfo","value":{)"
                  R"("front_panel_emu_port":9070,"front_panel_fwd_port":0,)"
                  R"("self_ip_addr":"127.0.0.1","self_ip_addr2":"","self_rtp_port":)" +
                      std::to_string(test_support::FreeUdpPort()) +
                      ","
                      R"("server_ip_addr":"127.0.0.1","server_ip_addr2":"","server_tcp_port":)" +
                      std::to_string(port_) +
                      R"(,"server_b_ip_addr":"","server_b_ip_addr2":"",)"
                      R"("server_b_tcp_port":0,"server_secure_tcp":false}})");
    folder_.Write("scenario.json",
                  R"({"connect": {"rtp-port": )" + std::to_string(test_support::FreeUdpPort()) +
                      R"(, "sampling-rate": 48000, "redund-role": 0,)"
                      R"( "max-chans": 2, "chan-name-0": "Desk", "chan-name-1": "Stage"}})");
    sim_ = std::make_unique<panel_test::PanelSimProcess>(folder_ / "panel",
                                                         std::vector<std::string>{});
    ASSERT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
  }
  void TearDown() override {
    if (sim_) sim_->Quit();
  }
  // A server as servers are: it says "idle" every second (the device drops
  // a server silent for 10 s), and it serves until the test quits it (a
  // loaded machine may take longer than a minute over a test).
  void StartServer() {
    peer_ = std::make_unique<PythonProcess>(
        std::vector<std::string>{NODE_SOURCE_DIR "/tools/server_peer/server_peer.py", "--listen",
                                 "127.0.0.1:" + std::to_string(port_), "--scenario",
                                 folder_ / "scenario.json", "--keep-alive", "--duration", "3600"});
    ASSERT_TRUE(peer_->WaitLine("ready")) << peer_->Describe();
  }
  // Waits until the panel shows the golden picture (or, when the pictures
  // are written anew, takes what it shows after three seconds).
  void ExpectPanel(std::string const& name) {
    std::string const golden = std::string(NODE_TEST_DATA_DIR) + "/golden/" + name + ".png";
    bool const update = std::getenv("NODE_UPDATE_GOLDEN") != nullptr;
    std::string shown, differing = "never compared";
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    for (int k = 0; std::chrono::steady_clock::now() < deadline; ++k) {
      shown = folder_ / (name + std::to_string(k) + ".png");
      sim_->Command("png " + shown);
      ASSERT_TRUE(sim_->WaitLine("png " + shown));
      if (update && k == 0) {
        // Time for the device to draw; the picture is then looked at by eye.
        std::this_thread::sleep_for(3s);
        continue;
      }
      if (update) {
        std::filesystem::copy_file(shown, golden,
                                   std::filesystem::copy_options::overwrite_existing);
        return;
      }
      differing = Differing(shown, golden);
      if (differing == "0") return;
      std::this_thread::sleep_for(50ms);
    }
    std::string const kept = "golden-" + name + ".actual.png";
    std::filesystem::copy_file(shown, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << name << ": " << differing << " pixels differ from " << golden << "; see "
                  << std::filesystem::absolute(kept).string();
  }
  void Keys(std::vector<std::string> const& keys) {
    for (std::string const& key : keys) sim_->Command("key " + key);
  }
  // The "setup" reports the server received, as JSON text.
  std::vector<std::string> Setups() {
    std::vector<std::string> setups;
    for (std::string const& line : peer_->LinesStartingWith("recv 0 "))
      if (line.find(R"("msg":"setup")") != std::string::npos) setups.push_back(line.substr(7));
    return setups;
  }
  // A "setup" report that holds `part`.
  bool WaitSetup(std::string const& part) {
    return peer_
        ->WaitLine([&](std::string const& line) {
          return line.starts_with("recv 0 ") &&
                 line.find(R"("msg":"setup")") != std::string::npos &&
                 line.find(part) != std::string::npos;
        })
        .has_value();
  }
  static std::string Differing(std::string const& a, std::string const& b) {
    return test_support::RunCommand("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").out;
  }

  DeviceFolder folder_;
  int port_ = 0;
  std::unique_ptr<panel_test::PanelSimProcess> sim_;
  std::unique_ptr<PythonProcess> peer_;
};

TEST_F(PanelEndToEndTest, TheHomePageShowsTheServerLinkOnceTheServerHasConnected) {
  ProgramRun run(folder_, {}, {{"NODE_SIM_PANEL_DEVICE", folder_ / "panel"}});
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  // No server yet: the frame and "Н" are lit.
  ExpectPanel("panel_no_server");
  StartServer();
  ASSERT_TRUE(WaitSetup("")) << run.Out() << run.Err();
  ExpectPanel("panel_connected");
  // The panel's keys reach the page: the cursor moves to "Н".
  sim_->Command("key left");
  ExpectPanel("panel_connected_cursor");
  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.Err(), "");
}

// Channel 1 ("Desk" for the server) on its signal-level page: its input
// gain one step up with the panel's keys is stored and reported to the
// server.
TEST_F(PanelEndToEndTest, AGainChangedOnThePanelIsReportedToTheServer) {
  StartServer();
  ProgramRun run(folder_, {}, {{"NODE_SIM_PANEL_DEVICE", folder_ / "panel"}});
  ASSERT_TRUE(WaitSetup("")) << run.Out() << run.Err();
  Keys({"enter", "enter", "up"});
  ASSERT_TRUE(WaitSetup(R"("gain-in-0":1)")) << testing::PrintToString(Setups());
  ExpectPanel("panel_gain");
  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.Err(), "");
}

// Settings, "Управление", the restart question: "Нет" as it comes does
// nothing; "Да" after moving the selection stops the program in order.
TEST_F(PanelEndToEndTest, TheRestartQuestionAnsweredYesEndsTheProgramInOrder) {
  ProgramRun run(folder_, {}, {{"NODE_SIM_PANEL_DEVICE", folder_ / "panel"}});
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  std::size_t const acks = sim_->LinesStartingWith("devack 2").size();
  Keys({"left", "enter", "up", "enter", "enter", "enter"});
  // The device has taken the six keys.
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (sim_->LinesStartingWith("devack 2").size() < acks + 6 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(sim_->LinesStartingWith("devack 2").size(), acks + 6);
  ExpectPanel("panel_restart_question");
  EXPECT_TRUE(run.Running()) << "\"Нет\" stopped the program";
  Keys({"left", "enter", "down", "enter"});
  ChildResult const result = run.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.Out(), "Starting Velmora device...\nVelmora device QN24 started.\nBye\n");
  EXPECT_EQ(run.Err(), "");
}

}  // namespace
