// The mixer cycle with the program's network side running around it: the
// stream looped over 127.0.0.1 onto the device's own receive port, so that
// the socket thread pushes every packet the cycle sends into the stretch
// buffer the cycle pulls from; a thread collecting the statistics and the
// metrics snapshot without pause; the receiver's log switches on. Over its
// cycles the cycle waits for no lock another thread holds (the stretch
// buffer's own, which lends it its priority, aside), allocates nothing and
// calls on no file.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio_fixture.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"
#include "rtp/io/rtp_stretch_transceiver.h"
#include "support/allocation_counter.h"
#include "support/audio/network_side.h"
#include "support/file_call_counter.h"
#include "support/lock_wait_counter.h"

namespace audio_test {
namespace {

using test_support::FreeUdpPort;
using test_support::ProgramTransceiver;
using test_support::StreamRecords;

// Cycles in groups, one group every kGroupCycles ms: the pace of the DMA
// rings on average, in bursts that pull the buffer dry before the socket
// thread has the next packets in (an underflow note with the log switches
// on).
constexpr int kGroupCycles = 16;

void PaceGroup(timespec& next) {
  next.tv_nsec += kGroupCycles * 1000000;
  if (next.tv_nsec >= 1000000000) {
    next.tv_nsec -= 1000000000;
    ++next.tv_sec;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

class CycleWaitsTest : public AudioTest {
 protected:
  void TearDown() override {
    StopStatistics();
    AudioTest::TearDown();
  }

  // Collects what the minute report and a metrics snapshot collect, again
  // and again, until stopped.
  void StartStatistics() {
    stop_ = false;
    collections_ = 0;
    statistics_ = std::thread([this] {
      while (!stop_.load()) {
        manager_->CollectStatistics();
        (void)registry_.Collect();
        collections_.fetch_add(1);
      }
    });
    while (collections_.load() == 0) std::this_thread::yield();
  }
  void StopStatistics() {
    stop_ = true;
    if (statistics_.joinable()) statistics_.join();
  }

  metrics::Registry registry_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> collections_{0};
  std::thread statistics_;
};

TEST_F(CycleWaitsTest, ACycleWaitsOnNoLockWhileTheNetworkSideRuns) {
  for (wchar_t const* stream : {L"*.Receiver.Log", L"*.Receiver.State", L"*.Receiver.Trace",
                                L"*.RtpIo.Log", L"*.RtpIo.State", L"*.Sender.State", L"AudioManager"})
    env_.Log().SetLogEnabled(stream, true);
  struct Case {
    char const* buffer;  // the receiver's stretch buffer
    Network::RtpSyncScheme scheme;
  };
  for (Case const& c : {Case{"plain FIFO", Network::RtpSyncScheme::NoSync},
                        Case{"resampling", Network::RtpSyncScheme::PtpOff},
                        Case{"plain FIFO, clock-following sender",
                             Network::RtpSyncScheme::PtpOff_QNXX}}) {
    SCOPED_TRACE(c.buffer);
    manager_ =
        std::make_unique<AudioManager>(*brain_, DeviceType::QN24, ProgramTransceiver(registry_));
    ASSERT_TRUE(manager_->Init().IsOk());
    StreamRecords r;
    r.deviceState->rtp_io_sync_params.first = c.scheme;
    std::uint16_t const port = FreeUdpPort();
    r.OverLoopback(port, port);
    ASSERT_TRUE(manager_
                    ->Reconfigure(*r.info, *r.state, *r.device, *r.deviceState, *r.deviceState,
                                  nullptr)
                    .IsOk());
    ASSERT_TRUE(manager_->GetRtpIo()->IsStarted());

    std::vector<std::int32_t> received(VelClient::dma::kBlockWords, 0);
    std::vector<std::int32_t> sent(VelClient::dma::kBlockWords, 0);
    for (unsigned f = 0; f < VelClient::dma::kBlockFrames; ++f)
      received[f * VelClient::dma::kFrameWords] = VelClient::dma::kOutputMarker;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // Warm-up: the stream fills the buffer, the first pulls make what they
    // keep, the frame checks report the start.
    for (int group = 0; group < 25; ++group) {
      for (int i = 0; i < kGroupCycles; ++i)
        manager_->PerformMixerCycle(received.data(), sent.data());
      PaceGroup(next);
    }
    StartStatistics();
    std::size_t const recordsBefore = env_.Log().Texts().size();

    constexpr int kGroups = 250;
    test_support::LockWaitCounter waits;
    test_support::AllocationCounter allocations;
    test_support::FileCallCounter files;
    for (int group = 0; group < kGroups; ++group) {
      for (int i = 0; i < kGroupCycles; ++i)
        manager_->PerformMixerCycle(received.data(), sent.data());
      PaceGroup(next);
    }
    std::uint64_t const lockWaits = waits.Count();
    std::uint64_t const allocated = allocations.Count();
    std::uint64_t const fileCalls = files.Count();
    StopStatistics();
    auto const* io =
        dynamic_cast<Network::RtpStretchTransceiver const*>(manager_->GetRtpIo().get());
    ASSERT_NE(io, nullptr);
    std::uint32_t const pushed = io->GetReceiver()->GetSamplePosition();
    manager_.reset();  // its notes writer writes what is left
    std::size_t underflows = 0;
    std::vector<std::wstring> const texts = env_.Log().Texts();
    for (std::size_t i = recordsBefore; i < texts.size(); ++i)
      underflows += texts[i].find(L"Total underflow") != std::wstring::npos ? 1 : 0;
    std::printf("%s: %d cycles beside %llu collections, %zu underflow notes: %s, %llu "
                "allocations, %llu file calls\n",
                c.buffer, kGroupCycles * kGroups,
                static_cast<unsigned long long>(collections_.load()), underflows,
                waits.Describe().c_str(), static_cast<unsigned long long>(allocated),
                static_cast<unsigned long long>(fileCalls));
    EXPECT_EQ(lockWaits, 0u) << waits.Describe();
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(fileCalls, 0u) << "the last: " << files.Last();
    // The stream ran: the socket thread pushed what the cycles sent.
    EXPECT_GT(pushed, 16000u);
  }
}

}  // namespace
}  // namespace audio_test
