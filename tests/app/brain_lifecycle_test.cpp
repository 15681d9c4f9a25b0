// The brain's life: a failed Init or Start is followed by Stop and Deinit,
// which take down only what was set up, once, and leave the board shut and
// no thread behind; a brain destroyed while running stops itself; the
// version record's sources (build banner, the board's firmware file); the
// board's settle times asked in their place before the server hears the
// device.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/brain/brain.h"
#include "app/brain/build_banner.h"
#include "audio/manager/audio_manager.h"
#include "base/core/build_info.h"
#include "board/chips/gpio.h"
#include "board/sim/sim_board.h"
#include "brain_fixture.h"
#include "core/events/framework_events.h"
#include "device/records/device_values.h"

namespace {

using apptest::BrainFixture;
using VelClient::Brain;

class BrainLifecycleTest : public BrainFixture {
 protected:
  // The board layer holds no device open and nothing mapped.
  static bool BoardIsDown() {
    board::sim::SimBoard* const board = board::sim::Installed();
    return board != nullptr && board->OpenDescriptors() == 0 && board->Mappings() == 0;
  }

  void CountStoppingEvents(Brain& brain) {
    brain.AddEventHandler(Sync::kCoreStoppingEventId,
                          [this](Sync::Event const&) { stoppingEvents_.fetch_add(1); });
  }

  std::atomic<int> stoppingEvents_{0};
};

TEST_F(BrainLifecycleTest, AFailedInitIsFollowedByStopAndDeinitThatTouchNothingNotSetUp) {
  std::filesystem::create_directories(folder_ / "storage");
  std::ofstream(folder_ / "storage/DeviceInfo-DeviceInfo.json") << "{";
  Brain& brain = MakeBrain();
  ErrInfo const err = brain.Init();
  err.Silent();
  ASSERT_FALSE(err.IsOk());
  EXPECT_NE(err.GetErrorStr().find(Core::BaseBrain::kStorageReadFailure), std::wstring::npos);
  brain.Stop();
  brain.Deinit();
  brain.Stop();
  brain.Deinit();
  // The board was never brought up.
  EXPECT_TRUE(BoardIsDown());
  EXPECT_TRUE(board::sim::Installed()->I2cLog().empty());
  EXPECT_TRUE(writes_.empty());
}

TEST_F(BrainLifecycleTest, AFailedStartEndsAtItsStepAndStopAndDeinitReleaseWhatRan) {
  Brain& brain = MakeBrain();
  ASSERT_TRUE(brain.Init().IsOk());
  CountStoppingEvents(brain);
  // The core's queue is the one step of Start that can refuse on this
  // machine: started once already, it refuses a second start.
  ASSERT_TRUE(brain.Core::BaseBrain::Start().IsOk());
  ErrInfo const err = brain.Start();
  err.Silent();
  ASSERT_FALSE(err.IsOk());
  EXPECT_EQ(err.GetErrorStr(), L"EventQueue already started");
  // The steps before the core's ran: the DECT boards are out of reset.
  std::uint32_t const dectLines = (1u << kGpioDectPrgReset) | (1u << kGpioDectAppReset);
  EXPECT_EQ(board::sim::Installed()->Outputs() & dectLines, dectLines);
  brain.Stop();
  brain.Deinit();
  brain.Stop();
  EXPECT_EQ(stoppingEvents_.load(), 1);
  EXPECT_TRUE(BoardIsDown());
  // The timer manager's clock, a later step, never ran.
  for (std::wstring const& record : env_.Log().Texts())
    EXPECT_EQ(record.find(L"Sync thread started"), std::wstring::npos) << record;
}

TEST_F(BrainLifecycleTest, ABrainDestroyedWhileRunningStopsAndShutsTheBoardOnce) {
  Brain& brain = MakeBrain();
  ASSERT_TRUE(brain.Init().IsOk());
  CountStoppingEvents(brain);
  ASSERT_TRUE(brain.Start().IsOk());
  // The started event has been handled once a function runs on the queue.
  ASSERT_TRUE(brain.DoVoidFuncSync([] {}));
  brain_.reset();
  EXPECT_EQ(stoppingEvents_.load(), 1);
  EXPECT_TRUE(BoardIsDown());
  EXPECT_TRUE(Logged(L"Brain: Destroyed"));
}

TEST_F(BrainLifecycleTest, TheAudioManagerRunsFromStartToStopWithTheGatewaysChannels) {
  struct Case {
    unsigned boardType;
    unsigned channels;
  };
  for (Case const c : {Case{0, 17}, Case{1, 8}}) {
    SCOPED_TRACE(c.channels);
    apptest::BoardSetup setup;
    setup.boardType = c.boardType;
    Brain& brain = MakeBrain(setup);
    ASSERT_TRUE(brain.Init().IsOk());
    VelClient::AudioManager* const audio = brain.GetAudioManager();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->ChannelCount(), c.channels);
    EXPECT_FALSE(audio->IsStarted());
    ASSERT_TRUE(brain.Start().IsOk());
    EXPECT_TRUE(audio->IsStarted());
    board::sim::SimBoard* const board = board::sim::Installed();
    ASSERT_TRUE(board->WaitForRxBlocks(board->RxBlocks() + 50, std::chrono::seconds(120)));
    // On a loaded machine the DMA thread may still be measuring the rings'
    // distance (10 ms of its own clock) when the blocks have moved on.
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (audio->Cycles() == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    brain.Stop();
    EXPECT_FALSE(audio->IsStarted());
    EXPECT_GT(audio->Cycles(), 0u);
    brain.Deinit();
    EXPECT_TRUE(BoardIsDown());
    EXPECT_EQ(brain.GetAudioManager(), nullptr);
    brain_.reset();
  }
}

// The amplifier's settle (in the audio start) and the panel's reset (in the
// started event, before the server connections start) stay in the start
// order: the board has been asked for both, in that order, by the time the
// server accepts the device's connection, although on the simulated board
// they take no wall time.
TEST_F(BrainLifecycleTest, TheBoardsSettleTimesComeBeforeTheServerHearsTheDevice) {
  int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  auto const port = static_cast<std::uint32_t>(ntohs(address.sin_port));
  // Server A at the listener, on the first network only.
  auto const atListener = [port](VelClient::ConnectionInfo& info) {
    apptest::TestServers(info, static_cast<int>(port));
    info.self_ip_addr = L"127.0.0.1";
    info.server_ip_addr = L"127.0.0.1";
    info.server_ip_addr2.clear();
    info.server_b_ip_addr.clear();
    info.server_b_ip_addr2.clear();
  };
  Brain& brain = MakeBrain({}, {apptest::Seed<VelClient::ConnectionInfoValue>(
                                   VelClient::ConnectionInfoStorageKey, atListener)});
  ASSERT_TRUE(brain.Init().IsOk());
  board::sim::SimBoard* const board = board::sim::Installed();
  board->ClearLineLog();
  ASSERT_TRUE(brain.Start().IsOk());
  pollfd polled{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&polled, 1, 60000), 1) << "the device never connected";
  std::vector<board::sim::LineEvent> const lines = board->LineLog();
  int const session = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  auto const sleep = [&](std::uint64_t ms, auto from) {
    return std::find(from, lines.end(),
                     board::sim::LineEvent{board::sim::LineEvent::Kind::Sleep, ms * 1000000});
  };
  auto const amplifier = sleep(200, lines.begin());
  EXPECT_NE(amplifier, lines.end()) << "no amplifier settle before the connection";
  if (amplifier != lines.end()) {
    EXPECT_NE(sleep(100, amplifier), lines.end()) << "no panel reset after the amplifier's settle";
  }
  brain.Stop();
  if (session >= 0) ::close(session);
  ::close(listener);
}

TEST_F(BrainLifecycleTest, StartWithoutInitFails) {
  Brain& brain = MakeBrain();
  ErrInfo const err = brain.Start();
  err.Silent();
  EXPECT_FALSE(err.IsOk());
}

// The firmware file as the board's device tree holds it, and the text the
// version record takes from it.
struct FirmwareCase {
  std::string file;
  std::wstring firmware;
};

class FirmwareFileTest : public BrainFixture, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareFileTest, TheFirmwareTextEndsAtAZeroCharacter) {
  MakeBrain();
  board::sim::Installed()->SetFile(VelClient::kHardwareFirmwarePath, GetParam().file);
  Velmora::Core::DeviceVersion version;
  version.FpFirmware = L"kept";
  Brain::ReadVersionInfo(version);
  EXPECT_EQ(version.HwFirmware, GetParam().firmware);
  EXPECT_EQ(version.FpFirmware, L"kept");
  EXPECT_EQ(version.BuildVersion, VelClient::SplitBuildBanner(build::wversion_string).version);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFileTest,
                         ::testing::Values(FirmwareCase{std::string("1.9\0tail", 8), L"1.9"},
                                           FirmwareCase{"2.0\n", L"2.0\n"}, FirmwareCase{"", L""},
                                           FirmwareCase{std::string(5000, '7'),
                                                        std::wstring(4096, L'7')}));

TEST(FirmwareFile, AMissingFileAddsNothing) {
  board::sim::Settings settings;
  board::sim::Install(settings);
  std::wstring text = L"before";
  Brain::AddStringFromFile(VelClient::kHardwareFirmwarePath, text);
  EXPECT_EQ(text, L"before");
  board::InstallPlatform(nullptr);
}

TEST(BuildBanner, VersionAndDateAreTakenByTheBannersWords) {
  struct Case {
    std::wstring banner;
    std::wstring version;
    std::wstring date;
  };
  Case const cases[] = {
      {L"unit_main 1.2.3 Jul  1 2025 12:00:00 Linux armv7l GCC 12.2.0", L"1.2.3", L"Jul  1 2025"},
      {L"unit_main 1.2.3 Jul 10 2025 12:00:00 Linux armv7l GCC 12.2.0", L"1.2.3",
       L"Jul 10 2025 12:00:00"},
      {L"unit_main 0.1 Dec 24 2030 23:59:59", L"0.1", L"Dec 24 2030 23:59:59"},
      {L"unit_main 0.1 Dec 24", L"0.1", L"Dec 24"},
      {L"unit_main 0.1", L"0.1", L""},
      {L"unit_main", L"", L""},
      {L"", L"", L""},
  };
  for (Case const& c : cases) {
    VelClient::BuildBannerParts const parts = VelClient::SplitBuildBanner(c.banner);
    EXPECT_EQ(parts.version, c.version) << text::UTF16_UTF8(c.banner);
    EXPECT_EQ(parts.date, c.date) << text::UTF16_UTF8(c.banner);
  }
}

}  // namespace
