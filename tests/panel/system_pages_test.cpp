// The control page with its restart question, the device-id page and the
// software-version page, driven by keys under the real GUI controller:
// what the panel shows after each key, and that the restart runs once and
// only after the selection was moved to "Да".

#include <gtest/gtest.h>

#include "panel/controls/confirmation_ctrl.h"
#include "panel/windows/control_window.h"
#include "panel/windows/device_id_window.h"
#include "panel/windows/device_version_window.h"
#include "panel_page_fixture.h"

namespace {

using namespace panel_test;

// The question is wider than the screen: centred, it loses a glyph or two
// at each end.
constexpr wchar_t kQuestionShown[] = L"резагрузить устройств";
using VelClient::ControlWindow;

class SystemPagesTest : public PanelPageTest {
 protected:
  // Every page as the program makes it, the control page's restart counted.
  void StartCounting() {
    auto makers = VelClient::DeviceWindowMakers(*brain_, audio_);
    makers[WindowID::Control] = [this](VelClient::IGuiController& gui) {
      return std::make_unique<ControlWindow>(gui, [this] { ++restarts_; });
    };
    Start(std::move(makers));
  }
  int restarts_ = 0;
};

TEST_F(SystemPagesTest, TheRestartRunsOnceAndOnlyOnYesAfterAMove) {
  StartCounting();
  Open(WindowID::Control);
  EXPECT_TRUE(Shows(ControlWindow::kTitle));
  // The only item, selected; too long for its row, it is cut.
  EXPECT_TRUE(Shows(L"Перезагрузка устр", true));
  ExpectPanelIsScreen();

  struct Step {
    Contact key;
    int restarts;
    bool yesInverted, noInverted;
  };
  // Enter opens the question; enter on the preselected "Нет" only marks
  // it; back closes the question; enter, down, enter on "Да" restarts;
  // more enters do nothing; a move after the answer is refused.
  Step const steps[] = {
      {Contact::Enter, 0, false, false}, {Contact::Enter, 0, false, true},
      {Contact::Down, 0, false, true},   {Contact::Left, 0, false, false},
      {Contact::Enter, 0, false, false}, {Contact::Down, 0, false, false},
      {Contact::Enter, 1, true, false},  {Contact::Enter, 1, true, false},
      {Contact::Up, 1, true, false},     {Contact::Right, 1, true, false},
  };
  int index = 0;
  for (Step const& step : steps) {
    SCOPED_TRACE(index++);
    Key(step.key);
    EXPECT_EQ(restarts_, step.restarts);
    ExpectPanelIsScreen();
    bool const question = Page<ControlWindow>(WindowID::Control)->GetConfirmation()->IsShown();
    EXPECT_EQ(Shows(kQuestionShown), question);
    if (!question) continue;
    EXPECT_EQ(Shows(VelClient::ConfirmationCtrl::kYes, true), step.yesInverted);
    EXPECT_EQ(Shows(VelClient::ConfirmationCtrl::kNo, true), step.noInverted);
  }
  // Back twice: the question, then the page.
  Keys({Contact::Left, Contact::Left});
  EXPECT_TRUE(OnTop(WindowID::Main));
  EXPECT_EQ(restarts_, 1);
}

TEST_F(SystemPagesTest, AQuestionOpenWhileThePageIsCoveredIsShownAgain) {
  StartCounting();
  Open(WindowID::Control);
  Key(Contact::Enter);
  Open(WindowID::DeviceId);
  Key(Contact::Left);
  ASSERT_TRUE(OnTop(WindowID::Control));
  EXPECT_TRUE(Shows(kQuestionShown));
  ExpectPanelIsScreen();
  Keys({Contact::Down, Contact::Enter});
  EXPECT_EQ(restarts_, 1);
}

TEST_F(SystemPagesTest, TheIdPageShowsTheStoredIdOrUnknown) {
  Start();
  auto* page = Page<VelClient::DeviceIdWindow>(WindowID::DeviceId);
  Open(WindowID::DeviceId);
  EXPECT_EQ(page->GetShownId(), L"Unknown") << "an empty id";
  EXPECT_TRUE(Shows(VelClient::DeviceIdWindow::kTitle));
  Key(Contact::Left);
  Edit<VelClient::DeviceInfoValue>(
      VelClient::DeviceInfoStorageKey,
      [](VelClient::DeviceInfo& info) { info.unique_unit_id = L"0042"; });
  Open(WindowID::DeviceId);
  EXPECT_EQ(page->GetShownId(), L"0042");
  ExpectPanelIsScreen();
  // Only back leaves it.
  Keys({Contact::Down, Contact::Up, Contact::Enter, Contact::Right});
  EXPECT_TRUE(OnTop(WindowID::DeviceId));
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::Main));
}

TEST_F(SystemPagesTest, TheVersionPageShowsTheStoredVersions) {
  Start();
  auto* page = Page<VelClient::DeviceVersionWindow>(WindowID::DeviceVersion);
  Edit<Velmora::Core::DeviceVersionValue>(VelClient::DeviceVersionStorageKey,
                                          [](Velmora::Core::DeviceVersion& v) {
                                            v.BuildVersion = L"1.2.3";
                                            v.BuildDate = L"Dec 13 2026";
                                            v.HwFirmware = L"7";
                                          });
  Open(WindowID::DeviceVersion);
  EXPECT_EQ(page->GetLine(0), L"Build: 1.2.3");
  EXPECT_EQ(page->GetLine(1), L"Dec 13 2026");
  EXPECT_EQ(page->GetLine(2), L"Hardware: 7");
  EXPECT_EQ(page->GetLine(3), L"Panel: -") << "the panel has not told its version";
  EXPECT_TRUE(Shows(L"Panel: -"));
  ExpectPanelIsScreen();
  Keys({Contact::Down, Contact::Enter});
  EXPECT_TRUE(OnTop(WindowID::DeviceVersion));
  Key(Contact::Left);

  // Without the record the first line says so; the others keep their texts.
  Store()->SetAnyTypeValue(VelClient::DeviceVersionStorageKey, nullptr, nullptr);
  Open(WindowID::DeviceVersion);
  EXPECT_EQ(page->GetLine(0), VelClient::DeviceVersionWindow::kNoRecord);
  EXPECT_EQ(page->GetLine(2), L"Hardware: 7");
}

}  // namespace
