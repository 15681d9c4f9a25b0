// Every page of this file's scenes, driven by keys under the real GUI
// controller, sent over a real panel line to tools/panel_sim, which
// rebuilds the screen from the frames it received and writes it as a PNG.
// That picture is compared pixel for pixel with one that was checked by
// eye (tests/panel/data/golden/pages), and with the device's own screen
// dump, so the frame packing is checked by an unpacker of its own.
//
// After a deliberate change of a page, run the test program with
// NODE_UPDATE_GOLDEN=1 to write the pictures anew, and look at them before
// committing them. ImageMagick compares; without it the tests are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/server/server_message_controller.h"
#include "link_test_support.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "panel/windows/screen_saver_window.h"
#include "panel_page_fixture.h"
#include "sim_screen.h"
#include "support/device/recording_json_client.h"
#include "support/panel_sim_process.h"
#include "support/run_command.h"

namespace {

using namespace panel_test;
using test_support::RecordingJsonClient;
using VelClient::DeviceState;
using VelClient::DeviceStateValue;

std::string PagesProgramFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

class GoldenPagesTest : public testing::Test {
 protected:
  GoldenPagesTest()
      : env_(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(PagesProgramFolder())) {}

  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is missing (scripts/deps.sh installs it)";
    Core::BaseBrainInfo info;
    info.storageRootFolder = test_support::W(storage_.path());
    info.suppressTicks = true;
    VelClient::RegisterDeviceValueTypes();
    brain_ = std::make_unique<VelClient::CoreDeviceBrain>(info);
    ASSERT_TRUE(brain_->Init().IsOk());
    brain_->SetNumOfDectBoards(4);
    StoreRecords();

    sim_ = std::make_unique<PanelSimProcess>(dir_ / "panel", std::vector<std::string>{});
    ASSERT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
    link_ = DotMatrix::IFrontPanelProto::Create((dir_ / "panel").c_str(), 230400);
    manager_ = std::make_unique<VelClient::FrontPanelManager>(*link_, events_);
    ASSERT_TRUE(link_->Start(false).IsOk());
    ASSERT_TRUE(events_.WaitCount(1));

    server_ = brain_->AddController<VelClient::ServerMessageController>(
        VelClient::ControllerId::ServerMessages, *brain_, Velmora::Core::DeviceType::QN24, client_);
    auto makers = VelClient::DeviceWindowMakers(*brain_, audio_);
    gui_ = brain_->AddController<MirroringGuiController>(VelClient::ControllerId::Gui, *brain_,
                                                         manager_.get(), audio_, std::move(makers));
    brain_->FireSyncEvent(Sync::kCoreStartedEventId);
    gui_->OnFrontPanelConnect();
  }

  void TearDown() override {
    if (link_) link_->Stop();
    if (brain_) brain_->Deinit();
    brain_.reset();
    manager_.reset();
    link_.reset();
    if (sim_) sim_->Quit();
  }

  void StoreRecords() {
    auto const& store = brain_->GetDirectStorage();
    auto state = std::make_shared<DeviceStateValue>();
    state->Init(17);
    state->abonents_data[5].name = L"Пульт";
    state->abonents_data[5].input_gain = -12;
    state->abonents_data[5].output_gain = 6;
    state->audio_board_info.resize(2);
    state->audio_board_info[0].FirmwareVersion = L"3.1";
    store->SetAnyTypeValue(VelClient::DeviceStateStorageKey, state, nullptr);
    auto data = std::make_shared<VelClient::DeviceDataValue>();
    data->mic_gain = -40;
    data->speaker_gain = -64;
    store->SetAnyTypeValue(VelClient::DeviceDataStorageKey, data, nullptr);
    auto info = std::make_shared<VelClient::DeviceInfoValue>();
    info->unique_unit_id = L"0042";
    store->SetAnyTypeValue(VelClient::DeviceInfoStorageKey, info, nullptr);
    auto version = std::make_shared<Velmora::Core::DeviceVersionValue>();
    version->BuildVersion = L"1.4.2";
    version->BuildDate = L"Dec 13 2026";
    version->HwFirmware = L"17";
    // Stored as the panel answers, padded with NUL bytes to eight.
    version->FpFirmware = std::wstring(L"FP 2.1\0\0", 8);
    store->SetAnyTypeValue(VelClient::DeviceVersionStorageKey, version, nullptr);
  }

  // The link's thread posts to the recorder; the panel heard again after
  // lost frames (event 41) goes on from here to the controller, on this
  // thread, which is the core's (it has no queue thread).
  void HandOnLostFrames() {
    std::vector<std::uint32_t> const ids = events_.Ids();
    auto const lost = static_cast<std::size_t>(
        std::count(ids.begin(), ids.end(), VelClient::FrontPanelFramesLostEvent::kEventId));
    for (; handedOn_ < lost; ++handedOn_)
      brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelFramesLostEvent>());
  }

  void Key(Contact contact) {
    brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelButtonEvent>(
        DotMatrix::Message::ButtonData{0, contact, DotMatrix::Message::ButtonActionId::Pressed}));
  }

  // Waits until the panel shows the device's screen (frames the link lost
  // on a loaded machine are sent again as a whole screen), has it write
  // its screen, and compares that with the golden picture and the screen
  // dump.
  void Check(std::string const& name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(WaitPanelShows(*sim_, gui_->GetScreen(), [this] { HandOnLostFrames(); }), 0)
        << "pixels the panel never showed as the screen has them; the simulator, "
        << sim_->Describe();
    std::string const shown = dir_ / (name + ".png"), dump = dir_ / (name + ".bmp"),
                      dumped = dir_ / (name + ".dump.png");
    std::size_t const before = sim_->LinesStartingWith("png ").size();
    sim_->Command("png " + shown);
    ASSERT_TRUE(WaitUntil([&] { return sim_->LinesStartingWith("png ").size() > before; }));
    ASSERT_TRUE(gui_->GetScreen().DumpToFile(dump.c_str()));
    auto const scaled =
        test_support::RunCommand("convert '" + dump + "' -scale 400% 'PNG:" + dumped + "' 2>&1");
    ASSERT_EQ(scaled.status, 0) << scaled.out;
    EXPECT_EQ(DifferingPixels(shown, dumped), "0") << "the panel differs from the device's screen";
    ExpectGolden(shown, std::string(NODE_TEST_DATA_DIR) + "/golden/pages/" + name + ".png",
                 "page-" + name);
  }

  ScopedTestEnvironment env_;
  test_support::TempDir storage_;
  test_support::TempDir dir_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  std::unique_ptr<PanelSimProcess> sim_;
  std::shared_ptr<DotMatrix::IFrontPanelProto> link_;
  EventRecorder events_;
  std::size_t handedOn_ = 0;
  std::unique_ptr<VelClient::FrontPanelManager> manager_;
  std::shared_ptr<RecordingJsonClient> client_ = std::make_shared<RecordingJsonClient>();
  VelClient::ServerMessageController* server_ = nullptr;
  VelClient::SilentAudioManagerView audio_;
  MirroringGuiController* gui_ = nullptr;
};

TEST_F(GoldenPagesTest, ControlIdAndVersionPages) {
  ASSERT_TRUE(gui_->OpenWindow(WindowID::Control).IsOk());
  Check("control");
  Key(Contact::Enter);
  Key(Contact::Down);
  Check("control_question");
  Key(Contact::Left);
  Key(Contact::Left);
  ASSERT_TRUE(gui_->OpenWindow(WindowID::DeviceId).IsOk());
  Check("device_id");
  Key(Contact::Left);
  ASSERT_TRUE(gui_->OpenWindow(WindowID::DeviceVersion).IsOk());
  Check("device_version");
}

TEST_F(GoldenPagesTest, SignalLevelViews) {
  gui_->SetActiveAbonent(5, 1);
  Key(Contact::Up);  // the abonent switch
  Key(Contact::Up);  // the server switch
  Key(Contact::Enter);
  Key(Contact::Down);
  Key(Contact::Down);  // the input gain
  Check("signal_level");
  Key(Contact::Enter);  // edited: inverted
  Check("signal_level_editing");
  Key(Contact::Left);
  Key(Contact::Left);
  gui_->SetActiveAbonent(16, 2);
  Check("signal_level_service");
}

TEST_F(GoldenPagesTest, DectPages) {
  auto& registry = server_->GetDectUnits();
  registry.AddBase(L"0123456789", 1, 1);
  registry.AddUnit(L"00a1b2c3d4", VelmoraCommon::DectCtrlType::QN26, 1, 1);
  registry.AddUnit(L"00ffee0011", VelmoraCommon::DectCtrlType::QN26, 1, 2);
  ASSERT_TRUE(gui_->OpenWindow(WindowID::Dect).IsOk());
  Check("dect");
  Key(Contact::Enter);
  Check("dect_reg_mode");
  Key(Contact::Enter);
  Check("dect_reg_mode_question");
  Key(Contact::Left);
  Key(Contact::Left);
  Key(Contact::Down);
  Key(Contact::Enter);
  Check("dect_boards");
  Key(Contact::Down);
  Key(Contact::Enter);
  Check("dect_units");
  Key(Contact::Left);
  Key(Contact::Left);
  Key(Contact::Down);
  Key(Contact::Enter);
  Check("dect_versions");
}

TEST_F(GoldenPagesTest, ScreenSaver) {
  auto* saver =
      dynamic_cast<VelClient::ScreenSaverWindow*>(gui_->FindWindow(WindowID::ScreenSaver));
  ASSERT_NE(saver, nullptr);
  saver->SetScreensaverText(L"Люмен");
  ASSERT_TRUE(gui_->OpenWindow(WindowID::ScreenSaver).IsOk());
  Check("screen_saver");
}

}  // namespace
