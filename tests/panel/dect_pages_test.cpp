// The DECT pages under the real GUI controller, with the server-message
// controller over a JSON client that keeps what it is asked to send: the
// registration mode and its three questions, the board list leading to a
// board's units, deleting a unit's registration, and the boards' versions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/server/server_message_controller.h"
#include "panel/windows/dect_device_version_window.h"
#include "panel/windows/dect_reg_mode_window.h"
#include "panel/windows/dect_unit_reg_list_window.h"
#include "panel/windows/dect_window.h"
#include "panel_page_fixture.h"
#include "support/device/recording_json_client.h"

namespace {

using namespace panel_test;
using test_support::RecordingJsonClient;
using VelClient::DeviceState;
using VelClient::DeviceStateValue;
using VelmoraCommon::DectRegistrationModeType;

// Counts the panel board's and DECT boards' resets.
class CountingResets : public VelClient::SilentAudioManagerView {
 public:
  void ResetFrontPanel() override { resets.push_back("panel"); }
  void ResetDectPrg() override { resets.push_back("dect prg"); }
  void ResetDectApp() override { resets.push_back("dect app"); }
  std::vector<std::string> resets;
};

class DectPagesTest : public PanelPageTest {
 protected:
  void StartWithServer() {
    server_ = brain_->AddController<VelClient::ServerMessageController>(
        VelClient::ControllerId::ServerMessages, *brain_, Velmora::Core::DeviceType::QN24, client_);
    Start(VelClient::DeviceWindowMakers(*brain_, resets_));
    // Records the DECT frames the pages ask the panel to send.
    brain_->AddEventHandler(
        VelClient::DectRegistrationCtrlEvent::kEventId, [this](Sync::Event const& event) {
          auto const& record =
              static_cast<VelClient::DectRegistrationCtrlEvent const&>(event).GetData();
          registrations_.push_back({static_cast<int>(record.id), record.value, record.data[0]});
        });
  }
  void Mode(DectRegistrationModeType mode) {
    Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                           [&](DeviceState& s) { s.DectRegistrationMode = mode; });
  }
  struct Registration {
    int id, value, on;
    bool operator==(Registration const&) const = default;
  };

  std::shared_ptr<RecordingJsonClient> client_ = std::make_shared<RecordingJsonClient>();
  VelClient::ServerMessageController* server_ = nullptr;
  CountingResets resets_;
  std::vector<Registration> registrations_;
};

TEST_F(DectPagesTest, TheMenuLeadsToEveryDectPageAndBack) {
  StartWithServer();
  Open(WindowID::Dect);
  EXPECT_TRUE(Shows(VelClient::DectWindow::kRegListItem));
  struct Visit {
    int downs;
    WindowID page;
  };
  for (Visit const& visit : {Visit{0, WindowID::DectRegMode}, Visit{1, WindowID::DectRegList},
                             Visit{1, WindowID::DectDeviceVersion}}) {
    for (int i = 0; i < visit.downs; ++i) Key(Contact::Down);
    Key(Contact::Right);
    EXPECT_TRUE(OnTop(visit.page)) << static_cast<int>(visit.page);
    ExpectPanelIsScreen();
    Key(Contact::Left);
    EXPECT_TRUE(OnTop(WindowID::Dect));
    ExpectPanelIsScreen();
  }
  // Down from the last item wraps to the first.
  Keys({Contact::Down, Contact::Enter});
  EXPECT_TRUE(OnTop(WindowID::DectRegMode));
}

TEST_F(DectPagesTest, TheRegistrationModeTitleAndItemsFollowTheStoredMode) {
  StartWithServer();
  auto* page = Page<VelClient::DectRegModeWindow>(WindowID::DectRegMode);
  struct Case {
    DectRegistrationModeType mode;
    wchar_t const* title;
    unsigned items;
  };
  Open(WindowID::DectRegMode);
  for (Case const& c : {Case{DectRegistrationModeType::Roaming, L"Роуминг", 0},
                        Case{DectRegistrationModeType::Direct, L"Директ", 3},
                        Case{DectRegistrationModeType::Unknown, L"Неизвестный", 0},
                        Case{DectRegistrationModeType::Direct, L"Директ", 3}}) {
    Mode(c.mode);  // shown again while on top
    EXPECT_EQ(page->GetMenu().GetTitle(), c.title);
    EXPECT_EQ(page->GetMenu().GetItemsCount(), c.items);
    EXPECT_TRUE(Shows(c.title));
    ExpectPanelIsScreen();
  }
  // Shown twice in Direct mode (the screen saver over it): still three items.
  page->Show();
  EXPECT_EQ(page->GetMenu().GetItemsCount(), 3u);

  // Outside Direct mode enter offers nothing.
  Mode(DectRegistrationModeType::Roaming);
  Keys({Contact::Enter, Contact::Down, Contact::Enter});
  EXPECT_FALSE(page->GetConfirmation()->IsShown());
  EXPECT_TRUE(registrations_.empty());
}

TEST_F(DectPagesTest, RegistrationIsSwitchedOnAtEveryBoardOnceAfterYes) {
  StartWithServer();
  Open(WindowID::DectRegMode);
  Key(Contact::Enter);
  EXPECT_TRUE(Shows(L"Вкл. регистрацию?"));
  Key(Contact::Enter);  // on "Нет"
  EXPECT_TRUE(registrations_.empty());
  EXPECT_TRUE(Shows(L"Нет", true));
  Key(Contact::Left);  // the question goes, the page comes back
  EXPECT_FALSE(Shows(L"Вкл. регистрацию?"));
  Keys({Contact::Enter, Contact::Down, Contact::Enter});
  EXPECT_EQ(registrations_,
            (std::vector<Registration>{{5, 0x00, 1}, {5, 0x10, 1}, {5, 0x20, 1}, {5, 0x30, 1}}));
  EXPECT_TRUE(Shows(L"Да", true));
  Key(Contact::Enter);
  EXPECT_EQ(registrations_.size(), 4u) << "a further enter sends nothing";
  ExpectPanelIsScreen();
  Key(Contact::Left);
  EXPECT_TRUE(Shows(L"Директ"));
  ExpectPanelIsScreen();
}

TEST_F(DectPagesTest, SwitchingRegistrationOffRestartsThePanelAndKeepsTheQuestion) {
  StartWithServer();
  Open(WindowID::DectRegMode);
  resets_.resets.clear();
  Keys({Contact::Down, Contact::Enter, Contact::Down, Contact::Enter});
  EXPECT_EQ(resets_.resets, std::vector<std::string>{"panel"});
  EXPECT_TRUE(Shows(L"Выкл. регистрацию?"));
  EXPECT_TRUE(Shows(L"Да", true));
  ExpectPanelIsScreen();

  // Deleting every registration goes to the servers once.
  Keys({Contact::Left, Contact::Down, Contact::Enter, Contact::Down, Contact::Enter,
        Contact::Enter});
  EXPECT_EQ(client_->deleted, std::vector<std::wstring>{L"*"});
}

TEST_F(DectPagesTest, TheBoardListOpensTheUnitsOfTheSelectedBoard) {
  StartWithServer();
  auto& registry = server_->GetDectUnits();
  registry.AddBase(L"RFPI-0", 0, 1);
  registry.AddBase(L"RFPI-2", 2, 1);
  for (auto const* id : {L"0000000002", L"0000000001"})
    registry.AddUnit(id, VelmoraCommon::DectCtrlType::QN26, 2, id[9] == L'1' ? 1 : 2);
  registry.AddUnit(L"0000000009", VelmoraCommon::DectCtrlType::QN26, 0, 1);
  auto* units = Page<VelClient::DectUnitRegListWindow>(WindowID::DectUnitRegList);

  Open(WindowID::DectRegList);
  EXPECT_TRUE(Shows(L"DECT плата 1", true));
  // The second board has no base: its list says so and is empty.
  Keys({Contact::Down, Contact::Enter});
  ASSERT_TRUE(OnTop(WindowID::DectUnitRegList));
  EXPECT_EQ(units->GetMenu().GetTitle(), L"Плата 2 не подключена");
  EXPECT_TRUE(units->GetUnitIds().empty());
  ExpectPanelIsScreen();
  Key(Contact::Enter);  // nothing to delete: the list closes
  EXPECT_TRUE(OnTop(WindowID::DectRegList));

  Keys({Contact::Down, Contact::Right});
  EXPECT_EQ(units->GetBoardNumber(), 2u);
  EXPECT_EQ(units->GetMenu().GetTitle(), L"RFPI_FP3: RFPI-2");
  EXPECT_EQ(units->GetUnitIds(), (std::vector<std::wstring>{L"0000000001", L"0000000002"}));
  EXPECT_TRUE(Shows(L"PP_IPEI: 0000000001", true));
  ExpectPanelIsScreen();

  // Enter, down, enter on "Да": the first unit's registration is deleted, once.
  Keys({Contact::Enter, Contact::Down, Contact::Enter, Contact::Enter});
  EXPECT_EQ(client_->deleted, std::vector<std::wstring>{L"0000000001"});
  EXPECT_TRUE(Shows(L"Удалить 0000000001"));
  // Back: the list is read anew.
  Key(Contact::Left);
  EXPECT_FALSE(Shows(L"Удалить 0000000001"));
  EXPECT_EQ(units->GetUnitIds().size(), 2u);
  ExpectPanelIsScreen();
  Keys({Contact::Down, Contact::Enter, Contact::Down, Contact::Enter});
  EXPECT_EQ(client_->deleted, (std::vector<std::wstring>{L"0000000001", L"0000000002"}));
}

TEST_F(DectPagesTest, TheVersionPageShowsOneLinePerBoard) {
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey, [](DeviceState& s) {
    s.audio_board_info.resize(2);
    s.audio_board_info[0].FirmwareVersion = L"3.1";
  });
  StartWithServer();
  auto* page = Page<VelClient::DectDeviceVersionWindow>(WindowID::DectDeviceVersion);
  Open(WindowID::DectDeviceVersion);
  ASSERT_EQ(page->GetLineCount(), 2u);
  EXPECT_EQ(page->GetLine(0), L"DECT board: 3.1");
  EXPECT_EQ(page->GetLine(1), L"DECT board: -");
  EXPECT_TRUE(Shows(L"DECT board: 3.1"));
  ExpectPanelIsScreen();
  Keys({Contact::Down, Contact::Enter});
  EXPECT_TRUE(OnTop(WindowID::DectDeviceVersion));
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::Main));
}

}  // namespace
