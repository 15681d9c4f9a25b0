// The signal-level page driven by keys under the real GUI controller: gain
// steps and their limits, the pre-fader listening channel while a gain is
// edited, the dialogue switches, the service view of the local channel
// with the headset, the meters, and a channel the servers never described.
// Every stored change is checked with its tag, and the panel against the
// screen after each key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/brain/audio_manager_view.h"
#include "intercom/timer/timer_manager.h"
#include "panel/windows/signal_level_window.h"
#include "panel_page_fixture.h"

namespace {

using namespace panel_test;
using VelClient::DeviceData;
using VelClient::DeviceDataValue;
using VelClient::DeviceState;
using VelClient::DeviceStateValue;
using VelClient::SignalLevelWindow;

class SignalLevelTest : public PanelPageTest {
 protected:
  void OpenChannel(unsigned channel, int mode) {
    Start();
    gui_->SetActiveAbonent(channel, mode);
    ASSERT_TRUE(OnTop(WindowID::SignalLevel));
    page_ = Page<SignalLevelWindow>(WindowID::SignalLevel);
    writes_.clear();
  }
  DeviceState const& State() {
    state_ = DeviceStateValue::Cast(Store()->GetAnyTypeValue(VelClient::DeviceStateStorageKey));
    return *state_;
  }
  DeviceData const& Data() {
    data_ = DeviceDataValue::Cast(Store()->GetAnyTypeValue(VelClient::DeviceDataStorageKey));
    return *data_;
  }
  void SetGains(unsigned channel, float input, float output) {
    Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey, [&](DeviceState& s) {
      s.abonents_data[channel].input_gain = input;
      s.abonents_data[channel].output_gain = output;
    });
  }
  std::wstring Shown(unsigned field) { return page_->GetEdit(field).GetText(); }
  void Headset(bool plugged) {
    brain_->FireSyncEvent(
        std::make_shared<VelClient::HeadsetStateEvent>(Sync::HeadsetStateData{plugged}));
  }

  SignalLevelWindow* page_ = nullptr;
  DeviceStateValue::ConstPtr state_;
  DeviceDataValue::ConstPtr data_;
};

TEST_F(SignalLevelTest, GainStepsStopAtTheLimitsAndGoThroughOff) {
  OpenChannel(5, 1);
  EXPECT_EQ(page_->GetTitle(), L"6: ABON#05");
  Key(Contact::Enter);  // edit the input gain
  ASSERT_TRUE(page_->IsEditing());
  EXPECT_EQ(State().pfl_channel_in, 5);
  EXPECT_EQ(State().pfl_channel_out, -1);

  struct Step {
    float stored;  // the gain before the key
    Contact key;
    float after;
    wchar_t const* shown;
  };
  Step const steps[] = {
      {0, Contact::Up, 1, L"+1"},       {-40, Contact::Down, -64, L"OFF"},
      {-64, Contact::Up, -40, L"-40"},  {12, Contact::Up, 12, L"+12"},
      {11.5f, Contact::Up, 12, L"+12"}, {-39.5f, Contact::Down, -64, L"OFF"},
      {-7, Contact::Enter, 0, L"0"},    {-64, Contact::Down, -64, L"OFF"},
  };
  for (Step const& step : steps) {
    SCOPED_TRACE(std::to_string(step.stored) + " key " +
                 std::to_string(static_cast<int>(step.key)));
    SetGains(5, step.stored, 3);
    writes_.clear();
    Key(step.key);
    EXPECT_EQ(State().abonents_data[5].input_gain, step.after);
    EXPECT_EQ(State().abonents_data[5].output_gain, 3) << "the other gain stays";
    EXPECT_EQ(Shown(SignalLevelWindow::kInputGain), step.shown);
    EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceState0", L"UpdateKvsGainValue"}}));
    EXPECT_TRUE(Shows(step.shown, true)) << "inverted while edited";
    ExpectPanelIsScreen();
  }
  writes_.clear();
  Key(Contact::Left);
  EXPECT_FALSE(page_->IsEditing());
  EXPECT_EQ(State().pfl_channel_in, -1);
  EXPECT_EQ(State().pfl_channel_out, -1);
  EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceState0", L"UpdateKvsGainValue"}}));

  // The output gain makes the channel the listening one on the output side.
  Keys({Contact::Down, Contact::Right});
  EXPECT_EQ(page_->GetSelected(), SignalLevelWindow::kOutputGain);
  EXPECT_EQ(State().pfl_channel_in, -1);
  EXPECT_EQ(State().pfl_channel_out, 5);
  Key(Contact::Down);
  EXPECT_EQ(State().abonents_data[5].output_gain, 2);
  ExpectPanelIsScreen();
}

TEST_F(SignalLevelTest, AtMostOneDialogueIsOnAndLeavingSwitchesThemOff) {
  OpenChannel(3, 1);
  EXPECT_TRUE(Shows(L"D->S"));
  EXPECT_TRUE(Shows(L"D->A"));
  // Up twice from the input gain: the abonent switch, then the server's.
  Keys({Contact::Up, Contact::Up});
  EXPECT_EQ(page_->GetSelected(), SignalLevelWindow::kServerSwitch);
  Key(Contact::Enter);
  EXPECT_TRUE(State().EnableDialWithServFromMenu);
  EXPECT_EQ(State().CurNumOfChanForDialWithServ, 3u);
  EXPECT_TRUE(Shows(L"D->S", true));
  Keys({Contact::Down, Contact::Enter});
  EXPECT_FALSE(State().EnableDialWithServFromMenu);
  EXPECT_TRUE(State().EnableDialWithAboFromMenu);
  EXPECT_EQ(State().CurNumOfChanForDialWithAbo, 3u);
  EXPECT_TRUE(Shows(L"D->S")) << "plain again";
  EXPECT_TRUE(Shows(L"D->A", true));
  EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceState0", L"EnableDialWithServFromMenu"},
                                               {L"DeviceState0", L"EnableDialWithServFromMenu"},
                                               {L"DeviceState0", L"EnableDialWithAboFromMenu"}}));
  ExpectPanelIsScreen();

  // Back on a switch that is on only switches it off.
  writes_.clear();
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::SignalLevel));
  EXPECT_FALSE(State().EnableDialWithAboFromMenu);
  EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceState0", L"EnableDialWithAboFromMenu"}}));
  // Back again leaves; nothing was left on, so nothing is written.
  writes_.clear();
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::Main));
  EXPECT_TRUE(writes_.empty());

  // Leaving with a dialogue on switches it off in the store, and the page
  // comes back with the cursor on the input gain.
  gui_->SetActiveAbonent(3, 1);
  EXPECT_EQ(page_->GetSelected(), SignalLevelWindow::kInputGain);
  Keys({Contact::Up, Contact::Enter, Contact::Down});
  writes_.clear();
  Key(Contact::Left);
  EXPECT_TRUE(OnTop(WindowID::Main));
  EXPECT_FALSE(State().EnableDialWithAboFromMenu);
  EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceState0", L"DisableDialFromMenu"}}));
}

TEST_F(SignalLevelTest, TheServiceViewFollowsTheHeadset) {
  Edit<DeviceDataValue>(VelClient::DeviceDataStorageKey, [](DeviceData& d) {
    d.mic_gain = -3;
    d.speaker_gain = 4;
    d.headset_mic_gain = -10;
    d.headset_gain = 7;
  });
  OpenChannel(16, 2);
  EXPECT_EQ(page_->GetTitle(), L"17: Служебная связь");
  EXPECT_TRUE(Shows(L"Микрофон"));
  EXPECT_TRUE(Shows(L"Динамик"));
  EXPECT_FALSE(Shows(L"D->S")) << "the local channel has no switches";
  EXPECT_EQ(Shown(SignalLevelWindow::kInputGain), L"-3");
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"+4");

  // Up and down only swap the two gains.
  for (Contact key : {Contact::Up, Contact::Up, Contact::Down}) {
    unsigned const before = page_->GetSelected();
    Key(key);
    EXPECT_EQ(page_->GetSelected(), before == SignalLevelWindow::kInputGain
                                        ? SignalLevelWindow::kOutputGain
                                        : SignalLevelWindow::kInputGain);
  }
  Headset(true);
  EXPECT_EQ(page_->GetOutputCaption(), L"Гарнитура");
  EXPECT_EQ(Shown(SignalLevelWindow::kInputGain), L"-10");
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"+7");
  ExpectPanelIsScreen();
  // The output gain is selected: editing writes the headset's gain, and no
  // listening channel (that is the abonent view's).
  Keys({Contact::Enter, Contact::Up});
  EXPECT_EQ(Data().headset_gain, 8);
  EXPECT_EQ(Data().speaker_gain, 4);
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"+8");
  EXPECT_EQ(writes_, (std::vector<TaggedWrite>{{L"DeviceData0", L"UpdateKvsGainValue"}}));
  Key(Contact::Left);
  Headset(false);
  EXPECT_EQ(page_->GetOutputCaption(), L"Динамик");
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"+4");
  ExpectPanelIsScreen();
}

TEST_F(SignalLevelTest, AHeadsetSeenFromTheAbonentViewShowsInTheServiceViewLater) {
  OpenChannel(2, 1);
  Headset(true);
  EXPECT_EQ(page_->GetOutputCaption(), L"Выход");
  EXPECT_TRUE(writes_.empty());
  Key(Contact::Left);
  gui_->SetActiveAbonent(16, 2);
  EXPECT_EQ(page_->GetOutputCaption(), L"Гарнитура");
}

TEST_F(SignalLevelTest, AChannelWithoutAnEntryShowsNoNameAndWritesNoGain) {
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                         [](DeviceState& s) { s.abonents_data.resize(3); });
  OpenChannel(9, 1);
  EXPECT_EQ(page_->GetTitle(), L"10: ");
  EXPECT_EQ(Shown(SignalLevelWindow::kInputGain), L"0");
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"0");
  Keys({Contact::Enter, Contact::Up, Contact::Enter, Contact::Down});
  EXPECT_EQ(State().abonents_data.size(), 3u);
  // Only the listening channel was written.
  for (TaggedWrite const& write : writes_) EXPECT_EQ(write.tag, L"UpdateKvsGainValue");
  EXPECT_EQ(writes_.size(), 1u);
  // A later store change does not reach past the list either.
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                         [](DeviceState& s) { s.audio_params.NominalLevel = 2; });
  EXPECT_EQ(page_->GetTitle(), L"10: ");
  ExpectPanelIsScreen();
}

TEST_F(SignalLevelTest, StoredChangesReachThePageOnlyWhileItIsShown) {
  OpenChannel(1, 1);
  SetGains(1, -5, 6);
  EXPECT_EQ(Shown(SignalLevelWindow::kInputGain), L"-5");
  EXPECT_EQ(Shown(SignalLevelWindow::kOutputGain), L"+6");
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                         [](DeviceState& s) { s.abonents_data[1].name = L"Пульт"; });
  EXPECT_EQ(page_->GetTitle(), L"2: Пульт");
  EXPECT_TRUE(Shows(L"2: Пульт"));
  ExpectPanelIsScreen();

  Key(Contact::Left);
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                         [](DeviceState& s) { s.audio_params.NominalLevel = 3; });
  EXPECT_EQ(page_->GetMeterOffset(), 12.0f) << "hidden: the offset stays";
  gui_->SetActiveAbonent(1, 1);
  Edit<DeviceStateValue>(VelClient::DeviceStateStorageKey,
                         [](DeviceState& s) { s.audio_params.NominalLevel = 4; });
  EXPECT_EQ(page_->GetMeterOffset(), 4.0f);
}

// Levels as a test sets them.
class SetLevels : public VelClient::SilentAudioManagerView {
 public:
  float GetInputVU(unsigned) const override { return input; }
  float GetOutputVU(unsigned) const override { return output; }
  float input = -100, output = -100;
};

TEST_F(SignalLevelTest, TheMetersShowTheLevelsWithTheOffset) {
  SetLevels levels;
  auto makers = VelClient::DeviceWindowMakers(*brain_, levels);
  Start(std::move(makers));
  gui_->SetActiveAbonent(4, 1);
  page_ = Page<SignalLevelWindow>(WindowID::SignalLevel);
  // -18 dB + 12 = -6 on a -30..6 scale of 80 pixels: 26 dark pixels.
  levels.input = -18;
  levels.output = -60;
  brain_->FireSyncEvent(std::make_shared<Sync::TimerEvent>(Sync::TimerData{}));
  EXPECT_EQ(page_->GetInputMeter().GetLength(), 26);
  ExpectPanelIsScreen();
  // Hidden, the meters neither move nor send.
  Open(WindowID::DeviceId);
  levels.input = 0;
  std::size_t const sent = gui_->sent.size();
  brain_->FireSyncEvent(std::make_shared<Sync::TimerEvent>(Sync::TimerData{}));
  EXPECT_EQ(gui_->sent.size(), sent);
  EXPECT_EQ(page_->GetInputMeter().GetLength(), 80) << "reset when hidden";
}

}  // namespace
