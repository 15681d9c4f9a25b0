// The network side following the stored records: the transceiver kept,
// restarted or rebuilt, the layout following the stream's rate, the
// transports by protocol and role; while the DMA thread runs, an unchanged
// configuration takes nothing from the cycles and a new rate reaches them
// only with the transceiver built for it; and the audio controller turning
// the core's start and the records' changes into those calls.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio/manager/audio_controller.h"
#include "audio_fixture.h"
#include "core/events/framework_events.h"
#include "device/records/device_values.h"
#include "intercom/rtp/rtp_io_info.h"
#include "messages/core/pipe_names.h"
#include "metrics/registry.h"
#include "net/sockets/packet_pipe.h"
#include "support/audio/network_side.h"
#include "support/patience.h"

namespace audio_test {
namespace {

using test_support::FreeUdpPort;
using test_support::ProgramTransceiver;
using test_support::RtpSink;
using test_support::StreamRecords;

using VelClient::DeviceState;

using namespace std::chrono_literals;

// A new value carrying a copy of the record.
template <class Record, class V>
std::shared_ptr<V> Copy(std::shared_ptr<V> const& value) {
  auto copy = std::make_shared<V>();
  static_cast<Record&>(*copy) = *value;
  return copy;
}

class ReconfigureTest : public AudioTest {
 protected:
  void Reconfigure(StreamRecords const& r, DeviceState const* compare = nullptr) {
    ASSERT_TRUE(manager_
                    ->Reconfigure(*r.info, *r.state, *r.device, compare ? *compare : *r.deviceState,
                                  *r.deviceState, &pipes_)
                    .IsOk());
  }
  // Cycles with a tone at 1/2 of full scale on board channel 1's input (or
  // silence), returning channel 1's sent samples of the last block.
  std::vector<float> Cycles(int blocks, bool tone) {
    std::vector<std::int32_t> received(48 * 32, 0);
    std::vector<std::int32_t> transmit(48 * 32, 0);
    for (int b = 0; b < blocks; ++b) {
      for (unsigned f = 0; f < 48; ++f) {
        double const s = tone ? 0.5 * std::sin(2 * M_PI * 1000.0 * (b * 48 + f) / 48000.0) : 0.0;
        received[f * 32 + 0] = VelClient::dma::kOutputMarker;
        received[f * 32 + 16] = static_cast<std::int32_t>(s * 2147483392.0);
      }
      manager_->PerformMixerCycle(received.data(), transmit.data());
    }
    std::vector<float> sent;
    for (unsigned f = 0; f < 48; ++f) sent.push_back(static_cast<float>(transmit[f * 32 + 16]));
    return sent;
  }
  static float Peak(std::vector<float> const& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
  }

  Network::PacketPipeManager pipes_;
  // Outlives the manager (released in TearDown) and its transceiver.
  metrics::Registry registry_;
};

TEST_F(ReconfigureTest, AnUnchangedDescriptionLeavesTheRunningTransceiverAlone) {
  Make();
  StreamRecords r;
  Reconfigure(r);
  EXPECT_EQ(io_->inits.load(), 1);
  EXPECT_EQ(io_->starts.load(), 1);
  for (int i = 0; i < 100; ++i) Reconfigure(r, r.NextState().get());
  EXPECT_EQ(io_->inits.load(), 1);
  EXPECT_EQ(io_->starts.load(), 1);
  EXPECT_EQ(io_->stops.load(), 0);
  Network::RtpIoInfo const& described = io_->GetInfo();
  EXPECT_EQ(described.streamId, L"Gate");
  EXPECT_EQ(described.audioFormat.GetSampleFrequency(), 16000u);
  EXPECT_EQ(described.audioFormat.GetNumberOfChannels(), 17u);
  EXPECT_EQ(described.rtpFrameLengthMs, 1u);
  EXPECT_EQ(described.recvTransport.addr.GetPort(), 30000);
  EXPECT_EQ(described.sendTransport.addr.GetPort(), 40000);

  // A changed receive delay rebuilds it.
  r.deviceState->rtp_queue_params.RecvDelay = 7;
  Reconfigure(r);
  EXPECT_EQ(io_->stops.load(), 1);
  EXPECT_EQ(io_->inits.load(), 2);
  EXPECT_EQ(io_->starts.load(), 2);
  EXPECT_EQ(io_->GetInfo().recvTransport.recvDelayMs, 7u);
}

TEST_F(ReconfigureTest, WithoutAServerPortItStopsAndTheMixerForgetsTheNetworkAudio) {
  Make();
  StreamRecords r;
  Reconfigure(r);
  // The loopback carries the tone back into channel 1's output.
  EXPECT_GT(Peak(Cycles(20, true)), 1e8f);
  r.state->server_rtp_port = 0;
  ErrInfo const err = manager_->ResetRtp(*r.info, *r.state, *r.device, *r.deviceState, &pipes_);
  err.Silent();
  EXPECT_FALSE(err.IsOk());
  EXPECT_FALSE(io_->IsStarted());
  EXPECT_EQ(io_->stops.load(), 1);
  // Stopped, nothing new arrives: the last network block is not played
  // again (past the 16 -> 48 kHz filters' tail).
  EXPECT_LT(Peak(Cycles(10, false)), 2e6f);
  // The same description again: started without being rebuilt.
  r.state->server_rtp_port = 40000;
  Reconfigure(r);
  EXPECT_TRUE(io_->IsStarted());
  EXPECT_EQ(io_->inits.load(), 1);
  EXPECT_EQ(io_->starts.load(), 2);
}

TEST_F(ReconfigureTest, TheLayoutFollowsTheStreamsRate) {
  auto debug = std::make_shared<VelClient::DebugDataValue>();
  debug->SamplingRate = 48000;
  Store(VelClient::DebugDataStorageKey, debug);
  Make();
  ASSERT_TRUE(manager_->Init().IsOk());
  EXPECT_EQ(manager_->LayoutRate(), 48000u);
  StreamRecords r;
  struct Step {
    std::uint32_t rate;
    std::uint32_t layout;
    unsigned frames;  // of the block the transceiver fills
  };
  // The first reconfiguration already takes the stream's rate (the layout
  // of the debug settings would hand a 16 kHz stream 48 frames); a rate
  // the buffers cannot take keeps the layout, and the stream gets the
  // layout's rate.
  for (Step const step : {Step{16000, 16000, 16}, Step{48000, 48000, 48}, Step{44100, 48000, 48},
                          Step{16000, 16000, 16}, Step{8000, 16000, 16}}) {
    auto const previous = r.NextState();
    r.deviceState->audio_sampling_rate = step.rate;
    Reconfigure(r, previous.get());
    Cycles(1, false);
    SCOPED_TRACE(step.rate);
    EXPECT_EQ(manager_->LayoutRate(), step.layout);
    EXPECT_EQ(io_->lastReceiveFrames.load(), step.frames);
    EXPECT_EQ(io_->GetInfo().audioFormat.GetSampleFrequency(), step.layout);
  }
  EXPECT_TRUE(WaitForLogStart(L"AudioManager: network sample rate 8000 Hz is not supported"));
}

TEST_F(ReconfigureTest, TransportsFollowTheProtocolAndTheServersRole) {
  Make();
  StreamRecords r;
  r.state->redu_role = Redundancy::RedundancyRole::B;
  Reconfigure(r);
  EXPECT_EQ(io_->GetInfo().sendTransport.addr.ToStringWithoutPort(), L"127.0.0.3");
  EXPECT_FALSE(io_->GetInfo().sendTransport.viaPacketPipe);

  r.deviceState->StreamingProtocol = Velmora::Core::StreamingProtocol::RtpOverTcp;
  Reconfigure(r);
  Network::RtpIoInfo const& described = io_->GetInfo();
  EXPECT_TRUE(described.recvTransport.viaPacketPipe);
  EXPECT_EQ(described.recvTransport.pipeManager, &pipes_);
  EXPECT_EQ(described.recvTransport.pipeName, Network::GetClientRecvPipeId(L"unit-7"));
  EXPECT_EQ(described.sendTransport.pipeName,
            Network::GetClientSendPipeId(L"unit-7", Redundancy::RedundancyRole::B));
  EXPECT_NE(Network::GetClientSendPipeId(L"unit-7", Redundancy::RedundancyRole::A),
            described.sendTransport.pipeName);
}

TEST_F(ReconfigureTest, TheRealTransceiverKeepsItsStreamUntilItsDescriptionChanges) {
  manager_ =
      std::make_unique<AudioManager>(*brain_, DeviceType::QN24, ProgramTransceiver(registry_));
  RtpSink sink;
  StreamRecords r;
  r.OverLoopback(FreeUdpPort(), sink.Port());
  Reconfigure(r);
  ASSERT_TRUE(manager_->GetRtpIo()->IsStarted());
  // Every block is one packet (1 ms frames); a hundred identical
  // reconfigurations between them leave the stream alone.
  for (int i = 0; i < 100; ++i) {
    Cycles(1, true);
    Reconfigure(r, r.NextState().get());
  }
  std::vector<std::uint16_t> const kept = sink.Read(100);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept[0], 0u);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[0] + i) << i;
  // A changed receive delay rebuilds it: a new stream from 0.
  r.deviceState->rtp_queue_params.RecvDelay = 7;
  Reconfigure(r);
  Cycles(3, true);
  EXPECT_EQ(sink.Read(3), (std::vector<std::uint16_t>{0, 1, 2}));
}

// The stream running, its cycles driven by the simulated board's DMA rings.
class RunningReconfigureTest : public ReconfigureTest {
 protected:
  void StartRunning(StreamRecords const& r) {
    Make();
    ASSERT_TRUE(manager_->Init().IsOk());
    Reconfigure(r);
    ASSERT_TRUE(manager_->Start().IsOk());
    ASSERT_GE(WaitForCycles(20), 20u) << "the DMA thread runs no cycles";
  }
  // Waits for a few cycles more (up to a limit).
  void LetCyclesRun(std::uint64_t count) {
    WaitForCycles(manager_->Cycles() + count, test_support::kPatience);
  }
};

// Before, the description was compared under the transceiver's lock, which
// the DMA thread only tries: a cycle that came meanwhile went without its
// network audio in both directions. The transceiver here holds every look
// at its description for three cycles.
TEST_F(RunningReconfigureTest, AnUnchangedConfigurationCostsTheCyclesNothing) {
  StreamRecords r;
  ASSERT_NO_FATAL_FAILURE(StartRunning(r));
  std::uint64_t heldCycles = 0;
  io_->onGetInfo = [&] {
    std::uint64_t const from = manager_->Cycles();
    heldCycles += WaitForCycles(from + 3, test_support::kPatience) - from;
  };
  for (int i = 0; i < 20; ++i) {
    Reconfigure(r, r.NextState().get());
    LetCyclesRun(2);
  }
  io_->onGetInfo = nullptr;
  std::uint64_t const cycles = manager_->Cycles();
  manager_->Stop();
  EXPECT_EQ(manager_->RtpLockMisses(), 0u)
      << "tries of the transceiver's lock that failed (two a cycle) in " << cycles << " cycles; "
      << heldCycles << " cycles ran while its description was looked at";
  EXPECT_EQ(io_->inits.load(), 1);
}

// Before, a new rate was published to the cycle before the transceiver was
// rebuilt for it: the cycles in between handed the running transceiver
// blocks of the other rate. The transceiver here notes the layout the
// cycles take whenever it is stopped or rebuilt, and every block of the
// wrong size.
TEST_F(RunningReconfigureTest, ANewRateReachesTheCyclesOnlyWithTheTransceiverBuiltForIt) {
  StreamRecords r;
  ASSERT_NO_FATAL_FAILURE(StartRunning(r));
  int ahead = 0;
  std::string firstAhead;
  auto const look = [&](char const* when) {
    std::uint32_t const layout = manager_->LayoutRate();
    std::uint32_t const built = io_->BuiltRate();
    if (layout == built || ahead++ != 0) return;
    firstAhead = std::string(when) + ": the cycles' layout " + std::to_string(layout) +
                 " Hz, the transceiver's " + std::to_string(built) + " Hz";
  };
  io_->onStop = [&] { look("stopped"); };
  io_->onInit = [&] { look("rebuilt"); };
  constexpr int kFlips = 40;
  for (int flip = 0; flip < kFlips; ++flip) {
    auto const previous = r.NextState();
    r.deviceState->audio_sampling_rate = flip % 2 == 0 ? 48000 : 16000;
    Reconfigure(r, previous.get());
    LetCyclesRun(3);
  }
  io_->onStop = nullptr;
  io_->onInit = nullptr;
  std::uint64_t const cycles = manager_->Cycles();
  manager_->Stop();
  EXPECT_EQ(ahead, 0) << firstAhead;
  EXPECT_EQ(io_->mismatched.load(), 0)
      << "blocks of the other rate (the last of " << io_->mismatchedFrames.load() << " frames) in "
      << cycles << " cycles";
  EXPECT_EQ(io_->inits.load(), 1 + kFlips);
  EXPECT_EQ(manager_->LayoutRate(), 16000u);
}

class AudioControllerTest : public ReconfigureTest {
 protected:
  void StoreAll(StreamRecords const& r) {
    Store(VelClient::ConnectionInfoStorageKey, r.info);
    Store(VelClient::ConnectionStateStorageKey, r.state);
    Store(VelClient::DeviceInfoStorageKey, r.device);
    Store(VelClient::DeviceStateStorageKey, r.deviceState);
  }
  VelClient::AudioController& MakeController() {
    controller_ = std::make_unique<VelClient::AudioController>(*brain_, *manager_, &pipes_);
    return *controller_;
  }
  void TearDown() override {
    controller_.reset();
    ReconfigureTest::TearDown();
  }

  std::unique_ptr<VelClient::AudioController> controller_;
};

TEST_F(AudioControllerTest, TheStartAndConnectionChangesReconfigure) {
  Make();
  StreamRecords r;
  StoreAll(r);
  MakeController();
  EXPECT_EQ(io_->inits.load(), 0);
  brain_->FireSyncEvent(Sync::kCoreStartedEventId);
  EXPECT_EQ(io_->inits.load(), 1);
  EXPECT_TRUE(io_->IsStarted());
  r.state = Copy<VelClient::ConnectionState>(r.state);
  r.state->server_rtp_port = 40002;
  Store(VelClient::ConnectionStateStorageKey, r.state);
  EXPECT_EQ(io_->inits.load(), 2);
  EXPECT_EQ(io_->GetInfo().sendTransport.addr.GetPort(), 40002);
  r.info = Copy<VelClient::ConnectionInfo>(r.info);
  r.info->self_rtp_port = 30002;
  Store(VelClient::ConnectionInfoStorageKey, r.info);
  EXPECT_EQ(io_->inits.load(), 3);
  EXPECT_EQ(io_->GetInfo().recvTransport.addr.GetPort(), 30002);
}

TEST_F(AudioControllerTest, TheIntercomDataOnlyReachesTheLocalGains) {
  Make();
  StreamRecords r;
  r.deviceState->audio_board_info.assign(4, VelmoraCommon::DeviceBoardInfo{});
  StoreAll(r);
  manager_->ReadAbonentChannelsData();
  MakeController();
  auto data = std::make_shared<VelClient::DeviceDataValue>();
  data->speaker_gain = -9.0f;
  Store(VelClient::DeviceDataStorageKey, data);
  EXPECT_EQ(manager_->LocalOutput(false).gainDb, -9.0f);
  EXPECT_EQ(io_->inits.load(), 0);
}

TEST_F(AudioControllerTest, ADeviceStateChangeSetsChannelsAndOutputsThenTheStream) {
  Make();
  StreamRecords r;
  Store(VelClient::ConnectionInfoStorageKey, r.info);
  Store(VelClient::ConnectionStateStorageKey, r.state);
  Store(VelClient::DeviceInfoStorageKey, r.device);
  MakeController();
  // The first device state has no previous one: it is taken as its own
  // previous state (it used to be read through an empty pointer).
  r.deviceState->gpo = 0x1;
  Store(VelClient::DeviceStateStorageKey, r.deviceState);
  EXPECT_EQ(io_->inits.load(), 1);
  EXPECT_EQ((sim_->Outputs() >> 7) & 0xFu, 0x1u);

  auto next = r.NextState();
  next->gpo = 0x8;
  next->rtp_queue_params.RecvDelay = 8;
  next->abonents_data[2].output_gain = -50.0f;
  next->audio_board_info.assign(4, VelmoraCommon::DeviceBoardInfo{});
  Store(VelClient::DeviceStateStorageKey, next);
  EXPECT_EQ((sim_->Outputs() >> 7) & 0xFu, 0x8u);
  EXPECT_TRUE(manager_->ChannelState(2).output.muted);
  EXPECT_EQ(io_->inits.load(), 2);
  EXPECT_EQ(io_->GetInfo().recvTransport.recvDelayMs, 8u);
}

TEST_F(AudioControllerTest, MissingOrMistypedRecordsLeaveTheStreamAlone) {
  Make();
  StreamRecords r;
  Store(VelClient::ConnectionInfoStorageKey, r.info);
  Store(VelClient::ConnectionStateStorageKey, r.state);
  Store(VelClient::DeviceStateStorageKey, r.deviceState);
  MakeController();
  brain_->FireSyncEvent(Sync::kCoreStartedEventId);
  Store(VelClient::DeviceStateStorageKey, r.NextState());
  EXPECT_EQ(io_->inits.load(), 0);
  EXPECT_TRUE(WaitForLogStart(std::wstring(L"Error reading connection info")));

  Store(VelClient::DeviceInfoStorageKey, r.device);
  // A connection state stored as another type counts as missing.
  Store(VelClient::ConnectionStateStorageKey, r.info);
  brain_->FireSyncEvent(Sync::kCoreStartedEventId);
  EXPECT_EQ(io_->inits.load(), 0);
  Store(VelClient::ConnectionStateStorageKey, r.state);
  EXPECT_EQ(io_->inits.load(), 1);
}

}  // namespace
}  // namespace audio_test
