// The stored settings reaching the channels and the board: the gain rules,
// microphone boards, bypass, the board table into the device state, the
// general inputs and outputs, the headset, the servo's parameters and the
// meters the panel reads.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/manager/channel_params.h"
#include "audio_fixture.h"
#include "device/brain/audio_events.h"
#include "device/records/device_values.h"
#include "dsp/analysis/level.h"
#include "support/patience.h"

namespace audio_test {
namespace {

using VelClient::ChannelInputParams;
using VelClient::ChannelOutputParams;
using VelClient::DeviceState;
using VelClient::DeviceStateValue;
using VelmoraCommon::DeviceBoardInfo;
using VelmoraCommon::Qn24BoardType;

using Clock = std::chrono::steady_clock;

float Linear(float dB) { return std::pow(10.0f, dB / 20.0f); }

TEST(ChannelGainRules, RequestsBecomeClampedTargetsAndMuteOnlyOnACrossing) {
  struct Step {
    float requested;
    float applied;
    int mutes, unmutes;  // totals after the step
  };
  // One output channel through a series of requests.
  std::vector<Step> const steps = {
      {-50.0f, -64.0f, 1, 0},  // below the range: the muted floor, muted once
      {-45.0f, -64.0f, 1, 0},  // still below: no second mute
      {0.0f, 0.0f, 1, 1},      // back in range: unmuted once
      {20.0f, 12.0f, 1, 1},    // held to the top
      {20.0f, 12.0f, 1, 1},    // applied again (the stored 12 is not 20)
      {-40.0f, -40.0f, 1, 1},  // the lowest usable gain is not muted
      {-40.5f, -64.0f, 2, 1},
  };
  ChannelOutputParams out;
  ChannelInputParams in;
  int mutes = 0;
  int unmutes = 0;
  for (Step const& step : steps) {
    VelClient::ApplyOutGain(
        step.requested, out, [&] { ++mutes; }, [&] { ++unmutes; });
    VelClient::ApplyInGain(step.requested, in);
    SCOPED_TRACE(step.requested);
    EXPECT_EQ(out.gainDb, step.applied);
    EXPECT_EQ(in.gainDb, step.applied);
    EXPECT_FLOAT_EQ(out.ramp.Target(), Linear(step.applied));
    EXPECT_FLOAT_EQ(in.ramp.Target(), Linear(step.applied));
    EXPECT_EQ(mutes, step.mutes);
    EXPECT_EQ(unmutes, step.unmutes);
    EXPECT_EQ(out.muted, step.applied < -40.0f);
  }
  // A gain equal to the stored one changes nothing, not even the ramp.
  out.ramp.SetGain(3.0f);
  VelClient::ApplyOutGain(
      -64.0f, out, [&] { ++mutes; }, [&] { ++unmutes; });
  EXPECT_FLOAT_EQ(out.ramp.Target(), Linear(3.0f));
}

class AudioSettingsTest : public AudioTest {
 protected:
  // A device state for `channels` channels with the four slots' boards.
  std::shared_ptr<DeviceStateValue> State(unsigned channels = 17) {
    auto state = std::make_shared<DeviceStateValue>();
    state->Init(channels);
    state->audio_board_info.assign(4, DeviceBoardInfo{});
    for (auto& board : state->audio_board_info) board.Type = Qn24BoardType::Analog;
    return state;
  }
  void StoreState(std::shared_ptr<DeviceStateValue> const& state) {
    Store(VelClient::DeviceStateStorageKey, state);
  }
  DeviceStateValue::ConstPtr StoredState() {
    return brain_->GetDirectStorage()->GetValue<DeviceStateValue>(VelClient::DeviceStateStorageKey);
  }
};

TEST_F(AudioSettingsTest, StoredChannelGainsReachTheRampsAndTheOutputMute) {
  AudioManager& audio = Make();
  auto state = State();
  state->abonents_data[3].input_gain = -50.0f;
  state->abonents_data[3].output_gain = -50.0f;
  state->abonents_data[4].input_gain = 20.0f;
  state->abonents_data[4].output_gain = -6.0f;
  StoreState(state);
  audio.ReadAbonentChannelsData();
  EXPECT_EQ(audio.ChannelState(3).input.gainDb, -64.0f);
  EXPECT_EQ(audio.ChannelState(3).output.gainDb, -64.0f);
  EXPECT_TRUE(audio.ChannelState(3).output.muted);
  EXPECT_FLOAT_EQ(audio.InputGain(3).Target(), Linear(-64.0f));
  EXPECT_EQ(audio.ChannelState(4).input.gainDb, 12.0f);
  EXPECT_FLOAT_EQ(audio.OutputGain(4).Target(), Linear(-6.0f));
  EXPECT_FALSE(audio.ChannelState(4).output.muted);

  state = State();
  state->abonents_data[3].output_gain = 0.0f;
  StoreState(state);
  audio.ReadAbonentChannelsData();
  EXPECT_FALSE(audio.ChannelState(3).output.muted);
  EXPECT_FLOAT_EQ(audio.OutputGain(3).Target(), 1.0f);

  // Without the board table nothing says what feeds an input: its gain is
  // left alone, the output's is applied.
  state = State();
  state->audio_board_info.clear();
  state->abonents_data[5].input_gain = -10.0f;
  state->abonents_data[5].output_gain = -10.0f;
  StoreState(state);
  audio.ReadAbonentChannelsData();
  EXPECT_EQ(audio.ChannelState(5).input.gainDb, 0.0f);
  EXPECT_EQ(audio.ChannelState(5).output.gainDb, -10.0f);
}

TEST_F(AudioSettingsTest, LoopTestModesBypassTheChannelOnTheBoard) {
  AudioManager& audio = Make();
  constexpr unsigned kChannel = 2;
  constexpr std::uint8_t kBypassBit = 1u << (4 + kChannel);
  struct Step {
    std::uint32_t mode;
    bool bypassed;
  };
  // 3 and 6 loop (bypass on), 1 plays a tone (off), 4 loops back in the
  // server (off).
  for (Step const step :
       {Step{3, true}, Step{6, true}, Step{1, false}, Step{2, true}, Step{4, false}}) {
    auto state = State();
    state->abonents_data[kChannel].test_mode = step.mode;
    StoreState(state);
    audio.ReadAbonentChannelsData();
    EXPECT_EQ((sim_->ExpanderPort(0) & kBypassBit) != 0, step.bypassed) << step.mode;
  }
  // An unchanged mode touches nothing: the port's bit, set by hand, stays.
  sim_->ClearI2cLog();
  audio.ReadAbonentChannelsData();
  EXPECT_TRUE(sim_->I2cLog().empty());
}

class MicBoardSettingsTest : public AudioSettingsTest {
 protected:
  void Configure(board::sim::Settings& settings) override {
    settings.slots[0].card = board::sim::Card::Empty;
    settings.slots[1].card = board::sim::Card::Microphone;
    settings.slots[1].name = "QN24A-MIC-4";
    settings.slots[2].card = board::sim::Card::Dect;
    settings.slots[3].card = board::sim::Card::Dect;
  }
};

TEST_F(MicBoardSettingsTest, TheBoardTableGoesIntoTheDeviceState) {
  auto state = State();
  state->gpi = 0xF0;  // the higher bits are the panel's
  state->audio_board_info.clear();
  StoreState(state);
  sim_->SetInput(2 + 1, true);  // general input 1
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  auto const stored = StoredState();
  ASSERT_EQ(stored->audio_board_info.size(), 4u);
  EXPECT_EQ(stored->audio_board_info[0].Type, Qn24BoardType::None);
  EXPECT_FALSE(stored->audio_board_info[0].Presence);
  EXPECT_EQ(stored->audio_board_info[1].Type, Qn24BoardType::MIC);
  EXPECT_EQ(stored->audio_board_info[1].Serial.rfind(L"QN24A-MIC-4", 0), 0u);
  EXPECT_EQ(stored->audio_board_info[2].Type, Qn24BoardType::DECT);
  EXPECT_TRUE(stored->audio_board_info[3].Presence);
  // Two DECT boards: eight filtered channels from channel 0, whatever their
  // slots, and four general inputs each on top of the board's own.
  EXPECT_EQ(audio.FilteredChannels(), 0xFFu);
  EXPECT_EQ(stored->gpi_amount, 12u);
  EXPECT_EQ(stored->gpi, 0x2u);
}

TEST_F(MicBoardSettingsTest, AMicrophoneBoardChannelGetsItsOutputsAsOneFourBitWord) {
  StoreState(State());
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  constexpr unsigned kChannel = 5;  // slot 1, its second channel
  struct Case {
    std::vector<std::uint32_t> gpio;
    int outputs;
  };
  // Entries past the channel's four outputs switch nothing; before, they
  // made a word the board refuses, and no output changed at all.
  for (Case const& c : std::vector<Case>{{{1, 0, 1}, 0x05},
                                         {{0, 0, 0, 7}, 0x08},
                                         {{1, 0, 1, 0, 1, 1}, 0x05},
                                         {{0, 1, 0, 0, 0, 0, 0, 1, 1}, 0x02}}) {
    auto state = std::make_shared<DeviceStateValue>();
    static_cast<DeviceState&>(*state) = *StoredState();
    state->abonents_data[kChannel].mic_specifics.gpio = c.gpio;
    state->abonents_data[kChannel].mic_specifics.gain = 30;
    state->abonents_data[kChannel].mic_specifics.gain_adjusting_mode =
        VelmoraCommon::Qn24MicBoardGainAdjustingMode(1);
    StoreState(state);
    audio.ReadAbonentChannelsData();
    auto const mic = sim_->MicChannel(1, static_cast<int>(kChannel % 4) + 1);
    EXPECT_EQ(mic.outputs, c.outputs) << c.gpio.size();
    EXPECT_EQ(mic.mode, 1);
    EXPECT_NE(mic.gain, -1);
  }
}

TEST_F(AudioSettingsTest, GeneralOutputsFollowOnlyTheBitsThatChanged) {
  AudioManager& audio = Make();
  constexpr std::uint32_t kFirstGpoBit = 7;
  auto first = State();
  first->gpo = 0x5;
  // No previous state: every output that is on gets switched.
  audio.UpdateGPO(nullptr, first);
  EXPECT_EQ((sim_->Outputs() >> kFirstGpoBit) & 0xFu, 0x5u);
  auto second = State();
  second->gpo = 0x6;
  sim_->ClearLineLog();
  audio.UpdateGPO(first, second);
  EXPECT_EQ((sim_->Outputs() >> kFirstGpoBit) & 0xFu, 0x6u);
  EXPECT_EQ(sim_->LineLog().size(), 2u);  // outputs 0 and 1; 2 stayed on
  sim_->ClearLineLog();
  audio.UpdateGPO(second, second);
  EXPECT_TRUE(sim_->LineLog().empty());
}

TEST_F(AudioSettingsTest, AGeneralInputReachesTheStoredStateAtTheNextCheck) {
  auto state = State();
  state->gpi = 0x100;  // a bit that is not the board's stays
  StoreState(state);
  AudioManager& audio = Make();
  Sync::Event const tick(AudioManager::kTimerEventId);
  audio.OnTimerExecute(tick);
  EXPECT_EQ(StoredState()->gpi, 0x100u);
  sim_->SetInput(2 + 2, true);
  sim_->SetInput(2 + 3, true);
  // Checks come every 100 ms: the tick that is due stores the change.
  auto const due = Clock::now() + std::chrono::milliseconds(AudioManager::kGpiCheckMs);
  std::this_thread::sleep_until(due);
  audio.OnTimerExecute(tick);
  EXPECT_EQ(StoredState()->gpi, 0x10Cu);
}

TEST_F(AudioSettingsTest, PluggingTheHeadsetSwitchesMicrophonePhantomGainsAndTellsTheQueue) {
  auto data = std::make_shared<VelClient::DeviceDataValue>();
  data->headset_gain = -3.0f;
  data->headset_mic_gain = 6.0f;
  data->speaker_gain = -12.0f;
  Store(VelClient::DeviceDataStorageKey, data);
  auto state = State();
  state->abonents_data[16].input_gain = 2.0f;
  state->abonents_data[16].output_gain = -1.0f;
  StoreState(state);
  AudioManager& audio = Make();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> events;
  brain_->AddEventHandler(28u, [&](Sync::Event const& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(dynamic_cast<VelClient::HeadsetStateEvent const&>(event).GetData().plugged);
    changed.notify_all();
  });
  StartBrain();
  OnQueue([&] {
    audio.ReadAbonentChannelsData();
    audio.ReadIntercomChannelData();
  });
  EXPECT_EQ(audio.LocalOutput(false).gainDb, -13.0f);
  Sync::Event const tick(AudioManager::kTimerEventId);
  auto const firstCheck = Clock::now();
  OnQueue([&] { audio.OnTimerExecute(tick); });  // the first check: unplugged, nothing changes

  constexpr std::uint32_t kPhantomBit = 1u << 3;
  sim_->SetInput(1, true);
  // Checks come every 500 ms: the plug is seen at the next one, not
  // before. Only that lower bound is timed: a loaded machine may hold the
  // queue thread for longer than a check's interval.
  auto const limit = Clock::now() + test_support::kPatience;
  while (!audio.IsHeadsetPlugged() && Clock::now() < limit) {
    OnQueue([&] { audio.OnTimerExecute(tick); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(audio.IsHeadsetPlugged());
  EXPECT_GE(Clock::now() - firstCheck,
            std::chrono::milliseconds(AudioManager::kHeadsetCheckMs - 5));
  EXPECT_EQ(sim_->ChipRegister(0, 0x48, 0x05), 0x06);  // headset microphone
  EXPECT_NE(sim_->Outputs() & kPhantomBit, 0u);
  EXPECT_EQ(audio.LocalInput(true).gainDb, 8.0f);
  EXPECT_EQ(audio.LocalOutput(true).gainDb, -4.0f);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<bool>{true});
  }

  sim_->SetInput(1, false);
  while (audio.IsHeadsetPlugged() && Clock::now() < limit + std::chrono::seconds(30)) {
    OnQueue([&] { audio.OnTimerExecute(tick); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(audio.IsHeadsetPlugged());
  EXPECT_EQ(sim_->ChipRegister(0, 0x48, 0x05), 0x04);  // the board's microphone
  EXPECT_EQ(sim_->Outputs() & kPhantomBit, 0u);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(AudioSettingsTest, TheServoTakesItsStoredParametersOrMakesThem) {
  {
    AudioManager& audio = Make();
    ASSERT_NE(audio.Servo(), nullptr);  // the simulated board has the clock board
    auto const made = brain_->GetDirectStorage()->GetValue<VelClient::QuartzServoParamsValue>(
        VelClient::QuartzServoParamsStorageKey);
    ASSERT_TRUE(made);
    EXPECT_EQ(audio.Servo()->GetDacCode(), made->LastFreqPpmValue);
  }
  auto params = std::make_shared<VelClient::QuartzServoParamsValue>();
  params->EnableFreqControl = true;
  params->ServoControlGain = 0.125f;
  params->FreqControlIntervalMs = 2500;
  params->LastFreqPpmValue = 1000;
  params->ErrMeasure = 3.0f;
  params->ErrEstimate = 4.0f;
  params->Q = 0.5f;
  Store(VelClient::QuartzServoParamsStorageKey, params);
  manager_.reset();
  AudioManager& audio = Make();
  VelClient::QuartzServoController const& servo = *audio.Servo();
  EXPECT_TRUE(servo.GetApply());
  EXPECT_EQ(servo.GetGain(), 0.125f);
  EXPECT_EQ(servo.GetPeriodMs(), 2500u);
  EXPECT_EQ(servo.GetDacCode(), 1000);
  float r = 0, p = 0, q = 0;
  servo.GetKalmanFilterParams(r, p, q);
  EXPECT_EQ(r, 3.0f);
  EXPECT_EQ(p, 4.0f);
  EXPECT_EQ(q, 0.5f);
}

class MeterTest : public AudioSettingsTest {
 protected:
  void Configure(board::sim::Settings& settings) override {
    settings.slots[0].card = board::sim::Card::AnalogCs42448;
    settings.clockBoard = false;
  }
  // Blocks of a tone on channel 1's input and silence elsewhere, with the
  // network side silent.
  void RunTone(AudioManager& audio, int blocks, double amplitude) {
    std::vector<std::int32_t> received(48 * 32, 0);
    std::vector<std::int32_t> transmit(48 * 32, 0);
    for (int b = 0; b < blocks; ++b) {
      for (unsigned f = 0; f < 48; ++f) {
        double const s = amplitude * std::sin(2 * M_PI * 1000.0 * (b * 48 + f) / 48000.0);
        received[f * 32 + 0] = VelClient::dma::kOutputMarker;
        received[f * 32 + 16] = static_cast<std::int32_t>(s * 2147483392.0);  // channel 1
      }
      audio.PerformMixerCycle(received.data(), transmit.data());
    }
  }
};

TEST_F(MeterTest, ThePanelReadsLevelsAndSilenceOfTheChannelsThereAre) {
  auto meters = std::make_shared<VelClient::LocalAudioMetersDataValue>();
  meters->Enabled = true;
  meters->Config.SilenceAudioThreshold = -30.0f;
  meters->Config.SilenceCountThreshold = 10;
  Store(VelClient::LocalAudioMetersDataStorageKey, meters);
  auto state = State();
  state->audio_params.LevelOverflow = 3.5f;
  StoreState(state);
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  std::vector<std::pair<std::wstring, bool>> events;
  brain_->AddEventHandler(43u, [&](Sync::Event const& event) {
    auto const& e = dynamic_cast<Sync::AudioPresenceStateEvent const&>(event);
    events.emplace_back(e.GetName(), e.IsSilent());
  });
  VelClient::IAudioManagerView& view = audio;
  EXPECT_EQ(view.GetInputVU(17), -100.0f);
  EXPECT_FALSE(view.IsOutputChannelSilent(17));
  EXPECT_TRUE(view.IsInputChannelSilent(1));
  EXPECT_EQ(view.GetOverflowLevel(), 3.5f);
  EXPECT_EQ(view.GetMuteValue(), -64.0f);

  RunTone(audio, 50, 0.25);
  EXPECT_FALSE(view.IsInputChannelSilent(1));
  EXPECT_TRUE(view.IsInputChannelSilent(2));
  // Both queries read the peak since the last one: a 1 kHz tone at 1/4 of
  // full scale (-12 dB), then nothing new.
  EXPECT_NEAR(view.GetInputVU(1), -12.04f, 1.0f);
  EXPECT_LT(view.GetInputMaxPeakLevel(1), -200.0f);

  Sync::Event const tick(AudioManager::kTimerEventId);
  audio.OnTimerExecute(tick);
  brain_->Start();
  brainStarted_ = true;
  auto const arrived = [&] {
    std::vector<std::pair<std::wstring, bool>> seen;
    OnQueue([&] { seen = events; });
    return seen;
  };
  auto const limit = Clock::now() + test_support::kPatience;
  while (arrived().empty() && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(arrived(), (std::vector<std::pair<std::wstring, bool>>{{L"1", false}}));
}

}  // namespace
}  // namespace audio_test
