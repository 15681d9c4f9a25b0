// The mixer cycle driven block by block (no DMA thread): a tone in a
// received slot reaches the network side and, looped back, the same slot of
// the sent block at the gains set; the pre-fade listen and the local loop
// follow the stored channels, and channel numbers outside the device's
// channels, or a pre-fade listen on the small gateway, change nothing;
// switching the pre-fade listen off leaves the board outputs alone; the
// local channel plays each stored gain once; an empty stored filter list
// still filters the rate conversion; the
// output marker follows the stored switch and is confirmed only after the
// warm-up and 10001 blocks; a cycle allocates nothing and calls on no file
// or device, test recording included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio_fixture.h"
#include "core/events/event.h"
#include "support/allocation_counter.h"
#include "support/file_call_counter.h"

namespace audio_test {
namespace {

namespace dma = VelClient::dma;
using VelClient::DebugDataValue;
using VelClient::DeviceStateValue;
using VelClient::DmaDebugDataValue;

constexpr std::int32_t kSentinel = 0x5A5A5A5A;

// A received block with constant channel values (board channels and, on the
// large gateway, the local microphone in word 8).
std::vector<std::int32_t> ReceivedBlock(std::vector<std::pair<unsigned, float>> const& values,
                                        std::uint32_t word0Bits = 0) {
  std::vector<std::int32_t> block(dma::kBlockWords, 0);
  for (unsigned i = 0; i < dma::kBlockFrames; ++i) {
    for (auto const& [channel, value] : values) {
      unsigned const word = channel == 16 ? 8 : dma::BoardChannelWord(channel);
      block[i * dma::kFrameWords + word] = dma::ToDmaWord(value);
    }
    block[i * dma::kFrameWords] |= static_cast<std::int32_t>(word0Bits);
  }
  return block;
}

float Rms(float const* samples, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
  return static_cast<float>(std::sqrt(sum / double(n)));
}

// The amplitude of the component at `hz` in the last `n` samples (n a whole
// number of its periods).
double ToneAmplitude(std::vector<float> const& x, std::size_t n, double hz, double rate) {
  double re = 0;
  double im = 0;
  std::size_t const from = x.size() - n;
  for (std::size_t i = 0; i < n; ++i) {
    double const phase = 2 * std::numbers::pi * hz * double(i) / rate;
    re += x[from + i] * std::cos(phase);
    im -= x[from + i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / double(n);
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

class AudioCycleTest : public AudioTest {
 protected:
  void SetState(int pflIn, int pflOut, bool dialAbonent = false, unsigned abonent = 0,
                bool dialServer = false, unsigned server = 0) {
    auto state = std::make_shared<DeviceStateValue>();
    state->pfl_channel_in = pflIn;
    state->pfl_channel_out = pflOut;
    state->EnableDialWithAboFromMenu = dialAbonent;
    state->CurNumOfChanForDialWithAbo = abonent;
    state->EnableDialWithServFromMenu = dialServer;
    state->CurNumOfChanForDialWithServ = server;
    Store(VelClient::DeviceStateStorageKey, state);
    manager_->ReadAbonentChannelsData();
  }
  // Runs the cycles and answers the last sent block.
  std::vector<std::int32_t> Run(std::vector<std::int32_t>& received, int cycles) {
    std::vector<std::int32_t> sent(dma::kBlockWords, kSentinel);
    for (int i = 0; i < cycles; ++i) manager_->PerformMixerCycle(received.data(), sent.data());
    return sent;
  }
};

TEST_F(AudioCycleTest, PreFadeListenAndTheLocalLoopFollowOnlyChannelsTheDeviceHas) {
  struct Case {
    int pflIn, pflOut;
    bool dialAbonent;
    unsigned abonent;
    bool networkRuns;
    float local;     // the local channel sent to the speaker
    float channel3;  // board channel 3 sent
  };
  // Input: channel 3 at 0.25, channel 5 at 0.125, the microphone at 0.0625.
  // With the network running the loopback returns the captured block.
  Case const cases[] = {
      {3, -1, false, 0, true, 0.25f, 0.25f},     {3, 5, false, 0, true, 0.375f, 0.25f},
      {-1, 5, false, 0, true, 0.125f, 0.25f},    {17, -1, false, 0, true, 0.0625f, 0.25f},
      {99, 200, false, 0, true, 0.0625f, 0.25f}, {-5, 17, false, 0, true, 0.0625f, 0.25f},
      {-1, -1, true, 3, false, 0.25f, 0.0625f},  {-1, -1, true, 17, false, 0.0f, 0.0f},
      {-1, -1, true, 99, false, 0.0f, 0.0f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pflIn << " " << c.pflOut << " " << c.dialAbonent << " " << c.abonent);
    AudioManager& audio = Make();
    ASSERT_TRUE(audio.Init().IsOk());
    audio.ConfigureAudioBuffers(48000);
    if (c.networkRuns) {
      ASSERT_TRUE(io_->Start().IsOk());
    }
    SetState(c.pflIn, c.pflOut, c.dialAbonent, c.abonent);
    auto received = ReceivedBlock({{3, 0.25f}, {5, 0.125f}, {16, 0.0625f}});
    auto const sent = Run(received, 3);
    for (unsigned i : {0u, 47u}) {
      std::int32_t const* frame = sent.data() + i * dma::kFrameWords;
      EXPECT_NEAR(frame[dma::kSpeakerWord], dma::ToDmaWord(c.local), 256) << i;
      EXPECT_NEAR(frame[dma::BoardChannelWord(3)], dma::ToDmaWord(c.channel3), 256) << i;
    }
    manager_.reset();
  }
}

// Before, switching the pre-fade listen off cleared every output for one
// block: a click on all 16 board outputs at a panel action.
TEST_F(AudioCycleTest, SwitchingPreFadeListenOffChangesOnlyTheListenOutput) {
  std::vector<std::pair<unsigned, float>> values;
  for (unsigned c = 0; c < 16; ++c) values.emplace_back(c, 0.02f * float(c + 1));
  values.emplace_back(16, 0.0625f);
  for (std::uint32_t rate : {16000u, 48000u}) {
    SCOPED_TRACE(rate);
    AudioManager& audio = Make();
    ASSERT_TRUE(audio.Init().IsOk());
    audio.ConfigureAudioBuffers(rate);
    ASSERT_TRUE(io_->Start().IsOk());
    SetState(3, -1);
    auto received = ReceivedBlock(values);
    auto sent = Run(received, 300);
    ASSERT_NEAR(sent[dma::kSpeakerWord], dma::ToDmaWord(0.08f), 1 << 16);  // channel 3 listened
    SetState(-1, -1);
    int off = 0;
    std::string first;
    for (int block = 0; block < 20; ++block) {
      sent = Run(received, 1);
      for (unsigned i = 0; i < dma::kBlockFrames; ++i)
        for (unsigned c = 0; c < 16; ++c) {
          float const was =
              static_cast<float>(sent[i * dma::kFrameWords + dma::BoardChannelWord(c)]) *
              dma::kInputScale;
          if (std::abs(was - values[c].second) <= 0.01f * values[c].second) continue;
          if (off++ == 0)
            first = "block " + std::to_string(block) + " frame " + std::to_string(i) +
                    " channel " + std::to_string(c) + ": " + std::to_string(was);
        }
    }
    EXPECT_EQ(off, 0) << "board output samples off their level; the first: " << first;
    // The listen output plays the local channel's own network audio again.
    EXPECT_NEAR(sent[dma::kSpeakerWord], dma::ToDmaWord(0.0625f), 1 << 16);
    manager_.reset();
  }
}

// Each stored gain of the local channel counts once, whichever record was
// written last. Before, the channel's own gain ran and then again inside
// the microphone's and the speaker's stage, which only a write of
// "DeviceData0" (or the headset) updated: a stored -6 dB played at -12 dB,
// and after a later change of the device state alone to 0 dB at -6 dB.
TEST_F(AudioCycleTest, TheLocalChannelPlaysEachStoredGainOnce) {
  struct Step {
    char const* what;
    bool deviceState;  // else "DeviceData0"
    float channelIn, channelOut;
    float micGain, speakerGain;
    bool heard;               // measured after this write
    float heardIn, heardOut;  // dB: microphone to the network, network to the speaker
  };
  Step const steps[] = {
      {"the state at -6 dB", true, -6, -6, 0, 0, false, 0, 0},
      {"then the local gains at 0 dB", false, -6, -6, 0, 0, true, -6, -6},
      {"the state alone to 0 dB", true, 0, 0, 0, 0, true, 0, 0},
      {"the local gains alone", false, 0, 0, -4, -3, true, -4, -3},
      {"the state alone again", true, 2, -10, -4, -3, true, -2, -13},
  };
  AudioManager& audio = Make(DeviceType::QN24, 16);
  ASSERT_TRUE(audio.Init().IsOk());
  audio.ConfigureAudioBuffers(48000);
  ASSERT_TRUE(io_->Start().IsOk());
  auto received = ReceivedBlock({{16, 0.25f}});
  for (Step const& step : steps) {
    SCOPED_TRACE(step.what);
    // Written as the audio controller hears of it.
    if (step.deviceState) {
      auto state = std::make_shared<DeviceStateValue>();
      state->Init(17);
      state->audio_board_info.assign(4, VelmoraCommon::DeviceBoardInfo{});
      state->abonents_data[16].input_gain = step.channelIn;
      state->abonents_data[16].output_gain = step.channelOut;
      Store(VelClient::DeviceStateStorageKey, state);
      audio.ReadAbonentChannelsData();
    } else {
      auto data = std::make_shared<VelClient::DeviceDataValue>();
      data->mic_gain = step.micGain;
      data->speaker_gain = step.speakerGain;
      Store(VelClient::DeviceDataStorageKey, data);
      audio.ReadIntercomChannelData();
    }
    if (!step.heard) continue;
    auto const sent = Run(received, 400);  // past the ramps
    float const network = io_->Kept().back();
    float const speaker = static_cast<float>(sent[dma::kSpeakerWord]) * dma::kInputScale;
    EXPECT_NEAR(Db(network / 0.25), step.heardIn, 0.05);
    EXPECT_NEAR(Db(speaker / network), step.heardOut, 0.05);
  }
}

// With an empty stored list the 48 <-> 16 kHz conversion had no filter: a
// 10 kHz tone reached the network whole, as 6 kHz, and a 5 kHz tone from it
// left with its image at 11 kHz 7 dB down. An empty list takes the built-in
// bank.
TEST_F(AudioCycleTest, AnEmptyStoredFilterListTakesTheBuiltInBank) {
  constexpr unsigned kChannel = 6;
  Store(VelClient::AudioFiltersDataStorageKey,
        std::make_shared<VelClient::AudioFiltersDataValue>());
  struct Case {
    char const* what;
    double tone;    // Hz, into the board channel at 0.5
    bool capture;   // looked at on the network side, else in the sent slot
    double looked;  // Hz, the alias or the image
    double limitDb;
  };
  Case const cases[] = {
      {"capture: the alias of 10 kHz", 10000, true, 6000, -30},
      {"playback: the image of 5 kHz", 5000, false, 11000, -30},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    AudioManager& audio = Make(DeviceType::QN24, kChannel);
    ASSERT_TRUE(audio.Init().IsOk());
    audio.ConfigureAudioBuffers(16000);
    ASSERT_TRUE(io_->Start().IsOk());
    std::vector<std::int32_t> received(dma::kBlockWords, 0);
    std::vector<std::int32_t> sent(dma::kBlockWords, 0);
    std::vector<float> back;
    std::uint64_t frame = 0;
    for (int block = 0; block < 300; ++block) {
      for (unsigned i = 0; i < dma::kBlockFrames; ++i, ++frame)
        received[i * dma::kFrameWords + dma::BoardChannelWord(kChannel)] = dma::ToDmaWord(
            0.5f * static_cast<float>(
                       std::sin(2 * std::numbers::pi * c.tone * double(frame) / 48000)));
      audio.PerformMixerCycle(received.data(), sent.data());
      for (unsigned i = 0; i < dma::kBlockFrames; ++i)
        back.push_back(
            static_cast<float>(sent[i * dma::kFrameWords + dma::BoardChannelWord(kChannel)]) *
            dma::kInputScale);
    }
    double db = 0;
    if (c.capture) {
      db = Db(ToneAmplitude(io_->Kept(), 1600, c.looked, 16000) / 0.5);
    } else {
      db = Db(ToneAmplitude(back, 4800, c.looked, 48000) / ToneAmplitude(back, 4800, c.tone, 48000));
    }
    std::printf("%s: %.1f dB\n", c.what, db);
    EXPECT_LT(db, c.limitDb);
    EXPECT_EQ(CountLogs(L"AudioManager: the stored \"DmaFilters\" list is empty: the built-in "
                        L"filters are used"),
              1u);
    manager_.reset();
    env_.Log().Clear();
  }
}

TEST_F(AudioCycleTest, TheSmallGatewayHasNoPreFadeListen) {
  AudioManager& audio = Make(DeviceType::QN27);
  ASSERT_EQ(audio.ChannelCount(), 8u);
  ASSERT_TRUE(audio.Init().IsOk());
  audio.ConfigureAudioBuffers(48000);
  ASSERT_TRUE(io_->Start().IsOk());
  for (int pfl : {3, 7, 16}) {
    SetState(pfl, pfl == 3 ? 5 : -1);
    auto received = ReceivedBlock({{3, 0.25f}, {5, 0.125f}, {7, 0.5f}});
    auto const sent = Run(received, 3);
    // Every board channel carries its own looped-back audio; the words of
    // the large gateway's local channel are never written.
    EXPECT_NEAR(sent[dma::BoardChannelWord(7)], dma::ToDmaWord(0.5f), 256) << pfl;
    EXPECT_NEAR(sent[dma::BoardChannelWord(3)], dma::ToDmaWord(0.25f), 256) << pfl;
    EXPECT_EQ(sent[dma::kHeadsetWord], kSentinel);
    EXPECT_EQ(sent[dma::kSpeakerWord], kSentinel);
  }
}

TEST_F(AudioCycleTest, AToneReachesTheNetworkAndTheSameSlotBackAtTheGainsSet) {
  constexpr unsigned kChannel = 6;
  // Flat banks in place of the stored ones (whose wide notches take about
  // 0.5 dB off 1 kHz in each direction): only the rate conversion stays.
  StoreFlatFilters();
  for (std::uint32_t rate : {16000u, 48000u}) {
    SCOPED_TRACE(rate);
    AudioManager& audio = Make(DeviceType::QN24, kChannel);
    ASSERT_TRUE(audio.Init().IsOk());
    audio.ConfigureAudioBuffers(rate);
    ASSERT_TRUE(io_->Start().IsOk());
    audio.InputGain(kChannel).SetGain(-6.0f);
    audio.OutputGain(kChannel).SetGain(-3.0f);
    std::vector<std::int32_t> received(dma::kBlockWords, 0);
    std::vector<std::int32_t> sent(dma::kBlockWords, 0);
    std::vector<float> back;
    std::uint64_t frame = 0;
    for (int block = 0; block < 400; ++block) {
      for (unsigned i = 0; i < dma::kBlockFrames; ++i, ++frame)
        received[i * dma::kFrameWords + dma::BoardChannelWord(kChannel)] = dma::ToDmaWord(
            0.5f *
            static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / 48000)));
      audio.PerformMixerCycle(received.data(), sent.data());
      if (block >= 300)
        for (unsigned i = 0; i < dma::kBlockFrames; ++i)
          back.push_back(
              static_cast<float>(sent[i * dma::kFrameWords + dma::BoardChannelWord(kChannel)]) *
              dma::kInputScale);
    }
    // Past the ramps: the last 100 ms on the network side and back.
    std::vector<float> const network = io_->Kept();
    std::size_t const tail = rate / 10;
    ASSERT_GE(network.size(), tail);
    float const toNetwork = Rms(network.data() + network.size() - tail, tail);
    float const expectedIn = 0.5f / std::sqrt(2.0f) * std::pow(10.0f, -6.0f / 20);
    EXPECT_NEAR(20 * std::log10(toNetwork / expectedIn), 0.0, 0.2);
    float const expectedOut = expectedIn * std::pow(10.0f, -3.0f / 20);
    EXPECT_NEAR(20 * std::log10(Rms(back.data(), back.size()) / expectedOut), 0.0, 0.2);
    // The other channels stay silent.
    EXPECT_EQ(sent[dma::BoardChannelWord(kChannel + 1)], 0);
    manager_.reset();
  }
}

TEST_F(AudioCycleTest, TheOutputMarkerFollowsTheStoredSwitchAndIsConfirmedLate) {
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  audio.SetCheckZeroChannelBit(true);
  auto received = ReceivedBlock({}, 0x40);
  std::wstring const ok = L"AudioManager: DMA first output chan bit = 0x40, OK.";
  // The cycle's records are realtime notes: written out here before they
  // are counted.
  auto sent = Run(received, 20 + 10000);
  audio.WriteNotes();
  EXPECT_EQ(CountLogs(ok), 0u);
  EXPECT_EQ(sent[0] & 0x40, 0x40);
  sent = Run(received, 1);
  audio.WriteNotes();
  EXPECT_EQ(CountLogs(ok), 1u);
  EXPECT_EQ(CountLogs(L"AudioManager: DMA started OK. First input chan index = 0"), 1u);

  auto settings = std::make_shared<DmaDebugDataValue>();
  settings->DisableZeroChanBit = true;
  Store(VelClient::DmaDebugDataStorageKey, settings);
  EXPECT_EQ(audio.OutputMarker(), 0u);
  sent = Run(received, 1);
  EXPECT_EQ(sent[0] & 0x40, 0);
}

TEST_F(AudioCycleTest, ACycleAllocatesNothing) {
  auto debug = std::make_shared<DebugDataValue>();
  debug->EnableDmaChannelRecord = true;
  debug->DmaRecordingChanNum = 3;
  Store(VelClient::DebugDataStorageKey, debug);
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  ASSERT_TRUE(io_->Start().IsOk());
  auto received = ReceivedBlock({{3, 0.25f}, {5, 0.125f}, {16, 0.0625f}}, 0x40);
  std::vector<std::int32_t> sent(dma::kBlockWords, 0);
  struct Mix {
    int pflIn, pflOut;
    bool dialAbonent, dialServer;
    std::uint32_t rate;
  };
  for (Mix const mix : {Mix{3, 5, false, false, 16000}, Mix{-1, -1, true, false, 16000},
                        Mix{-1, -1, false, true, 48000}, Mix{3, -1, false, false, 48000}}) {
    SetState(mix.pflIn, mix.pflOut, mix.dialAbonent, 2, mix.dialServer, 4);
    audio.ConfigureAudioBuffers(mix.rate);
    audio.PerformMixerCycle(received.data(), sent.data());  // takes the layout
    test_support::AllocationCounter counter;
    test_support::FileCallCounter files;
    for (int i = 0; i < 1000; ++i) {
      if (i == 500) audio.OutputGain(3).SetGain(-10.0f);
      audio.PerformMixerCycle(received.data(), sent.data());
      audio.OnSync(nullptr, 0, 0);
    }
    EXPECT_EQ(counter.Count(), 0u) << mix.pflIn << " " << mix.rate;
    EXPECT_EQ(files.Count(), 0u) << "file or device calls at pre-fade " << mix.pflIn << ", "
                                 << mix.rate << " Hz; the last: " << files.Last();
  }
  EXPECT_EQ(audio.RtpLockMisses(), 0u);
}

}  // namespace
}  // namespace audio_test
