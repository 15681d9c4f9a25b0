// The manager's DMA thread as the program runs it, on the simulated board:
//  - with RTP flowing through the program's transceiver (the stream sent
//    over 127.0.0.1 to the device's own receive port and taken up again),
//    after a warm-up the thread allocates nothing and calls on no file or
//    device, over AUDIO_TRAFFIC_SECONDS (default 2; 60 for the long run);
//  - held up between its readings of the two ring positions (as a loaded
//    machine holds it), it sees no changed shift;
//  - with the extension bus held elsewhere it runs on, and the clock
//    servo's last code reaches the trim DAC once the bus is free;
//  - with its frame checks firing (the board shifts the received frames
//    and loses the marker's echo, then aligns them again) and the clock
//    servo stepping every millisecond with its log on, it allocates nothing
//    and calls on no file: the records reach the log, and the errors the
//    brain, from the notes writer.
// The socket's lock reports are off: a send that a loaded machine held
// past the report's threshold would write its record from the DMA thread
// (support/lock_reports_off.h).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "audio_fixture.h"
#include "board/platform/i2c_bus.h"
#include "media/buffer/audio_buffer.h"
#include "support/allocation_counter.h"
#include "support/audio/network_side.h"
#include "support/file_call_counter.h"
#include "support/lock_reports_off.h"
#include "support/patience.h"

namespace audio_test {
namespace {

using test_support::ProgramTransceiver;
using test_support::StreamRecords;

using namespace std::chrono_literals;

double TrafficSeconds() {
  char const* const text = std::getenv("AUDIO_TRAFFIC_SECONDS");
  double const seconds = text ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 2.0;
}

// The program's transceiver, with the allocations and the file and device
// calls of the thread that runs the cycles counted from one cycle's network
// receive to the next: the whole of the DMA thread's pass between them (the
// DMA block out, the ring polls, the servo, the next block in).
class CountingRtpIo : public Network::IRtpIo {
 public:
  CountingRtpIo(std::shared_ptr<Network::IRtpIo> real, std::uint64_t warmUpCycles)
      : real_(std::move(real)), warmUp_(warmUpCycles) {}

  ErrInfo Init(const Network::RtpIoInfo& info) override { return real_->Init(info); }
  void Deinit() override { real_->Deinit(); }
  ErrInfo Start() override { return real_->Start(); }
  void Stop() override { real_->Stop(); }
  bool IsStarted() const override { return real_->IsStarted(); }
  const Network::RtpIoInfo& GetInfo() const override { return real_->GetInfo(); }
  bool RecvAudio(media::AudioBuffer& buffer) override {
    // Everything since the last look, the last receive's own calls
    // included.
    std::uint64_t const allocations = test_support::ThreadAllocations();
    std::uint64_t const files = test_support::ThreadFileCalls();
    std::uint64_t const cycle = cycles_.load(std::memory_order_relaxed);
    if (cycle > warmUp_) {
      allocations_.fetch_add(allocations - lastAllocations_, std::memory_order_relaxed);
      if (files != lastFiles_) {
        fileCalls_.fetch_add(files - lastFiles_, std::memory_order_relaxed);
        lastFileCall_.store(test_support::LastThreadFileCall(), std::memory_order_relaxed);
      }
    }
    lastAllocations_ = allocations;
    lastFiles_ = files;
    bool const got = real_->RecvAudio(buffer);
    unsigned char const* const bytes = buffer.GetMemoryPtr();
    bool heard = false;
    for (std::size_t i = 0; i + sizeof(float) <= buffer.GetDataSize(); i += sizeof(float)) {
      float sample = 0;
      std::memcpy(&sample, bytes + i, sizeof sample);
      heard = heard || sample != 0.0f;
    }
    if (heard && cycle > warmUp_) audible_.fetch_add(1, std::memory_order_relaxed);
    cycles_.store(cycle + 1, std::memory_order_release);
    return got;
  }
  void RecvAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override {
    real_->RecvAudio(channels, frames);
  }
  void RecvAudioChan(float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override {
    real_->RecvAudioChan(samples, frames, channel);
  }
  bool SendAudio(const media::AudioBuffer& buffer) override { return real_->SendAudio(buffer); }
  void SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override {
    real_->SendAudio(channels, frames);
  }
  void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override {
    real_->SendAudioChan(samples, frames, channel);
  }
  bool IsStreamOk() const override { return real_->IsStreamOk(); }
  void SetRtpInputEventHandler(
      const std::function<void(Network::RtpInputEvent)>& handler) override {
    real_->SetRtpInputEventHandler(handler);
  }
  bool CollectStatistics(std::wostringstream& out) override {
    return real_->CollectStatistics(out);
  }

  std::uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }
  std::uint64_t AllocationsAfterWarmUp() const { return allocations_.load(); }
  std::uint64_t FileCallsAfterWarmUp() const { return fileCalls_.load(); }
  char const* LastFileCall() const { return lastFileCall_.load(); }
  std::uint64_t AudibleBlocks() const { return audible_.load(); }

 private:
  std::shared_ptr<Network::IRtpIo> const real_;
  std::uint64_t const warmUp_;
  // The DMA thread's own.
  std::uint64_t lastAllocations_ = 0;
  std::uint64_t lastFiles_ = 0;
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<std::uint64_t> allocations_{0};
  std::atomic<std::uint64_t> fileCalls_{0};
  std::atomic<char const*> lastFileCall_{""};
  std::atomic<std::uint64_t> audible_{0};
};

class DmaThreadTest : public AudioTest {
 protected:
  // Outlives the manager (released in TearDown) and its transceiver.
  metrics::Registry registry_;
};

TEST_F(DmaThreadTest, TheDmaThreadAllocatesNothingWhileTheStreamFlows) {
  constexpr std::uint64_t kWarmUp = 1000;  // cycles: the stream's start, the first of everything
  std::uint64_t const measured = static_cast<std::uint64_t>(TrafficSeconds() * 1000);
  test_support::LockReportsOff const quiet;
  std::shared_ptr<CountingRtpIo> counting;
  auto const real = ProgramTransceiver(registry_);
  manager_ = std::make_unique<AudioManager>(
      *brain_, DeviceType::QN24, [&](std::shared_ptr<Network::INetManager> const& net) {
        counting = std::make_shared<CountingRtpIo>(real(net), kWarmUp);
        return counting;
      });
  sim_->SetRxSource(16, board::sim::SineSource(1000, 0.5));  // board channel 1
  ASSERT_TRUE(manager_->Init().IsOk());
  ASSERT_TRUE(manager_->Start().IsOk());
  StreamRecords r;
  r.OverLoopbackToItself();
  ASSERT_TRUE(r.ApplyTo(*manager_).IsOk());
  ASSERT_TRUE(counting && counting->IsStarted());

  // Each cycle is one block of the board's clock; a loaded machine delays
  // the thread, never the count it reaches.
  auto const deadline =
      std::chrono::steady_clock::now() + 60s + std::chrono::duration<double>(2 * TrafficSeconds());
  while (counting->Cycles() < kWarmUp + measured && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::uint64_t const cycles = counting->Cycles();
  manager_->Stop();
  ASSERT_GE(cycles, kWarmUp + measured);
  EXPECT_EQ(counting->AllocationsAfterWarmUp(), 0u);
  EXPECT_EQ(counting->FileCallsAfterWarmUp(), 0u) << "the last: " << counting->LastFileCall();
  // The stream came back: most measured blocks carried the tone.
  EXPECT_GT(counting->AudibleBlocks(), (cycles - kWarmUp) / 2);
  std::printf(
      "cycles %llu after warm-up %llu, allocations %llu, audible blocks %llu, rtp lock misses "
      "%llu, DMA errors %d, largest step %d\n",
      static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(cycles - kWarmUp),
      static_cast<unsigned long long>(counting->AllocationsAfterWarmUp()),
      static_cast<unsigned long long>(counting->AudibleBlocks()),
      static_cast<unsigned long long>(manager_->RtpLockMisses()), manager_->DmaErrorCount(),
      manager_->LargestDmaStep());
}

// Before, the receive position and the transmit position were read once
// each: two blocks moved between the readings gave "RX-TX shift changed",
// error 4 to the server, and a wrong shift for the transmit writes.
TEST_F(DmaThreadTest, AThreadHeldUpBetweenThePositionsSeesNoChangedShift) {
  AudioManager& audio = Make();
  ASSERT_TRUE(audio.Init().IsOk());
  ASSERT_TRUE(audio.Start().IsOk());
  ASSERT_TRUE(WaitForLogStart(L"AudioManager: Detecting DMA RX-TX shift complete."));
  int const shift = audio.RxTxShift();
  for (int i = 0; i < 5; ++i) {
    sim_->MoveBeforeNextTxRead(2);
    ASSERT_TRUE(sim_->WaitForRxBlocks(sim_->RxBlocks() + 20, test_support::kPatience));
  }
  audio.Stop();
  EXPECT_FALSE(WaitForLogStart(L"AudioManager: DMA channel RX-TX shift changed", 0s));
  EXPECT_EQ(audio.RxTxShift(), shift);
}

// Before, the servo's step wrote the trim DAC on the DMA thread, under the
// extension bus's lock: with the bus held elsewhere (a slot module's
// transaction) the thread waited for it and ran no cycle. Here the servo
// steps every millisecond while the test holds the bus.
TEST_F(DmaThreadTest, AHeldExtensionBusDoesNotHoldTheDmaThread) {
  auto params = std::make_shared<VelClient::QuartzServoParamsValue>();
  params->EnableFreqControl = true;
  params->FreqControlIntervalMs = 1;
  params->LastFreqPpmValue = 1000;  // away from the mid-scale the board starts at
  Store(VelClient::QuartzServoParamsStorageKey, params);
  AudioManager& audio = Make();
  ASSERT_NE(audio.Servo(), nullptr);
  ASSERT_TRUE(audio.Init().IsOk());
  ASSERT_TRUE(audio.Start().IsOk());
  ASSERT_GE(WaitForCycles(50), 50u) << "the DMA thread runs no cycles";
  constexpr std::uint64_t kWhileHeld = 500;
  std::uint64_t const from = audio.Cycles();
  I2C_1_mutex.Lock();
  std::uint64_t const reached = WaitForCycles(from + kWhileHeld, test_support::kPatience);
  I2C_1_mutex.Unlock();
  audio.Stop();
  EXPECT_GE(reached, from + kWhileHeld) << "cycles while the bus was held: " << reached - from;
  EXPECT_NE(sim_->TrimCode(), 2048u);
  EXPECT_EQ(sim_->TrimCode(), static_cast<unsigned>(audio.Servo()->GetDacCode()));
}

// Before, the DMA thread formatted what its frame checks found (with the
// local time in the error texts), the brain's error list took its lock and
// allocated there, and each servo step with the servo's log on formatted
// its record there.
TEST_F(DmaThreadTest, TheDmaThreadFormatsNothingWhenItsChecksFireAndItsServoLogs) {
  constexpr std::uint64_t kWarmUp = 1000;  // cycles: the thread's start, the first of everything
  test_support::LockReportsOff const quiet;
  env_.Log().SetLogEnabled(VelClient::QuartzServoController::kLogStream, true);
  env_.Log().SetLogEnabled(L"AudioManager", true);
  env_.Log().SetLogLevel(3);  // the servo's step records
  auto params = std::make_shared<VelClient::QuartzServoParamsValue>();
  params->EnableFreqControl = true;
  params->FreqControlIntervalMs = 1;
  Store(VelClient::QuartzServoParamsStorageKey, params);
  auto const counting = std::make_shared<CountingRtpIo>(std::make_shared<FakeRtpIo>(), kWarmUp);
  manager_ = std::make_unique<AudioManager>(*brain_, DeviceType::QN24,
                                            [counting](auto const&) { return counting; });
  ASSERT_NE(manager_->Servo(), nullptr);
  ASSERT_TRUE(manager_->Init().IsOk());
  manager_->SetCheckZeroChannelBit(true);
  ASSERT_TRUE(manager_->Start().IsOk());
  std::size_t const from = env_.Log().Texts().size();
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  auto const runTo = [&](std::uint64_t cycles) {
    while (counting->Cycles() < cycles && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    return counting->Cycles() >= cycles;
  };
  ASSERT_TRUE(runTo(kWarmUp + 200)) << "cycles: " << counting->Cycles();
  board::sim::DmaFaults faults;
  faults.channelShift = 3;
  faults.lostMarker = true;
  sim_->SetDmaFaults(faults);
  ASSERT_TRUE(runTo(counting->Cycles() + 500)) << "cycles: " << counting->Cycles();
  sim_->SetDmaFaults(board::sim::DmaFaults{});
  ASSERT_TRUE(runTo(counting->Cycles() + 500)) << "cycles: " << counting->Cycles();
  std::uint64_t const cycles = counting->Cycles();
  manager_->Stop();
  manager_->WriteNotes();
  std::printf("cycles %llu after warm-up %llu, allocations %llu, file calls %llu\n",
              static_cast<unsigned long long>(cycles),
              static_cast<unsigned long long>(cycles - kWarmUp),
              static_cast<unsigned long long>(counting->AllocationsAfterWarmUp()),
              static_cast<unsigned long long>(counting->FileCallsAfterWarmUp()));
  EXPECT_EQ(counting->AllocationsAfterWarmUp(), 0u);
  EXPECT_EQ(counting->FileCallsAfterWarmUp(), 0u) << "the last: " << counting->LastFileCall();
  auto const logged = [&](std::wstring const& part) {
    std::vector<std::wstring> const texts = env_.Log().Texts();
    for (std::size_t i = from; i < texts.size(); ++i)
      if (texts[i].find(part) != std::wstring::npos) return true;
    return false;
  };
  for (wchar_t const* part :
       {L"AudioManager: ** WARNING: DMA input channel shift. First input chan index changed 0 >> 3",
        L"AudioManager: ** WARNING: DMA output channel shift.",
        L"AudioManager: ** WARNING: DMA input channel shift. First input chan index changed 3 >> 0",
        L" DMA Clock SYNC : T-Elapsed-Quartz(ms) = ["})
    EXPECT_TRUE(logged(part)) << "no record with " << testing::PrintToString(part);
  auto const errors = brain_->GetErrorList();
  EXPECT_EQ(errors.count(AudioManager::kErrorInputShift), 0u);
  EXPECT_EQ(errors.count(AudioManager::kErrorOutputShift), 1u);
}

}  // namespace
}  // namespace audio_test
