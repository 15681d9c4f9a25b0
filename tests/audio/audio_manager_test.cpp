// The audio manager on the simulated board with its DMA thread running:
// start and stop in their order with the ring settings held to their
// ranges, a transceiver that does not start, a tone from a received slot to
// the network and back into the same sent slot, a stalled ring, a held
// channel shift that reboots once, and a run without the transmit ring
// running short.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio_fixture.h"
#include "support/patience.h"
#include "support/run_command.h"

namespace audio_test {
namespace {

namespace dma = VelClient::dma;
using Clock = std::chrono::steady_clock;
using VelClient::DmaDebugDataValue;

class AudioManagerTest : public AudioTest {
 protected:
  // Waits until the board has moved this many more receive blocks.
  bool WaitBlocks(std::uint64_t count) {
    return sim_->WaitForRxBlocks(sim_->RxBlocks() + count, std::chrono::seconds(120));
  }
  // Waits until the manager has run this many mixer cycles in all. The
  // board's blocks are wall time: a loaded machine may keep the DMA thread
  // from running for many of them, so what the thread must have done is
  // awaited by its own count.
  static bool WaitCycles(AudioManager const& audio, std::uint64_t count) {
    auto const end = Clock::now() + std::chrono::seconds(120);
    while (audio.Cycles() < count) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(AudioManagerTest, StartHoldsTheRingSettingsToTheirRangesAndStopUndoesIt) {
  struct Case {
    std::int32_t chain, rxDelay, txDelay;
    int expectChain, expectRx, expectTx;
  };
  for (Case const c : {Case{20, 1, 5, 20, 1, 5}, Case{30, 0, 40, 20, 0, 18}, Case{2, 5, 0, 4, 2, 2},
                       Case{8, -3, 7, 8, 0, 6}}) {
    SCOPED_TRACE(c.chain);
    auto settings = std::make_shared<DmaDebugDataValue>();
    settings->DmaChainSize = c.chain;
    settings->DmaRxDelayMs = c.rxDelay;
    settings->DmaTxDelayMs = c.txDelay;
    Store(VelClient::DmaDebugDataStorageKey, settings);
    AudioManager& audio = Make();
    ASSERT_TRUE(audio.Init().IsOk());
    ASSERT_TRUE(audio.Start().IsOk());
    EXPECT_TRUE(audio.IsStarted());
    EXPECT_TRUE(io_->IsStarted());
    EXPECT_EQ(audio.ChainSize(), c.expectChain);
    EXPECT_EQ(qn24_get_dma_chain_size(), c.expectChain);
    EXPECT_EQ(audio.RxDelay(), c.expectRx);
    EXPECT_EQ(audio.TxDelay(), c.expectTx);
    // The shift is detected before the first cycle.
    ASSERT_TRUE(WaitCycles(audio, 1));
    EXPECT_TRUE(
        WaitForLogStart(L"AudioManager: Detecting DMA RX-TX shift complete. DmaRxTxShift="));
    audio.Stop();
    EXPECT_FALSE(audio.IsStarted());
    EXPECT_FALSE(io_->IsStarted());
    EXPECT_EQ(io_->stops.load(), 1);
    std::uint64_t const cycles = audio.Cycles();
    ASSERT_TRUE(WaitBlocks(0));
    EXPECT_EQ(audio.Cycles(), cycles);  // the thread has ended
    manager_.reset();
    env_.Log().Clear();
  }
}

TEST_F(AudioManagerTest, ATransceiverThatDoesNotStartLeavesEverythingStopped) {
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  io_->failStart = true;
  ErrInfo const err = audio.Start();
  err.Silent();
  EXPECT_FALSE(err.IsOk());
  EXPECT_FALSE(audio.IsStarted());
  EXPECT_EQ(io_->stops.load(), 1);
  EXPECT_EQ(audio.Cycles(), 0u);
}

TEST_F(AudioManagerTest, AToneInAReceivedSlotReachesTheNetworkAndTheSameSentSlot) {
  constexpr unsigned kChannel = 5;
  unsigned const word = dma::BoardChannelWord(kChannel);
  StoreFlatFilters();
  AudioManager& audio = Make(DeviceType::QN24, kChannel);
  ASSERT_TRUE(audio.Init().IsOk());
  audio.InputGain(kChannel).SetGain(-6.0f);
  sim_->SetRxSource(word, board::sim::SineSource(1000.0, 0.5));
  ASSERT_TRUE(audio.Start().IsOk());
  // Past the input gain's ramp (62.5 cycles) and the loop's delay, by the
  // manager's own cycles: until the thread has run them, the transmit ring
  // still holds blocks of the ramp, and the board sends them again for as
  // long as the thread is kept from writing new ones. Once settled, every
  // block of the 1 kHz tone is the same, so a block sent again or skipped
  // leaves the level as it is.
  ASSERT_TRUE(WaitCycles(audio, 300));
  std::string const capture = work_.path() + "/sent.wav";
  ASSERT_TRUE(sim_->StartTxCapture(capture));
  ASSERT_TRUE(WaitBlocks(500));
  sim_->StopTxCapture();
  audio.Stop();

  double const expected = 20 * std::log10(0.5 / std::sqrt(2.0)) - 6.0;  // dBFS
  std::vector<float> const network = io_->Kept();
  ASSERT_GE(network.size(), 1600u);
  double sum = 0;
  for (std::size_t i = network.size() - 1600; i < network.size(); ++i)
    sum += double(network[i]) * network[i];
  EXPECT_NEAR(10 * std::log10(sum / 1600), expected, 0.3);

  // The sent slot as sox measures it in the captured frames.
  auto const stats = test_support::RunCommand("sox '" + capture + "' -n remix " +
                                              std::to_string(word + 1) + " stats 2>&1");
  if (stats.status != 0) GTEST_SKIP() << "sox did not run: " << stats.out;
  auto const at = stats.out.find("RMS lev dB");
  ASSERT_NE(at, std::string::npos) << stats.out;
  double const rmsDb = std::strtod(stats.out.c_str() + at + 10, nullptr);
  std::printf("sent slot %u: RMS %.3f dBFS (expected %.3f)\n", word, rmsDb, expected);
  EXPECT_NEAR(rmsDb, expected, 0.3);
}

TEST_F(AudioManagerTest, AStalledRingIsReportedOnceAndPickedUpAgain) {
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  ASSERT_TRUE(audio.Start().IsOk());
  ASSERT_TRUE(WaitBlocks(50));
  board::sim::DmaFaults stall;
  stall.stallReceive = true;
  auto const stalled = Clock::now();
  sim_->SetDmaFaults(stall);
  ASSERT_TRUE(WaitForLog(L"AudioManager: DMA channel deadlock"));
  std::this_thread::sleep_until(stalled + std::chrono::seconds(2));
  sim_->SetDmaFaults(board::sim::DmaFaults{});
  ASSERT_TRUE(WaitForLog(L"AudioManager: DMA channel restored after deadlock"));
  std::uint64_t const cycles = audio.Cycles();
  ASSERT_TRUE(WaitCycles(audio, cycles + 20));  // the cycles go on
  audio.Stop();
  EXPECT_EQ(CountLogs(L"AudioManager: DMA channel deadlock"), 1u);
  EXPECT_EQ(CountLogs(L"AudioManager: DMA channel restored after deadlock"), 1u);
}

TEST_F(AudioManagerTest, AHeldChannelShiftRebootsOnceFiveSecondsLater) {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> commands;
  sim_->SetCommandHook([&](std::string const& command) {
    std::lock_guard lock(mutex);
    commands.emplace_back(command, Clock::now());
    return 0;
  });
  board::sim::DmaFaults shift;
  shift.channelShift = 3;
  sim_->SetDmaFaults(shift);
  AudioManager& audio = Make();
  audio.SetRebootOnChannelShift(true);
  ASSERT_TRUE(audio.Init().IsOk());
  // The shift is there from the first block, so the reboot is scheduled no
  // earlier than the 20th block after the start.
  auto const started = Clock::now();
  ASSERT_TRUE(audio.Start().IsOk());
  std::wstring const scheduled = L"AudioManager: ** WARNING: System will reboot in 5 seconds**";
  auto const tickUntil = [&](auto done, std::chrono::milliseconds limit) {
    auto const end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
      brain_->FireSyncEvent(AudioManager::kTimerEventId);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };
  ASSERT_TRUE(tickUntil([&] { return CountLogs(scheduled) == 1; }, test_support::kPatience));
  ASSERT_TRUE(tickUntil(
      [&] {
        std::lock_guard lock(mutex);
        return !commands.empty();
      },
      test_support::kPatience));
  tickUntil([] { return false; }, std::chrono::seconds(1));
  audio.Stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, AudioManager::kRebootCommand);
  EXPECT_GE(commands[0].second - started, std::chrono::milliseconds(5020));
  EXPECT_EQ(CountLogs(scheduled), 1u);
  EXPECT_EQ(CountLogs(L"AudioManager: executing shell command for reboot, result = 0"), 1u);
}

TEST_F(AudioManagerTest, TheTransmitRingDoesNotRunShort) {
  // AUDIO_RUN_SECONDS lengthens the run (10 s for a soak by hand). A
  // loaded machine may delay the thread by more than a ring, so the cycles
  // are not counted against the blocks here.
  char const* const seconds = std::getenv("AUDIO_RUN_SECONDS");
  std::uint64_t const blocks = 1000 * (seconds ? std::strtoull(seconds, nullptr, 10) : 2);
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  ASSERT_TRUE(io_->Start().IsOk());
  ASSERT_TRUE(audio.Start().IsOk());
  ASSERT_TRUE(WaitBlocks(blocks));
  ASSERT_TRUE(WaitCycles(audio, 1));
  audio.Stop();
  EXPECT_EQ(CountLogs(L"AudioManager: DMA channel RX-TX buffer error (TX buffer empty)"), 0u);
  EXPECT_EQ(CountLogs(L"AudioManager: DMA channel error"), 0u);
  std::printf("%llu blocks: %llu cycles, %d DMA errors, largest step %d\n",
              static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(audio.Cycles()), audio.DmaErrorCount(),
              audio.LargestDmaStep());
}

}  // namespace
}  // namespace audio_test
