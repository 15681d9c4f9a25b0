// The panel link's send queue against the serial line's limit, with
// tools/panel_sim as the panel: it times the line at 230400 baud (10 bits a
// byte, 2304 bytes per 100 ms; a whole screen takes about 45 ms) and
// acknowledges each frame 5 ms after its last byte.
//
// BM_ChangingScreens plays the panel's busiest page for PANEL_LINK_SECONDS
// (default 60): two level meters redrawn every 100 ms, a menu step every
// second and a whole new page every three seconds, each sent as the GUI
// sends it (the changed area packed by the screen, one frame per area). Per
// 100 ms it reports the frames queued and the bytes sent, their peaks, the
// deepest the queue got, and the frames lost and queue clears (both must
// stay 0). BM_Saturated is the peer: whole screens queued back to back
// for a third of that time, the most the one-frame-at-a-time protocol
// gets through the line; "of_line" is the share of the line's limit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/events/event_interfaces.h"
#include "panel/controls/bar.h"
#include "panel/graphics/qp24_screen.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_manager.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;

constexpr unsigned kBaud = 230400;
constexpr double kLineBytesPer100Ms = kBaud / 10.0 / 10.0;

int Seconds(int fallback) {
  char const* text = std::getenv("PANEL_LINK_SECONDS");
  int const seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : fallback;
}

class NoEvents : public Sync::IEventListener {
 public:
  void OnEvent(std::shared_ptr<Sync::Event> const&) override {}
};

// The simulator on a pty whose path is linked in a fresh folder.
class Simulator {
 public:
  Simulator() {
    char pattern[] = "/tmp/panel_link_bench_XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/panel";
    pid_ = fork();
    if (pid_ == 0) {
      // The process environment blocks the stop signals for its own waits.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int const null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      execlp("python3", "python3", NODE_SOURCE_DIR "/tools/panel_sim/panel_sim.py", "--link",
             path_.c_str(), "--ack-delay", "5", "--baud", "230400", "--keep-running",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
      if (std::filesystem::is_symlink(path_)) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Simulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }
  std::string const& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  pid_t pid_ = -1;
};

// The link and its manager on the simulator's line, up and running.
struct Line {
  Line() : link(DotMatrix::IFrontPanelProto::Create(simulator.Path().c_str(), kBaud)) {
    manager = std::make_unique<VelClient::FrontPanelManager>(*link, events);
    static_cast<void>(link->Start(false));
    for (auto deadline = Clock::now() + 30s; !manager->IsConnected() && Clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
  }
  ~Line() {
    link->Stop();
    manager.reset();
  }
  DotMatrix::MessageQueue const& Queue() const { return link->Queue(); }

  Simulator simulator;
  NoEvents events;
  std::shared_ptr<DotMatrix::IFrontPanelProto> link;
  std::unique_ptr<VelClient::FrontPanelManager> manager;
};

VelClient::QP24Screen& Screen() {
  static std::unique_ptr<VelClient::QP24Screen> screen = [] {
    bench::QuietLog();
    return std::make_unique<VelClient::QP24Screen>();
  }();
  return *screen;
}

// What the GUI does with a changed area: pack it and queue one frame.
void Send(VelClient::FrontPanelManager& manager, Rectangle const& rect) {
  VelClient::QP24Screen& screen = Screen();
  Rectangle const area = screen.ClipToScreen(rect);
  if (area.Empty()) return;
  std::vector<std::uint8_t> bytes;
  screen.GetData(bytes, area);
  manager.SendScreenUpdate(area, bytes);
}

// Per-100 ms figures of the queue, sampled by the producer at its ticks.
struct Windows {
  std::vector<double> frames, bytes;
  unsigned maxQueued = 0;
  void Sample(DotMatrix::MessageQueue const& queue, std::uint64_t& added, std::uint64_t& sent) {
    std::uint64_t const nowAdded = queue.GetAddedCount(), nowSent = queue.GetTransmittedBytes();
    frames.push_back(static_cast<double>(nowAdded - added));
    bytes.push_back(static_cast<double>(nowSent - sent));
    added = nowAdded;
    sent = nowSent;
    NoteDepth(queue);
  }
  void NoteDepth(DotMatrix::MessageQueue const& queue) {
    maxQueued = std::max(maxQueued, queue.GetQueuedCount());
  }
  static double Mean(std::vector<double> const& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
  }
  static double Max(std::vector<double> const& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
};

void Report(benchmark::State& state, Windows const& windows, Line const& line,
            std::uint64_t dropped0, std::uint64_t clears0) {
  state.counters["frames_per_100ms"] = Windows::Mean(windows.frames);
  state.counters["bytes_per_100ms"] = Windows::Mean(windows.bytes);
  state.counters["max_bytes_per_100ms"] = Windows::Max(windows.bytes);
  state.counters["of_line"] = Windows::Mean(windows.bytes) / kLineBytesPer100Ms;
  state.counters["max_queued"] = windows.maxQueued;
  state.counters["lost"] = static_cast<double>(line.Queue().GetDroppedCount() - dropped0);
  state.counters["clears"] = static_cast<double>(line.Queue().GetClearCount() - clears0);
}

void BM_ChangingScreens(benchmark::State& state) {
  VelClient::QP24Screen& screen = Screen();
  VelClient::Bar input(screen), output(screen);
  input.SetRectangle({8, 24, 112, 8});
  output.SetRectangle({8, 40, 112, 8});
  for (VelClient::Bar* bar : {&input, &output}) bar->SetScaleValues({6, 0, -6, -12, -20, -30});
  std::mt19937 random(5);
  std::normal_distribution<double> step(0.0, 4.0);
  int const ticks = Seconds(60) * 10;
  for (auto _ : state) {
    Line line;
    std::uint64_t added = line.Queue().GetAddedCount(), sent = line.Queue().GetTransmittedBytes();
    std::uint64_t const dropped0 = line.Queue().GetDroppedCount();
    std::uint64_t const clears0 = line.Queue().GetClearCount();
    Windows windows;
    double levelIn = -20, levelOut = -20;
    auto const start = Clock::now();
    for (int tick = 0; tick < ticks; ++tick) {
      std::this_thread::sleep_until(start + tick * 100ms);
      windows.Sample(line.Queue(), added, sent);
      if (tick % 30 == 0) {  // a new page
        screen.Clear();
        screen.DrawRect({0, 0, 128, 64}, Color::White, false, false);
        screen.DrawText(L"Уровень " + std::to_wstring(tick / 30), {2, 2, 124, 16},
                        VelClient::Font::Type::Big, Color::White, VelClient::Font::Align::Center,
                        VelClient::Font::Align::Center);
        input.Redraw();
        output.Redraw();
        Send(*line.manager, screen.screenRect);
      } else if (tick % 10 == 0) {  // a menu step: two rows
        int const row = (tick / 10) % 3;
        screen.DrawRect({0, 8 + 16 * row, 128, 16}, Color::White, true, false);
        screen.DrawRect({0, 8 + 16 * ((row + 1) % 3), 128, 16}, Color::Black, true, false);
        Send(*line.manager, {0, 8 + 16 * row, 128, 16});
        Send(*line.manager, {0, 8 + 16 * ((row + 1) % 3), 128, 16});
      }
      levelIn = std::clamp(levelIn + step(random), -40.0, 6.0);
      levelOut = std::clamp(levelOut + step(random), -40.0, 6.0);
      Send(*line.manager, input.SetValue(levelIn));
      Send(*line.manager, output.SetValue(levelOut));
      windows.NoteDepth(line.Queue());
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    Report(state, windows, line, dropped0, clears0);
  }
}
BENCHMARK(BM_ChangingScreens)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Saturated(benchmark::State& state) {
  VelClient::QP24Screen& screen = Screen();
  int const ticks = Seconds(60) * 10 / 3;
  for (auto _ : state) {
    Line line;
    std::uint64_t added = line.Queue().GetAddedCount(), sent = line.Queue().GetTransmittedBytes();
    std::uint64_t const dropped0 = line.Queue().GetDroppedCount();
    std::uint64_t const clears0 = line.Queue().GetClearCount();
    Windows windows;
    auto const start = Clock::now();
    for (int tick = 0; tick < ticks; ++tick) {
      // Never less than two whole screens waiting.
      while (line.Queue().GetQueuedCount() < 2) Send(*line.manager, screen.screenRect);
      windows.NoteDepth(line.Queue());
      std::this_thread::sleep_until(start + (tick + 1) * 100ms);
      windows.Sample(line.Queue(), added, sent);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    Report(state, windows, line, dropped0, clears0);
  }
}
BENCHMARK(BM_Saturated)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
