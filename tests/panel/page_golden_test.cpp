// The device's pages as the panel shows them: the GUI controller with the
// device's pages sends its screens over a pseudo-terminal to
// tools/panel_sim, which rebuilds the screen from the frames with an
// unpacker of its own. Each page is compared pixel for pixel with the
// device's own screen dump and with a picture checked by eye
// (tests/panel/data/golden/page_*.png, the screen scaled four times); the
// picture the simulator writes whenever the screen changes follows it.
// ImageMagick converts and compares; without it the test is skipped.
//
// After a deliberate change of a page, run the test program with
// NODE_UPDATE_GOLDEN=1 to write the pictures anew, and look at them before
// committing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/events/framework_events.h"
#include "link_test_support.h"
#include "panel/gui/gui_controller.h"
#include "panel/gui/window_table.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "panel_test_support.h"
#include "sim_screen.h"
#include "support/panel_sim_process.h"
#include "support/run_command.h"
#include "window_test_support.h"

namespace {

using VelClient::GuiController;

class PageGoldenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!panel_test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick compares the pictures";
    f_.ChangeState([](auto& state) { state.rtp_act_chan_mask = 0x10000 | 0b1000'0000'0010'1011; });
    f_.ChangeConnectionInfo([](auto& info) {
      info.self_ip_addr = L"192.168.10.21";
      info.self_ip_addr2 = L"10.10.0.21";
      info.self_rtp_port = 13000;
      info.server_ip_addr = L"192.168.10.1";
      info.server_ip_addr2 = L"10.10.0.1";
      info.server_tcp_port = 15351;
      info.server_b_ip_addr = L"192.168.10.2";
      info.server_b_ip_addr2.clear();
      info.server_b_tcp_port = 0;
    });
    sim_ = std::make_unique<panel_test::PanelSimProcess>(
        line_, std::vector<std::string>{"--png-on-change", changes_});
    ASSERT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
    link_ = DotMatrix::IFrontPanelProto::Create(line_.c_str(), 230400);
    manager_ = std::make_unique<VelClient::FrontPanelManager>(*link_, events_);
    ASSERT_TRUE(link_->Start(false).IsOk());
    ASSERT_TRUE(events_.WaitCount(1)) << "the line comes up";
    gui_ = f_.brain->AddController<GuiController>(VelClient::ControllerId::Gui, *f_.brain,
                                                  manager_.get(), view_,
                                                  VelClient::DeviceWindowMakers(*f_.brain, view_));
    f_.brain->FireSyncEvent(Sync::kCoreStartedEventId);
    f_.Fire(std::make_shared<VelClient::FrontPanelConnectedEvent>());
  }
  void TearDown() override {
    if (link_) link_->Stop();
    if (sim_) sim_->Quit();
  }
  void Keys(std::string const& keys) {
    for (char key : keys) f_.Fire(panel_test::KeyPress(key));
  }
  // The link's thread posts to the recorder; the panel heard again after
  // lost frames (event 41) goes on from here to the controller, on this
  // thread, which is the core's (it has no queue thread).
  void HandOnLostFrames() {
    std::vector<std::uint32_t> const ids = events_.Ids();
    auto const lost = static_cast<std::size_t>(
        std::count(ids.begin(), ids.end(), VelClient::FrontPanelFramesLostEvent::kEventId));
    for (; handedOn_ < lost; ++handedOn_)
      f_.Fire(std::make_shared<VelClient::FrontPanelFramesLostEvent>());
  }
  int WaitPanelShows() {
    return panel_test::WaitPanelShows(*sim_, gui_->GetScreen(), [this] { HandOnLostFrames(); });
  }

  std::string Png(std::string const& path) {
    sim_->Command("png " + path);
    return sim_->WaitLine("png " + path).has_value() ? path : std::string();
  }
  // Once the panel shows the device's own screen: its picture against the
  // screen's dump, then against the golden picture.
  void Check(std::string const& name) {
    ASSERT_EQ(WaitPanelShows(), 0)
        << name << ": pixels the panel never showed as the device's screen has them";
    std::string const dump = dir_ / (name + ".bmp"), device = dir_ / (name + ".device.png");
    ASSERT_TRUE(gui_->GetScreen().DumpToFile(dump.c_str()));
    auto const scaled =
        test_support::RunCommand("convert '" + dump + "' -scale 400% 'PNG:" + device + "' 2>&1");
    ASSERT_EQ(scaled.status, 0) << scaled.out;
    std::string const shown = Png(dir_ / (name + ".panel.png"));
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(panel_test::DifferingPixels(shown, device), "0")
        << name << ": the panel's picture is not the device's screen";
    // The picture the simulator writes by itself once the screen has
    // changed and settled.
    EXPECT_TRUE(panel_test::WaitUntil([&] {
      return std::filesystem::exists(changes_) &&
             panel_test::DifferingPixels(changes_, device) == "0";
    })) << name
        << ": " << changes_ << " was not written as the panel shows it";
    panel_test::ExpectGolden(shown, std::string(NODE_TEST_DATA_DIR) + "/golden/" + name + ".png",
                             name);
  }

  panel_test::PageFixture f_;
  test_support::TempDir dir_;
  std::string const line_ = dir_ / "panel";
  std::string const changes_ = dir_ / "changes.png";
  std::unique_ptr<panel_test::PanelSimProcess> sim_;
  std::shared_ptr<DotMatrix::IFrontPanelProto> link_;
  panel_test::EventRecorder events_;
  std::size_t handedOn_ = 0;
  std::unique_ptr<VelClient::FrontPanelManager> manager_;
  VelClient::SilentAudioManagerView view_;
  GuiController* gui_ = nullptr;
};

// A panel that missed frames (noise on the line, a panel busy or starting
// again) acknowledged none of them: the link dropped them and cleared its
// queue. Once the panel is heard again, the device sends its screen anew;
// the panel would otherwise show a stale page until some page redrew all
// of it by chance.
TEST_F(PageGoldenTest, APanelThatMissedFramesIsShownTheScreenOnceItIsHeardAgain) {
  ASSERT_EQ(WaitPanelShows(), 0);
  DotMatrix::MessageQueue const& queue = link_->Queue();
  std::uint64_t const clears = queue.GetClearCount();
  // The panel misses every frame from here on: the setting holds once the
  // simulator has answered the command after it.
  std::size_t const from = sim_->LineCount();
  sim_->Command("set frame-loss 1");
  sim_->Command("stats");
  ASSERT_TRUE(sim_->WaitLine("stats", from));
  // The settings page, then the network page: more frames than the three
  // misses that clear the queue.
  Keys("LEDDE");
  ASSERT_TRUE(panel_test::WaitUntil([&] {
    return queue.GetClearCount() > clears && queue.GetQueuedCount() == 0;
  })) << "the queue was not cleared: "
      << queue.GetDroppedCount() << " frames lost";
  std::vector<std::uint8_t> screen;
  gui_->GetScreen().GetData(screen, gui_->GetScreen().screenRect);
  ASSERT_GT(panel_test::DifferingBits(screen, panel_test::PanelShown(*sim_)), 0)
      << "the panel shows the page although it missed every frame of it";
  sim_->Command("set frame-loss 0");
  // The panel speaks (a request the device acknowledges and otherwise
  // leaves alone), now and then, as a panel in use does: a frame still
  // under way when it was first heard may yet be lost after it.
  int asked = 0;
  EXPECT_EQ(panel_test::WaitPanelShows(*sim_, gui_->GetScreen(),
                                       [&] {
                                         if (asked++ % 25 == 0) sim_->Command("send AA 04 00");
                                         HandOnLostFrames();
                                       }),
            0)
      << "pixels of the panel still stale; the simulator, " << sim_->Describe();
}

TEST_F(PageGoldenTest, TheHomePageTheSettingsMenuAndTheNetworkPages) {
  Check("page_main");
  Keys("LE");
  Check("page_settings");
  Keys("DDE");
  Check("page_dev_net");
  Keys("LDR");
  Check("page_server_a");
  Keys("LDE");
  Check("page_server_b");
  Keys("LUUUUUU");
  Check("page_settings_scrolled");
  Keys("LD");
  Check("page_main_cursor");
}

}  // namespace
