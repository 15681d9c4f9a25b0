// The panel's user interface controller over a bare device brain, a link
// played by the test and pages that note what is done to them: the pages
// made at start and the stack of open pages, keys to the page on top, what
// reaches the panel when its line opens, the stored version and inputs with
// their tags, the DECT relays, the screen saver's inputs, and a device
// without a panel.

#include "panel/gui/gui_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/events/framework_events.h"
#include "core/storage/operation_info.h"
#include "device/brain/core_device_brain.h"
#include "device/records/device_values.h"
#include "intercom/settings/storage_types.h"
#include "link_test_support.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace {

using DotMatrix::Message;
using panel_test::Bytes;
using panel_test::FakeLink;
using VelClient::GuiController;
using VelClient::IWindow;
using VelClient::WindowID;
using Velmora::Core::DeviceType;

// The environment gets this folder in the fixture's constructor. Resolving the link makes it
// independent of the working directory.
std::string ThisProgramsFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// A page that notes Show, Hide and keys in a shared journal; Show lights
// a mark of its own and sends the whole screen.
class NotingWindow : public IWindow {
 public:
  // The page keeps a reference to the journal, so the journal must outlive the page. The name is a
  // number because it is also the column of the page's mark.
  NotingWindow(VelClient::IGuiController& gui, int name, std::vector<std::string>& journal)
      : IWindow(gui), name_(name), journal_(journal) {}
  void Show() override {
    journal_.push_back("show " + std::to_string(name_));
    // One pixel at column name_, row 0. A frame can thus be traced to the page that drew it: page
    // 1 sets the lowest bit of the second picture byte.
    gui_.GetScreen().DrawRect({name_, 0, 1, 1}, DotMatrix::Graphics::Color::White, true, false);
    gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
  }
  void Hide() override {
    journal_.push_back("hide " + std::to_string(name_));
    IWindow::Hide();
  }
  // The base class is not called: a key is only noted, as page, contact and action, so Enter
  // pressed on page 1 reads "key 1 4 1".
  void OnButtonAction(Contact contact, Action action) override {
    journal_.push_back("key " + std::to_string(name_) + " " +
                       std::to_string(static_cast<int>(contact)) + " " +
                       std::to_string(static_cast<int>(action)));
  }

 private:
  int const name_;
  std::vector<std::string>& journal_;
};

// Keeps the names in the order of the calls, so a test can compare which parts were reset, how
// often and in what order.
class CountingView : public VelClient::SilentAudioManagerView {
 public:
  void ResetFrontPanel() override { resets.push_back("panel"); }
  void ResetDectPrg() override { resets.push_back("dect prg"); }
  void ResetDectApp() override { resets.push_back("dect app"); }
  std::vector<std::string> resets;
};

// The defaulted comparison lets a whole vector of writes be checked in one expectation.
struct Write {
  std::wstring key;
  std::wstring tag;
  bool operator==(Write const&) const = default;
};

// Each test calls Make to get a controller, Connect to open the line, and Fire to deliver events.
// The manager posts to the recorder events_ and not to the brain, so opening the line alone brings
// no event to the controller; the test fires it by hand.
class GuiControllerTest : public testing::Test {
 protected:
  GuiControllerTest()
      : env_(ScopedTestEnvironment::WithLog::Yes, test_support::W(ThisProgramsFolder())) {
    Core::BaseBrainInfo info;
    info.storageRootFolder = test_support::W(folder_.path());
    info.suppressTicks = true;
    // Changed records are copies made by the types' builders.
    VelClient::RegisterDeviceValueTypes();
    brain_ = std::make_unique<VelClient::CoreDeviceBrain>(info);
    EXPECT_TRUE(brain_->Init().IsOk());
  }
  // The brain is taken down by hand because it is declared before the manager, the view and the
  // journal. Left to the members' own destruction it would go after them, while the controller and
  // its pages were built on references to them.
  ~GuiControllerTest() override {
    brain_->Deinit();
    brain_.reset();
  }

  // Stores the records, then builds the controller of that device type
  // with the pages Main, Settings and DeviceId and starts the core's side.
  GuiController& Make(DeviceType type = DeviceType::QN24) {
    // The records are stored before the controller is added, so it finds them when it starts. The
    // firmware text "old" differs from what the version test sends, which makes the first answer
    // there a real change.
    auto& store = brain_->GetDirectStorage();
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    state->Init(17);
    store->SetAnyTypeValue(VelClient::DeviceStateStorageKey, state, nullptr);
    store->SetAnyTypeValue(VelClient::DeviceDataStorageKey,
                           std::make_shared<VelClient::DeviceDataValue>(), nullptr);
    store->SetAnyTypeValue(VelClient::ConnectionStateStorageKey,
                           std::make_shared<VelClient::ConnectionStateValue>(), nullptr);
    auto version = std::make_shared<Velmora::Core::DeviceVersionValue>();
    version->FpFirmware = L"old";
    store->SetAnyTypeValue(VelClient::DeviceVersionStorageKey, version, nullptr);
    // Only changes that carry operation info are noted. The tests store their own records with a
    // null info, so writes_ holds just the tagged writes, in order.
    store->SubscribeAnyValueChanged([this](std::vector<Storage::NotifyStruct> const& changes) {
      for (auto const& change : changes)
        if (change.operationInfo)
          writes_.push_back({change.key, change.operationInfo->operationName});
    });
    // The type is set before the controller is created, and the core's start is announced last,
    // once records, page makers and controller are all in place.
    brain_->SetGatewayDevType(type);
    GuiController::WindowMakers makers;
    for (auto [id, name] : {std::pair{WindowID::Main, 1}, std::pair{WindowID::Settings, 18},
                            std::pair{WindowID::DeviceId, 19}})
      makers[id] = [this, name](VelClient::IGuiController& gui) {
        return std::make_unique<NotingWindow>(gui, name, journal_);
      };
    // A plain pointer into what the brain holds: it is good until the destructor resets brain_.
    gui_ = brain_->AddController<GuiController>(VelClient::ControllerId::Gui, *brain_, &manager_,
                                                view_, std::move(makers));
    brain_->FireSyncEvent(Sync::kCoreStartedEventId);
    return *gui_;
  }
  // The tests read the journal and the store right after this call without waiting, so they rely
  // on the event being handled before it returns.
  void Fire(std::shared_ptr<Sync::Event> event) { brain_->FireSyncEvent(event); }
  // The panel's line comes up; what the queue sends from here on.
  void Connect() {
    link_.Connect();
    // The mark is taken after the line is up. Calling Connect again moves it past everything sent
    // so far, which lets a test look at later frames alone.
    sentBefore_ = link_.Sent().size();
  }
  // Waits for count frames past the mark and returns all that came after it, not a cut list. There
  // may be fewer after the time limit or more if others went out, so tests check the size before
  // indexing. The recorded list never shrinks, so the mark stays inside it.
  std::vector<Bytes> SentSince(std::size_t count) {
    std::vector<Bytes> const all = link_.WaitSent(sentBefore_ + count);
    return {all.begin() + static_cast<std::ptrdiff_t>(sentBefore_), all.end()};
  }

  test_support::TempDir folder_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  FakeLink link_;
  panel_test::EventRecorder events_;
  // Declared after the link and the recorder it refers to, so it is destroyed before them.
  VelClient::FrontPanelManager manager_{link_, events_};
  CountingView view_;
  std::vector<std::string> journal_;
  std::vector<Write> writes_;
  GuiController* gui_ = nullptr;
  std::size_t sentBefore_ = 0;
};

// Make puts the main page on the stack without showing it: the depth is 1 while the journal is
// empty. The connected event then brings the first Show.
TEST_F(GuiControllerTest, TheMainPageIsDrawnWhenThePanelsLineOpens) {
  GuiController& gui = Make();
  EXPECT_EQ(view_.resets, std::vector<std::string>{"panel"});
  EXPECT_TRUE(journal_.empty()) << "pushed without being drawn";
  EXPECT_EQ(gui.GetStackDepth(), 1u);
  Connect();
  Fire(std::make_shared<VelClient::FrontPanelConnectedEvent>());
  EXPECT_EQ(journal_, std::vector<std::string>{"show 1"});
  std::vector<Bytes> const sent = SentSince(3);
  ASSERT_EQ(sent.size(), 3u);
  // A dark screen, the page, the version request.
  EXPECT_EQ(sent[0].size(), 1031u);
  // A screen frame is 7 leading bytes and 1024 picture bytes, one bit for each of 128 x 64 pixels.
  // All 1024 must be zero, so the screen is dark before the page arrives.
  EXPECT_EQ(std::count(sent[0].begin() + 7, sent[0].end(), 0), 1024);
  EXPECT_EQ(sent[1].size(), 1031u);
  EXPECT_EQ(sent[1][7 + 1], 1) << "the main page's mark at column 1";
  EXPECT_EQ(sent[2], (Bytes{0xAA, 0x0E, 0x00}));
}

// The line opened before the core started: its event found no page, and
// the page is drawn once it exists.
TEST_F(GuiControllerTest, ALineOpenBeforeThePagesExistGetsTheMainPageWhenTheyAreMade) {
  // Connect comes before Make here and no connected event is fired afterwards, so the page is
  // shown only if the controller finds the open line by itself while starting.
  Connect();
  GuiController& gui = Make();
  EXPECT_EQ(journal_, std::vector<std::string>{"show 1"});
  EXPECT_EQ(gui.GetActiveWindow(), gui.FindWindow(WindowID::Main));
  std::vector<Bytes> const sent = SentSince(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1][7 + 1], 1) << "the main page's mark at column 1";
  EXPECT_EQ(sent[2], (Bytes{0xAA, 0x0E, 0x00}));
}

TEST_F(GuiControllerTest, TheStackOpensPagesAgainAndClosesThemInTurn) {
  GuiController& gui = Make();
  ASSERT_TRUE(gui.OpenWindow(WindowID::Settings).IsOk());
  // Only the page on top is refused. Settings is opened again further down, over DeviceId, and is
  // then on the stack twice.
  ErrInfo const again = gui.OpenWindow(WindowID::Settings);
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"Window is already open");
  ASSERT_TRUE(gui.OpenWindow(WindowID::DeviceId).IsOk());
  ASSERT_TRUE(gui.OpenWindow(WindowID::Settings).IsOk());
  // The refused call added nothing: the stack is Main, Settings, DeviceId, Settings. Three
  // closings lead back to Main, each hiding the top page before showing the one below.
  EXPECT_EQ(gui.GetStackDepth(), 4u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(gui.CloseWindow().IsOk());
  EXPECT_EQ(journal_, (std::vector<std::string>{"hide 1", "show 18", "hide 18", "show 19",
                                                "hide 19", "show 18", "hide 18", "show 19",
                                                "hide 19", "show 18", "hide 18", "show 1"}));
  EXPECT_EQ(gui.GetActiveWindow(), gui.FindWindow(WindowID::Main));
  // A key goes to the page on top and wakes the screen saver.
  Fire(std::make_shared<VelClient::FrontPanelButtonEvent>(
      Message::ButtonData{0, Message::ButtonContactId::Enter, Message::ButtonActionId::Pressed}));
  EXPECT_EQ(journal_.back(), "key 1 4 1");
  EXPECT_EQ(gui.GetScreenSaverData().state, 6u);
}

// The same answer comes twice. The second equals what is stored and causes no write, but the
// requests to the boards go out in both rounds.
TEST_F(GuiControllerTest, ThePanelsVersionIsStoredOnceAndTheDectBoardsAreAsked) {
  Make();
  Connect();
  for (int round = 0; round < 2; ++round) {
    Message::VersionAnswerData answer{0, {'F', 'P', ' ', '2', '.', '1', 0, 0}};
    Fire(std::make_shared<VelClient::FrontPanelVersionEvent>(answer));
  }
  auto const stored = Velmora::Core::DeviceVersionValue::Cast(
      brain_->GetDirectStorage()->GetAnyTypeValue(VelClient::DeviceVersionStorageKey));
  ASSERT_TRUE(stored);
  // All eight bytes are stored, including the two zeros at the end. The length has to be given
  // because a string built from the literal alone would stop at the first zero.
  EXPECT_EQ(stored->FpFirmware, std::wstring(L"FP 2.1\0\0", 8));
  EXPECT_EQ(writes_, (std::vector<Write>{{L"DeviceVersion0", L"UpdateFrontPanelVersion"}}));
  std::vector<Bytes> const sent = SentSince(8);
  ASSERT_EQ(sent.size(), 8u);
  // Two rounds of four requests, with last bytes 0x11, 0x12, 0x13, 0x14 and then the same again.
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(sent[i], (Bytes{0xAA, 0x0E, static_cast<std::uint8_t>(0x11 + i % 4)}));
}

// The steps build on each other, so their order matters. Code 2 changes nothing; code 1 sets input
// 12, and its repetition writes nothing; address 0x00 adds input 3; code 0 clears 12 and leaves 3;
// the last address is refused and only logged. The expected write count is the running total.
TEST_F(GuiControllerTest, DectUnitsSwitchStoredInputsOnlyWithinTheSet) {
  Make();
  struct Step {
    std::uint8_t code;
    std::uint8_t address;
    std::uint64_t gpi;
    std::size_t writes;
  };
  // Unit + 4 x base + 3: 0x21 is input 12; 0xFF would be 78, past the set.
  for (Step const& step : {Step{2, 0x21, 0, 0}, Step{1, 0x21, 1u << 12, 1},
                           Step{1, 0x21, 1u << 12, 1}, Step{1, 0x00, (1u << 12) | (1u << 3), 2},
                           Step{0, 0x21, 1u << 3, 3}, Step{1, 0xFF, 1u << 3, 3}}) {
    SCOPED_TRACE(static_cast<int>(step.address));
    Fire(std::make_shared<VelClient::FrontPanelDect26MClientEvent>(
        Message::Dect26MClientData{step.code, step.address, {}}));
    auto const state = VelClient::DeviceStateValue::Cast(
        brain_->GetDirectStorage()->GetAnyTypeValue(VelClient::DeviceStateStorageKey));
    EXPECT_EQ(state->gpi, step.gpi);
    EXPECT_EQ(writes_.size(), step.writes);
  }
  for (Write const& write : writes_) EXPECT_EQ(write.tag, L"SwitchGPIFromDect");
  auto const texts = env_.Log().Texts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), L"GuiController: GPI number 78 from DECT ignored"),
      texts.end());
}

TEST_F(GuiControllerTest, DectDataIsRelayedToThePanel) {
  Make();
  Connect();
  Message::DectByteData record{static_cast<Message::DectDataByteId>(7), 9, {}};
  record.data[0] = 0x42;
  // Two events make three frames: this one is passed on as a single data frame, while the partner
  // event below becomes a short frame with id, address and value, followed by its data record.
  Fire(std::make_shared<VelClient::DectAbonentOwnNameEvent>(record));
  Sync::DectPartnerInfoChangedEventData partner;
  partner.id = static_cast<Message::SetDectByteId>(3);
  partner.address = 0x12;
  partner.value = 5;
  partner.second = record;
  Fire(std::make_shared<VelClient::DectPartnerInfoChangedEvent>(partner));
  std::vector<Bytes> const sent = SentSince(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ((Bytes{sent[0].begin(), sent[0].begin() + 5}), (Bytes{0xAA, 0x15, 7, 9, 0x42}));
  EXPECT_EQ(sent[1], (Bytes{0xAA, 0x13, 3, 0x12, 5, 0}));
  // The partner's record goes with the unit's address as its second byte.
  EXPECT_EQ((Bytes{sent[2].begin(), sent[2].begin() + 5}), (Bytes{0xAA, 0x15, 7, 0x12, 0x42}));
}

TEST_F(GuiControllerTest, StoredChangesMoveTheScreenSaverAndTheConnectionState) {
  GuiController& gui = Make();
  Connect();
  auto& store = brain_->GetDirectStorage();
  auto data =
      VelClient::DeviceDataValue::Cast(store->GetAnyTypeValue(VelClient::DeviceDataStorageKey))
          ->Clone();
  data->ScreensaverConfig.UseScreensaver = true;
  data->ScreensaverConfig.ScreensaverText = L"Тест";
  // The switch and the text change in one write although the state is a single number, so one of
  // the two changes has to decide it.
  store->SetAnyTypeValue(VelClient::DeviceDataStorageKey, data, nullptr);
  EXPECT_TRUE(gui.GetScreenSaverData().useScreenSaver);
  EXPECT_EQ(gui.GetScreenSaverData().text, L"Тест");
  EXPECT_EQ(gui.GetScreenSaverData().state, 9u) << "the last change checked wins";
  auto state =
      VelClient::DeviceStateValue::Cast(store->GetAnyTypeValue(VelClient::DeviceStateStorageKey))
          ->Clone();
  // Toggled instead of set to a fixed value, so it is a change whatever the record started with.
  state->Enabled = !state->Enabled;
  store->SetAnyTypeValue(VelClient::DeviceStateStorageKey, state, nullptr);
  EXPECT_EQ(gui.GetScreenSaverData().state, 7u);

  // The server connection reaches the DECT slots only under DECT control.
  auto connect = [&](bool up) {
    auto connection = VelClient::ConnectionStateValue::Cast(
                          store->GetAnyTypeValue(VelClient::ConnectionStateStorageKey))
                          ->Clone();
    connection->connected_to_server = up;
    store->SetAnyTypeValue(VelClient::ConnectionStateStorageKey, connection, nullptr);
  };
  connect(true);
  // A new copy, so the record already handed to the store is not altered through this pointer.
  data = data->Clone();
  data->dect_active_control = true;
  store->SetAnyTypeValue(VelClient::DeviceDataStorageKey, data, nullptr);
  connect(false);
  std::vector<Bytes> const sent = SentSince(4);
  ASSERT_EQ(sent.size(), 4u);
  // Three writes, but four frames in all, one for each slot. The slot number 1 to 4 sits in the
  // upper half of the last byte: 0x10, 0x20, 0x30, 0x40.
  for (std::size_t slot = 0; slot < 4; ++slot)
    EXPECT_EQ(sent[slot], (Bytes{0xAA, 0x0D, 1, static_cast<std::uint8_t>((slot + 1) << 4)}));
}

// Frames lost to the panel: once it is heard again, the whole screen goes
// once more as it is; no page draws itself anew for it.
TEST_F(GuiControllerTest, ThePanelHeardAgainAfterLostFramesGetsTheWholeScreen) {
  Make();
  Connect();
  Fire(std::make_shared<VelClient::FrontPanelConnectedEvent>());
  std::vector<Bytes> const drawn = SentSince(3);
  ASSERT_EQ(drawn.size(), 3u);
  // Moves the mark past the three frames of the first drawing, so that what follows is counted
  // alone.
  Connect();
  Fire(std::make_shared<VelClient::FrontPanelFramesLostEvent>());
  std::vector<Bytes> const again = SentSince(1);
  ASSERT_EQ(again.size(), 1u);
  // drawn[1] is the frame after the dark screen, with the page's mark in it. The journal still has
  // one Show, so the picture came from the screen's contents.
  EXPECT_EQ(again[0], drawn[1]) << "the screen as the main page left it";
  EXPECT_EQ(journal_, std::vector<std::string>{"show 1"});
}

// Makers are handed over as for any device, yet no page is made from them. The line is opened on
// purpose: the silence must come from the device type and not from a closed line.
TEST_F(GuiControllerTest, ADeviceWithoutAPanelMakesNoPageAndSendsNothing) {
  GuiController& gui = Make(DeviceType::QN27);
  EXPECT_EQ(view_.resets, (std::vector<std::string>{"dect prg", "dect app"}));
  EXPECT_EQ(gui.FindWindow(WindowID::Main), nullptr);
  EXPECT_EQ(gui.GetActiveWindow(), nullptr);
  Connect();
  Fire(std::make_shared<VelClient::FrontPanelConnectedEvent>());
  Fire(std::make_shared<VelClient::FrontPanelFramesLostEvent>());
  gui.ClearScreen();
  gui.UpdateScreenArea({0, 0, 8, 8});
  gui.SetActiveAbonent(1, 1);
  // Looks at everything the link ever recorded, not only at frames past the mark.
  EXPECT_TRUE(link_.Sent().empty());
  EXPECT_TRUE(journal_.empty());
}

}  // namespace
