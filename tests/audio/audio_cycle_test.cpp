// The mixer cycle driven block by block (no DMA thread): a tone in a
// received slot reaches the network side and, looped back, the same slot of
// the sent block at the gains set; the pre-fade listen and the local loop
// follow the stored channels, and channel numbers outside the device's
// channels, or a pre-fade listen on the small gateway, change nothing; the
// output marker follows the stored switch and is confirmed only after the
// warm-up and 10001 blocks; a cycle allocates nothing and calls on no file
// or device, test recording included.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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
  // Without the stored filter banks (their wide notches take about 0.5 dB
  // off 1 kHz in each direction), only the rate conversion stays.
  Store(VelClient::AudioFiltersDataStorageKey,
        std::make_shared<VelClient::AudioFiltersDataValue>());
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
  auto sent = Run(received, 20 + 10000);
  EXPECT_EQ(CountLogs(ok), 0u);
  EXPECT_EQ(sent[0] & 0x40, 0x40);
  sent = Run(received, 1);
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
