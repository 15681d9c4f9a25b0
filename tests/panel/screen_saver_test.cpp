// The screen saver: the controller's one-step-a-second machine fed with
// hand-made new-second events, keys and changed settings, and the page that
// moves its text every five seconds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/windows/screen_saver_window.h"
#include "panel_page_fixture.h"

namespace {

using namespace panel_test;
using VelClient::ScreenSaverWindow;

class ScreenSaverTest : public PanelPageTest {
 protected:
  void Configure(bool use, unsigned onTimeS, std::wstring const& text, bool enabled) {
    Edit<VelClient::DeviceDataValue>(VelClient::DeviceDataStorageKey,
                                     [&](VelClient::DeviceData& data) {
                                       data.ScreensaverConfig.UseScreensaver = use;
                                       data.ScreensaverConfig.ScreensaverOnTimeS = onTimeS;
                                       data.ScreensaverConfig.ScreensaverText = text;
                                     });
    Edit<VelClient::DeviceStateValue>(
        VelClient::DeviceStateStorageKey,
        [&](VelClient::DeviceState& state) { state.Enabled = enabled; });
  }
  unsigned State() const { return gui_->GetScreenSaverData().state; }
  // The states after each of `count` seconds.
  std::vector<unsigned> Run(int count) {
    std::vector<unsigned> states;
    for (int i = 0; i < count; ++i) {
      Second();
      states.push_back(State());
    }
    return states;
  }
  ScreenSaverWindow* Saver() { return Page<ScreenSaverWindow>(WindowID::ScreenSaver); }
};

class UnusedScreenSaverTest : public ScreenSaverTest, public testing::WithParamInterface<bool> {};

TEST_P(UnusedScreenSaverTest, ItNeverOpens) {
  bool const enabled = GetParam();
  Configure(false, 0, L"", enabled);
  Start();
  // 1 -> 7 -> (8 when enabled | 4 when not) -> 3 -> 0, then idle.
  std::vector<unsigned> const expected =
      enabled ? std::vector<unsigned>{7, 8, 3, 0, 0} : std::vector<unsigned>{7, 4, 3, 0, 0};
  EXPECT_EQ(Run(5), expected);
  Run(10);
  EXPECT_TRUE(OnTop(WindowID::Main));
}

INSTANTIATE_TEST_SUITE_P(DeviceEnabledOrNot, UnusedScreenSaverTest, testing::Bool());

TEST_F(ScreenSaverTest, ItOpensWhenTheCountdownEndsAndAKeyClosesIt) {
  Configure(true, 3, L"Привет", true);
  Start();
  // 1 -> 7 -> 8 -> 4 -> 2, then the countdown: 5 counts 1, 2, 3, sees the
  // time reached, and 2 opens the page.
  EXPECT_EQ(Run(4), (std::vector<unsigned>{7, 8, 4, 2}));
  EXPECT_EQ(Run(5), (std::vector<unsigned>{5, 5, 5, 5, 2}));
  EXPECT_TRUE(OnTop(WindowID::Main));
  EXPECT_EQ(Run(1), (std::vector<unsigned>{0}));
  ASSERT_TRUE(OnTop(WindowID::ScreenSaver));
  EXPECT_TRUE(Shows(L"Привет"));
  ExpectPanelIsScreen();

  // A key is not the page's: the machine closes it on the next second and
  // the page below comes back as its Show() draws it.
  Key(Contact::Enter);
  EXPECT_TRUE(OnTop(WindowID::ScreenSaver));
  EXPECT_EQ(Run(3), (std::vector<unsigned>{4, 2, 5}));
  EXPECT_TRUE(OnTop(WindowID::Main));
  EXPECT_FALSE(Shows(L"Привет"));
  ExpectPanelIsScreen();
}

TEST_F(ScreenSaverTest, EveryKeyRestartsTheCountdown) {
  Configure(true, 3, L"x", true);
  Start();
  Run(7);  // into the countdown, two seconds counted
  EXPECT_EQ(gui_->GetScreenSaverData().secondsCounted, 2u);
  Key(Contact::Up);
  // 6 -> 4 -> 2 -> 5: the count starts again from 0.
  EXPECT_EQ(Run(4), (std::vector<unsigned>{4, 2, 5, 5}));
  EXPECT_EQ(gui_->GetScreenSaverData().secondsCounted, 1u);

  // A panel in use, a key every four seconds against an on-time of five,
  // never sees the screen saver, however long it is used.
  Configure(true, 5, L"x", true);
  for (int second = 0; second < 120; ++second) {
    if (second % 4 == 0) Key(Contact::Up);
    Second();
    ASSERT_FALSE(OnTop(WindowID::ScreenSaver)) << "opened at second " << second << " of use";
  }
  // Left alone, it opens.
  Run(10);
  EXPECT_TRUE(OnTop(WindowID::ScreenSaver));
}

TEST_F(ScreenSaverTest, AnOnTimeOfZeroOpensTwoStepsAfterTheCountdownStarts) {
  Configure(true, 0, L"x", true);
  Start();
  EXPECT_EQ(Run(6), (std::vector<unsigned>{7, 8, 4, 2, 5, 2}));
  Run(1);
  EXPECT_TRUE(OnTop(WindowID::ScreenSaver));
}

TEST_F(ScreenSaverTest, TheTextFollowsTheSettingsAndTheDevicesState) {
  Configure(true, 100, L"Настроено", false);
  Start();
  Run(3);
  EXPECT_EQ(Saver()->GetText(), L"Люмен") << "a disabled device shows the default text";
  Edit<VelClient::DeviceStateValue>(VelClient::DeviceStateStorageKey,
                                    [](VelClient::DeviceState& state) { state.Enabled = true; });
  EXPECT_EQ(State(), 7u);
  Run(1);
  EXPECT_EQ(Saver()->GetText(), L"Настроено");
  Edit<VelClient::DeviceDataValue>(VelClient::DeviceDataStorageKey, [](VelClient::DeviceData& d) {
    d.ScreensaverConfig.ScreensaverText = L"Новый";
  });
  EXPECT_EQ(State(), 9u);
  Run(1);
  EXPECT_EQ(Saver()->GetText(), L"Новый");

  // Switched off while shown: 8 -> 3 closes it.
  Edit<VelClient::DeviceDataValue>(VelClient::DeviceDataStorageKey, [](VelClient::DeviceData& d) {
    d.ScreensaverConfig.ScreensaverOnTimeS = 0;
  });
  Run(5);
  ASSERT_TRUE(OnTop(WindowID::ScreenSaver));
  Edit<VelClient::DeviceDataValue>(VelClient::DeviceDataStorageKey, [](VelClient::DeviceData& d) {
    d.ScreensaverConfig.UseScreensaver = false;
  });
  EXPECT_EQ(Run(3), (std::vector<unsigned>{3, 0, 0}));
  EXPECT_TRUE(OnTop(WindowID::Main));
  ExpectPanelIsScreen();
}

TEST_F(ScreenSaverTest, TheSignalLevelPageHoldsTheCountdown) {
  Configure(true, 3, L"x", true);
  Start();
  Run(7);
  unsigned const counted = gui_->GetScreenSaverData().secondsCounted;
  gui_->SetActiveAbonent(3, 1);
  EXPECT_EQ(Run(10), std::vector<unsigned>(10, 4));
  EXPECT_TRUE(OnTop(WindowID::SignalLevel));
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::Main));
  // The key: 6 -> 4 -> 2 -> 5, and the count starts again.
  EXPECT_EQ(Run(4), (std::vector<unsigned>{4, 2, 5, 5}));
  EXPECT_GT(counted, 1u);
  EXPECT_EQ(gui_->GetScreenSaverData().secondsCounted, 1u);
}

TEST_F(ScreenSaverTest, TheTextWalksTheNinePlacesEveryFiveSeconds) {
  Configure(true, 0, L"ABC", true);
  Start();
  Run(7);
  ASSERT_TRUE(OnTop(WindowID::ScreenSaver));
  auto* saver = Saver();
  // The page's own count started with its first second on top.
  std::vector<unsigned> places;
  for (int second = 0; second < 50; ++second) {
    Second();
    places.push_back(saver->GetPositionIndex());
  }
  // It moves on the fifth second on top and every fifth after it.
  std::vector<unsigned> expected;
  for (int second = 0; second < 50; ++second)
    expected.push_back(static_cast<unsigned>(((second + 1) / 5) % 9));
  EXPECT_EQ(places, expected);
  EXPECT_EQ(saver->GetPosition(8), (Rectangle{84, 42, 42, 21}));
  EXPECT_EQ(saver->GetPosition(0), (Rectangle{0, 0, 126, 21}));
  // The text at place 1 ({0, 21}) is drawn one pixel in and centred on the row.
  EXPECT_EQ(ReadGlyphs(gui_->GetScreen(), 1, 22 + 21 / 2 - 4, 3, kNormal),
            (std::vector<int>{'A', 'B', 'C'}));
  ExpectPanelIsScreen();
}

}  // namespace
