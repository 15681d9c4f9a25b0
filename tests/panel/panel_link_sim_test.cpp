// The serial panel link and the front-panel manager on a pseudo-terminal
// with tools/panel_sim as the panel board: frames in order and
// acknowledged, the 1 s timeout and the clear after three misses, the line
// lost and opened again (and a killed simulator's line, which must lead the
// link nowhere else), requests from the panel, and a panel that reads
// slowly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text/text.h"
#include "core/events/event_waiter.h"
#include "link_test_support.h"
#include "panel/graphics/qp24_screen.h"
#include "panel/link/front_panel_proto.h"
#include "panel/link/front_panel_proto_uart.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "panel_test_support.h"
#include "support/child_process.h"
#include "support/forked_child_trap.h"
#include "support/panel_sim_process.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using DotMatrix::Message;
using panel_test::Bytes;
using panel_test::EventRecorder;
using panel_test::PanelSimProcess;
using panel_test::WaitUntil;

std::uint32_t Crc32(Bytes const& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The simulator's line for a request frame: "req TYPE LENGTH CRC".
std::string ReqLine(Bytes const& frame) {
  char text[64];
  std::snprintf(text, sizeof(text), "req %u %zu %08x", frame[1], frame.size(), Crc32(frame));
  return text;
}

std::vector<std::string> ReqLines(PanelSimProcess& sim) {
  std::vector<std::string> lines;
  for (std::string const& line : sim.LinesStartingWith("req ")) {
    std::size_t cut = line.find(' ', 4);
    cut = line.find(' ', cut + 1);
    cut = line.find(' ', cut + 1);
    lines.push_back(line.substr(0, cut));
  }
  return lines;
}

Bytes DectFrame(std::uint8_t value) {
  Bytes frame{0xAA, 0x15, 7, value};
  for (int i = 0; i < 32; ++i) frame.push_back(static_cast<std::uint8_t>(value + i));
  return frame;
}

bool HasText(CapturingDebugLog& log, std::wstring const& text) {
  for (std::wstring const& line : log.Texts())
    if (line == text) return true;
  return false;
}

// The link reads its log switches when it is built. The working folder is
// this program's, where the build put the screen's font sheets.
struct VerboseLinkLog {
  VerboseLinkLog()
      : env(ScopedTestEnvironment::WithLog::Yes,
            text::UTF8_UTF16(std::filesystem::canonical("/proc/self/exe").parent_path().string())) {
    for (wchar_t const* stream :
         {L"IFrontPanelProto", L"FrontPanelProtoUART", L"FrontPanelManager"})
      env.Log().SetLogEnabled(stream, true);
  }
  ScopedTestEnvironment env;
};

// The simulator is started from a test process with threads of its own:
// a child made by fork() that allocated before its exec could hang on an
// allocator lock another thread held at the fork, and "ready" never came.
TEST(PanelSimStart, TheSimulatorsProcessRunsNoAllocationOfTheTestBeforeItsExec) {
  if (!test_support::ForkedChildTrap::Available())
    GTEST_SKIP() << "the trap works through a sanitizer's allocation hooks";
  test_support::ForkedChildTrap const trap;
  void* (*volatile allocate)(std::size_t) = std::malloc;
  pid_t const allocating = fork();
  if (allocating == 0) _exit(allocate(64) != nullptr ? 0 : 1);
  ASSERT_GT(allocating, 0);
  EXPECT_EQ(WaitChild(allocating).exitCode, test_support::ForkedChildTrap::kExitCode)
      << "the trap lets a forked child allocate: this test would prove nothing";
  test_support::TempDir dir;
  PanelSimProcess sim(dir / "panel", {});
  EXPECT_TRUE(sim.WaitLine("ready")) << sim.Describe();
}

class PanelLinkSimTest : public testing::Test {
 protected:
  // Starts the simulator, then the link and the manager over its line, and
  // waits until the line is up.
  void Begin(std::vector<std::string> const& simOptions) {
    ASSERT_NO_FATAL_FAILURE(StartSim(simOptions));
    link_ = DotMatrix::IFrontPanelProto::Create(path_.c_str(), 230400);
    manager_ = std::make_unique<VelClient::FrontPanelManager>(*link_, events_);
    ErrInfo const started = link_->Start(false);
    ASSERT_TRUE(started.IsOk());
    ASSERT_TRUE(events_.WaitCount(1));
    ASSERT_EQ(events_.Ids(), std::vector<std::uint32_t>{22});
  }
  // Stops a link on a thread of its own; false when the stop still runs
  // after `bound`. The simulator then quits, so that the line's hang-up (or
  // the end of a pause) lets the stop finish.
  bool StopsWithin(DotMatrix::IFrontPanelProto& link, std::chrono::milliseconds bound) {
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
      link.Stop();
      stopped.set_value();
    });
    bool const inTime = done.wait_for(bound) == std::future_status::ready;
    if (!inTime && sim_) sim_->Quit();
    stopper.join();
    return inTime;
  }
  void StartSim(std::vector<std::string> const& options) {
    sim_ = std::make_unique<PanelSimProcess>(path_, options);
    ASSERT_TRUE(sim_->WaitLine("ready")) << sim_->Describe();
  }
  void TearDown() override {
    if (link_) link_->Stop();
    manager_.reset();
    link_.reset();
    if (HasFailure()) std::printf("%s\n", Seen().c_str());
    if (sim_) sim_->Quit();
  }
  // For a failure message: the events posted (ms after the first), the
  // device's log and every line of the simulator.
  std::string Seen() {
    std::string text = "the events posted:";
    std::vector<std::uint32_t> const ids = events_.Ids();
    std::vector<std::chrono::steady_clock::time_point> const times = events_.Times();
    for (std::size_t i = 0; i < ids.size() && i < times.size(); ++i)
      text += " " + std::to_string(ids[i]) + "@" +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 times[i] - times.front())
                                 .count());
    text += "\n" + Log().Dump();
    if (sim_) text += "\nthe simulator, " + sim_->Describe();
    return text;
  }
  void SendDect(std::uint8_t value) {
    Bytes const frame = DectFrame(value);
    manager_->SendDectByteData(static_cast<Message::DectDataByteId>(frame[2]), value,
                               frame.data() + 4);
  }
  CapturingDebugLog& Log() { return log_.env.Log(); }

  VerboseLinkLog log_;
  test_support::TempDir dir_;
  std::string const path_ = dir_ / "panel";
  std::unique_ptr<PanelSimProcess> sim_;
  std::shared_ptr<DotMatrix::IFrontPanelProto> link_;
  EventRecorder events_;
  std::unique_ptr<VelClient::FrontPanelManager> manager_;
};

TEST_F(PanelLinkSimTest, FramesArriveInOrderAndEachIsAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(Begin({"--ack-delay", "2", "--baud", "230400"}));
  std::vector<std::string> expected;
  std::vector<std::uint8_t> screen(1024);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7);
  for (std::uint8_t n = 0; n < 12; ++n) {
    SendDect(n);
    expected.push_back(ReqLine(DectFrame(n)));
    if (n % 4 == 0) {
      manager_->SendScreenUpdate({0, 0, 128, 64}, screen);
      Bytes frame{0xAA, 1, 0, 0, 0, 128, 64};
      frame.insert(frame.end(), screen.begin(), screen.end());
      expected.push_back(ReqLine(frame));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return ReqLines(*sim_).size() >= expected.size(); }));
  EXPECT_EQ(ReqLines(*sim_), expected);
  ASSERT_TRUE(WaitUntil([&] { return link_->Queue().GetTransmittedCount() == expected.size(); }));
  EXPECT_TRUE(WaitUntil([&] { return sim_->LinesStartingWith("ack ").size() == expected.size(); }));
  EXPECT_EQ(link_->Queue().GetDroppedCount(), 0u);
  EXPECT_TRUE(sim_->LinesStartingWith("noise").empty());
}

TEST_F(PanelLinkSimTest, UnansweredFramesTimeOutAndThreeMissesClearTheQueue) {
  ASSERT_NO_FATAL_FAILURE(Begin({"--ack-loss", "1"}));
  // Taken before the first frame goes and after the clear is seen, so that
  // a late wake-up of this thread can only lengthen what is measured.
  auto const beforeTheFirst = std::chrono::steady_clock::now();
  for (std::uint8_t n = 1; n <= 6; ++n) SendDect(n);
  ASSERT_TRUE(WaitUntil([&] { return link_->Queue().GetClearCount() == 1; }));
  // Three timeouts of a second each, one after the other.
  EXPECT_GE(std::chrono::steady_clock::now() - beforeTheFirst, 2900ms);
  sim_->Command("set ack-loss 0");
  SendDect(7);
  ASSERT_TRUE(WaitUntil([&] { return ReqLines(*sim_).size() >= 4; }));
  // Frames 4 to 6 went with the clear.
  EXPECT_EQ(ReqLines(*sim_),
            (std::vector<std::string>{ReqLine(DectFrame(1)), ReqLine(DectFrame(2)),
                                      ReqLine(DectFrame(3)), ReqLine(DectFrame(7))}));
  EXPECT_TRUE(
      HasText(Log(), L"IFrontPanelProto: MessageQueue: timeout waiting ACK for message 21"));
  EXPECT_TRUE(HasText(Log(),
                      L"IFrontPanelProto: MessageQueue: 3 in a row ACK were not received, queue "
                      L"cleared"));
}

// Decided by the link's own records of its attempts, not by the clock: a
// loaded machine may run an attempt late, but never opens the line late.
TEST_F(PanelLinkSimTest, ALostLineIsReportedOnceAndOpenedAgainASecondLater) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  sim_->Quit();
  ASSERT_TRUE(events_.WaitCount(2));
  // The line stays away for a few open attempts, each of which reports
  // Disconnected to the manager, which hears it once.
  auto const failedAttempts = [&] {
    std::vector<std::wstring> const texts = Log().Texts();
    return std::count(texts.begin(), texts.end(),
                      std::wstring(L"FrontPanelProtoUART: cannot open device"));
  };
  ASSERT_TRUE(WaitUntil([&] { return failedAttempts() >= 2; }));
  EXPECT_EQ(events_.Ids(), (std::vector<std::uint32_t>{22, 23}));
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  long const failedBefore = failedAttempts();
  ASSERT_TRUE(events_.WaitCount(3));
  EXPECT_EQ(events_.Ids(), (std::vector<std::uint32_t>{22, 23, 22}));
  // Opened at the next attempt once the line was back: at most the attempt
  // under way when the simulator said "ready" failed.
  EXPECT_LE(failedAttempts() - failedBefore, 1);
  std::vector<std::chrono::steady_clock::time_point> const times = events_.Times();
  // The two failed attempts, a second apart each, came between.
  EXPECT_GE(times[2] - times[1], 1900ms);
  // The new line works.
  SendDect(9);
  ASSERT_TRUE(sim_->WaitLine("ack 21"));
}

// Pseudo-terminals that other programs (other tests) ask for meanwhile,
// until one of them is `wanted` or `count` were made: their far ends stay
// unopened, as a simulator's would be before its device opens it.
class OtherLines {
 public:
  OtherLines(std::string const& wanted, int count) {
    for (int k = 0; k < count && !gotWanted_; ++k) {
      int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0) break;
      masters_.push_back(master);
      char name[64];
      gotWanted_ = grantpt(master) == 0 && unlockpt(master) == 0 &&
                   ptsname_r(master, name, sizeof(name)) == 0 && name == wanted;
    }
  }
  ~OtherLines() {
    for (int master : masters_) close(master);
  }
  OtherLines(OtherLines const&) = delete;
  OtherLines& operator=(OtherLines const&) = delete;
  bool GotWanted() const { return gotWanted_; }

 private:
  std::vector<int> masters_;
  bool gotWanted_ = false;
};

// A simulator that ends without cleaning up (killed, as by an out-of-memory
// kill or a bound on how long it may take to end) leaves the link's path
// behind, and the link opens that path again every second. The line's
// number, once let go, goes to whichever program asks for a
// pseudo-terminal next: the link would then be another test's panel's,
// each reading the other's frames. The test's line keeps its number until
// its path is gone.
TEST_F(PanelLinkSimTest, AKilledSimulatorsLineLeadsTheLinkNowhereElse) {
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  std::error_code error;
  std::string const device = std::filesystem::read_symlink(path_, error).string();
  ASSERT_FALSE(device.empty()) << path_ << " names no line";
  ASSERT_EQ(kill(sim_->Pid(), SIGKILL), 0);
  ASSERT_TRUE(events_.WaitCount(2)) << "the link never saw its line hang up";
  OtherLines const others(device, 64);
  auto const failedAttempts = [&] {
    std::vector<std::wstring> const texts = Log().Texts();
    return std::count(texts.begin(), texts.end(),
                      std::wstring(L"FrontPanelProtoUART: cannot open device"));
  };
  long const failedBefore = failedAttempts();
  ASSERT_TRUE(
      WaitUntil([&] { return failedAttempts() >= failedBefore + 2 || events_.Ids().size() > 2; }));
  EXPECT_EQ(events_.Ids(), (std::vector<std::uint32_t>{22, 23}))
      << "the link opened a line that is not its simulator's"
      << (others.GotWanted() ? " (" + device + ", made again for another program)" : "");
  sim_->Quit();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_, error)))
      << path_ << " still names " << std::filesystem::read_symlink(path_, error).string();
}

TEST_F(PanelLinkSimTest, RequestsFromThePanelAreAcknowledgedAndPosted) {
  ASSERT_NO_FATAL_FAILURE(Begin({"--version", "FP 7.1", "--dect-version", "DB "}));
  sim_->Command("key enter");
  sim_->Command("dect 04 21 01 23 45 67 89 05 00");
  sim_->Command("dect-old 01 02 03 04 05 06 07");
  // A frame too long for a Message, then a key: the line stays up.
  sim_->Command("send AA 10 04 05 01 02 03");
  sim_->Command("key up");
  manager_->SendVersionRequest();
  manager_->SendDectVersionRequests();
  ASSERT_TRUE(events_.WaitCount(10));
  std::vector<std::uint32_t> ids = events_.Ids();
  std::sort(ids.begin() + 1, ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{22, 24, 24, 25, 29, 30, 37, 37, 37, 37}));
  for (auto const& event : events_.Events()) {
    if (event->GetEventId() == 25) {
      auto const& version = static_cast<VelClient::FrontPanelVersionEvent const&>(*event);
      EXPECT_EQ(std::string(reinterpret_cast<char const*>(version.GetData().version), 6), "FP 7.1");
    }
    if (event->GetEventId() == 30) {
      auto const& dect = static_cast<VelClient::FrontPanelDect26MClientEvent const&>(*event);
      EXPECT_EQ(dect.GetData().code, 4);
      EXPECT_EQ(dect.GetData().address, 0x21);
    }
  }
  // Each request of the panel got its acknowledgement on the line.
  ASSERT_TRUE(WaitUntil([&] { return sim_->LinesStartingWith("devack").size() >= 9; }));
  std::vector<std::string> devacks = sim_->LinesStartingWith("devack");
  std::sort(devacks.begin(), devacks.end());
  EXPECT_EQ(devacks, (std::vector<std::string>{"devack 14", "devack 14", "devack 14", "devack 14",
                                               "devack 14", "devack 18", "devack 2", "devack 2",
                                               "devack 5"}));
  EXPECT_TRUE(HasText(Log(), L"ParseData: error occurred."));
  EXPECT_EQ(events_.Ids().size(), 10u) << "no Disconnected for a bad frame";
}

// What the port's log says of the writes so far: the bytes the port took,
// whether it ever took only part of what it was offered, and the frames
// added to the write buffer with the buffer's size after the last one.
struct PortWrites {
  explicit PortWrites(CapturingDebugLog& log) {
    for (std::wstring const& text : log.Texts()) {
      unsigned sent = 0, offered = 0, buffered = 0;
      if (std::swscanf(text.c_str(), L"FrontPanelProtoUART: sent %u out of %u bytes", &sent,
                       &offered) == 2) {
        taken += sent;
        partial = partial || sent < offered;
      } else if (std::swscanf(text.c_str(),
                              L"FrontPanelProtoUART: Added message %*u (%*l[A-Z]) to buffer, "
                              L"total buf size: %u",
                              &buffered) == 1) {
        ++framesBuffered;
        lastBufferSize = buffered;
      }
    }
  }
  unsigned taken = 0;
  bool partial = false;
  unsigned framesBuffered = 0;
  unsigned lastBufferSize = 0;
};

TEST_F(PanelLinkSimTest, APanelThatReadsSlowlyGetsEveryByteInOrder) {
  // The panel stops reading. Frames go out until the write buffer holds
  // more than the line took before it filled; the panel then reads one
  // piece of the line and stops again, so the port's next write, however
  // late it comes, can only be partial: the tail left over must go out
  // next, and in order, once the panel reads on.
  ASSERT_NO_FATAL_FAILURE(Begin({"--read-chunk", "100", "--read-interval", "1"}));
  sim_->Command("set reading 0");
  sim_->Command("stats");
  ASSERT_TRUE(sim_->WaitLine("stats"));
  std::vector<std::string> expected;
  bool bufferHoldsMore = false;
  // The write buffer holds 32 such frames: a line that takes 16 more than
  // that is not one this test can fill.
  for (int n = 0; n < 48 && !bufferHoldsMore; ++n) {
    Bytes frame{0xAA, 1, 0, 0, 0, 128, 64};
    for (int i = 0; i < 1024; ++i) frame.push_back(static_cast<std::uint8_t>(n * 31 + i));
    Message message;
    std::copy(frame.begin(), frame.end(), message.bytes.begin());
    // Without waiting for acknowledgements, as the forwarder's frames go.
    link_->AddMessage(message, static_cast<unsigned>(frame.size()), false);
    expected.push_back(ReqLine(frame));
    ASSERT_TRUE(WaitUntil([&] { return PortWrites(Log()).framesBuffered == expected.size(); }))
        << "frame " << n << " never reached the write buffer";
    // Eight frames at least: a port that has not yet written the frame just
    // added, on a line not yet full, must not pass for one the line refuses.
    PortWrites const writes(Log());
    bufferHoldsMore = writes.lastBufferSize > writes.taken && writes.lastBufferSize >= 8 * 1031;
  }
  ASSERT_TRUE(bufferHoldsMore) << "the line took " << PortWrites(Log()).taken
                               << " bytes with nobody reading it";
  // One read of a piece smaller than the buffer holds, then none for longer
  // than the test lasts.
  sim_->Command("set read-interval 600000");
  sim_->Command("set read-chunk 4096");
  sim_->Command("set reading 1");
  EXPECT_TRUE(WaitUntil([&] { return PortWrites(Log()).partial; }))
      << "the port took everything it was offered once the panel read 4096 bytes";
  sim_->Command("set read-chunk 100");
  sim_->Command("set read-interval 1");
  ASSERT_TRUE(WaitUntil([&] { return ReqLines(*sim_).size() >= expected.size(); }))
      << ReqLines(*sim_).size() << " of " << expected.size() << " frames arrived";
  EXPECT_EQ(ReqLines(*sim_), expected);
  EXPECT_TRUE(sim_->LinesStartingWith("noise").empty());
  EXPECT_EQ(link_->Queue().GetDroppedCount(), 0u);
}

// Hears only that the line is down, which the port thread says just before
// it waits to try again.
class LineDownListener : public DotMatrix::IFrontPanelListener {
 public:
  void Connected() override {}
  void Disconnected() override { down_.NotifyOne(); }
  void Received(Message const&, unsigned) override {}
  bool WaitDown(std::chrono::milliseconds bound) { return down_.WaitFor(bound); }

 private:
  EventWaiter down_;
};

// A stop that ends the link's waits stands apart from one that waits them
// out by far more than a loaded machine's stall: the open line's wait has
// no end of its own, and the pause before the next try is made a minute.
TEST_F(PanelLinkSimTest, StartOnceAndStopAtOnceOnASilentLine) {
  constexpr auto kBound = 15s;
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  ErrInfo const again = link_->Start(false);
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"AlreadyStarted");
  // The panel says nothing: the port thread waits on the open line.
  EXPECT_TRUE(StopsWithin(*link_, kBound)) << "Stop waited on the open line";
  // A stopped link starts again: the line is reported down, then up.
  ASSERT_TRUE(link_->Start(false).IsOk());
  ASSERT_TRUE(events_.WaitCount(3));
  EXPECT_EQ(events_.Ids(), (std::vector<std::uint32_t>{22, 23, 22}));

  // No line at all: the thread reports the line down, then pauses.
  LineDownListener listener;
  DotMatrix::FrontPanelProtoUART lineless((dir_ / "no-line").c_str(), 230400, 60s);
  ASSERT_TRUE(lineless.AddListener(&listener).IsOk());
  ASSERT_TRUE(lineless.Start(false).IsOk());
  ASSERT_TRUE(listener.WaitDown(kBound)) << "the thread never reported the line down";
  EXPECT_TRUE(StopsWithin(lineless, kBound)) << "Stop waited out the pause before the next try";
}

TEST_F(PanelLinkSimTest, TheSimulatorShowsTheScreenItWasSent) {
  if (!panel_test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick compares the pictures";
  ASSERT_NO_FATAL_FAILURE(Begin({}));
  VelClient::QP24Screen screen;
  using DotMatrix::Graphics::Color;
  using DotMatrix::Graphics::Rectangle;
  using VelClient::Font;
  auto send = [&](Rectangle const& area) {
    std::vector<std::uint8_t> bytes;
    screen.GetData(bytes, area);
    manager_->SendScreenUpdate(area, bytes);
  };
  screen.Clear();
  screen.DrawText(L"Panel 42", {0, 0, 128, 16}, Font::Type::Big, Color::White, Font::Align::Center,
                  Font::Align::Start);
  screen.DrawRect({2, 20, 60, 30}, Color::White, false, true);
  send(screen.screenRect);
  // Then only an area off the grid, as a level bar redraws: the panel keeps
  // the rest of the page.
  screen.DrawRect({70, 27, 45, 19}, Color::White, true, false);
  screen.DrawText(L"ok", {70, 27, 45, 19}, Font::Type::Normal, Color::Black, Font::Align::Center,
                  Font::Align::Center);
  send({70, 27, 45, 19});
  ASSERT_TRUE(WaitUntil([&] { return sim_->LinesStartingWith("screen ").size() == 2; }));
  EXPECT_EQ(sim_->LinesStartingWith("screen ")[1], "screen 64 24 56 24");

  std::string const shown = dir_ / "shown.png", dump = dir_ / "screen.bmp",
                    expected = dir_ / "expected.png";
  sim_->Command("png " + shown);
  ASSERT_TRUE(sim_->WaitLine("png "));
  ASSERT_TRUE(screen.DumpToFile(dump.c_str()));
  auto const scaled =
      test_support::RunCommand("convert '" + dump + "' -scale 400% 'PNG:" + expected + "' 2>&1");
  ASSERT_EQ(scaled.status, 0) << scaled.out;
  auto const compared =
      test_support::RunCommand("compare -metric AE '" + shown + "' '" + expected + "' null: 2>&1");
  EXPECT_EQ(compared.out, "0") << "pixels differ between the panel and the device's screen";
}

}  // namespace
