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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/events/framework_events.h"
#include "link_test_support.h"
#include "panel/gui/gui_controller.h"
#include "panel/gui/window_table.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "panel_test_support.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"
#include "support/run_command.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;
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

  std::string Png(std::string const& path) {
    sim_->Command("png " + path);
    return sim_->WaitLine("png " + path).has_value() ? path : std::string();
  }
  // The panel's picture once it equals the device's own screen, then
  // against the golden picture.
  void Check(std::string const& name) {
    std::string const dump = dir_ / (name + ".bmp"), device = dir_ / (name + ".device.png");
    ASSERT_TRUE(gui_->GetScreen().DumpToFile(dump.c_str()));
    auto const scaled =
        test_support::RunCommand("convert '" + dump + "' -scale 400% 'PNG:" + device + "' 2>&1");
    ASSERT_EQ(scaled.status, 0) << scaled.out;
    std::string shown, differing;
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    for (int k = 0; std::chrono::steady_clock::now() < deadline; ++k) {
      shown = Png(dir_ / (name + ".panel" + std::to_string(k) + ".png"));
      ASSERT_FALSE(shown.empty());
      differing = panel_test::DifferingPixels(shown, device);
      if (differing == "0") break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(differing, "0") << name << ": the panel never showed the device's screen";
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
  std::unique_ptr<VelClient::FrontPanelManager> manager_;
  VelClient::SilentAudioManagerView view_;
  GuiController* gui_ = nullptr;
};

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
