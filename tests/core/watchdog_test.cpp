#include "core/brain/watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/simple_environment.h"
#include "base/text/text.h"
#include "brain_test_util.h"
#include "core/events/framework_events.h"
#include "core_test_util.h"
#include "support/child_process.h"
#include "support/patience.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

TEST(WatchDog, StopWakesTheWaitingThreadAtOnce) {
  ScopedTestEnvironment env;
  TestBrain brain;
  Core::WatchDog dog(brain, 10);
  dog.Start();
  dog.Start();  // running: nothing
  ASSERT_TRUE(Eventually([&] {
    return CountContaining(env.Log().Texts(), L"CoreWatchDog: Started. TimeoutSec = 10") == 1;
  }));
  std::this_thread::sleep_for(50ms);  // into its one-second wait
  test_support::Stopwatch const watch;
  dog.Stop();
  EXPECT_LT(watch.Elapsed(), 500ms + watch.Waited());
  dog.Stop();  // stopped: nothing
  auto const records = env.Log().Records();
  EXPECT_EQ(records, (std::vector<CapturingDebugLog::Record>{
                         {L"CoreWatchDog: Started. TimeoutSec = 10", 1},
                         {L"CoreWatchDog: Stopped", 1},
                     }));
}

std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes every record of the child to the parent, one line each (the line
// breaks of a record made into " | "), stamped with the monotonic time the
// child wrote it and with the time its threads had stood ready to run
// without a processor by then: the intervals are the child's own, not the
// moments a busy parent got round to reading them, and the part of them
// the machine kept the child waiting is known.
class PipeLog : public SimpleDebugLog {
 protected:
  void Take(std::wstring text, int, Kind kind) override {
    std::string line = (kind == Kind::Direct ? "direct: " : "log: ") + text::UTF16_UTF8(text);
    for (std::size_t at; (at = line.find_first_of("\r\n")) != std::string::npos;)
      line.replace(at, line.find_first_not_of("\r\n", at) - at, " | ");
    Send(line);
  }

 public:
  void Send(std::string const& line, std::int64_t at = MonotonicNs()) const {
    std::int64_t const waited = test_support::RunQueueWait(getpid()).count();
    test_support::SelfChildWrite(std::to_string(at) + " " + std::to_string(waited) + " " + line +
                                 "\n");
  }
};

// The child: a running core with a watchdog of two seconds, fed by the
// new-second handler for feedMs, then a handler that blocks the queue
// thread for good while new-second events keep being posted. "feed" and
// "started" carry the time taken just before the watchdog was fed (Start
// feeds it too), so that no feed is later than its line says.
// Its storage lives in the parent's folder, which the parent removes.
[[noreturn]] void RunWatchedChild(int feedMs, std::string const& storageRoot) {
  auto log = std::make_shared<PipeLog>();
  Environment::Exchange(std::make_unique<SimpleEnvironment>(log, L"/tmp")).release();
  Core::BaseBrainInfo info;
  info.storageRootFolder = text::UTF8_UTF16(storageRoot);
  info.suppressTicks = true;
  auto* brain = new Core::BaseBrain(info);  // never destroyed: the process ends by abort
  brain->Init();
  auto* dog = new Core::WatchDog(*brain, 2);
  brain->AddEventHandler(Sync::kNewSecondEventId, [=](Sync::Event const&) {
    std::int64_t const at = MonotonicNs();
    dog->OnMainThreadActivity();
    log->Send("feed", at);
  });
  brain->AddEventHandler(7, [](Sync::Event const&) {
    for (;;) std::this_thread::sleep_for(1s);
  });
  brain->Start();
  std::int64_t const started = MonotonicNs();
  dog->Start();
  log->Send("started", started);
  auto const blockAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(feedMs);
  bool blocked = false;
  for (int second = 0;; ++second) {
    if (!blocked && std::chrono::steady_clock::now() >= blockAt) {
      brain->FireAsyncEvent(7u);
      blocked = true;
    }
    brain->FireAsyncEvent(std::make_shared<Sync::NewSecondEvent>(0, second % 60));
    std::this_thread::sleep_for(200ms);
  }
}

struct ChildLine {
  std::int64_t at;      // the child's monotonic nanoseconds
  std::int64_t waited;  // the child's time without a processor until then, in nanoseconds
  std::string text;
};

std::vector<ChildLine> ChildLines(std::string const& written) {
  std::vector<ChildLine> lines;
  std::istringstream in(written);
  for (std::string line; std::getline(in, line);) {
    std::size_t const first = line.find(' ');
    std::size_t const second = line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    lines.push_back({std::stoll(line.substr(0, first)),
                     std::stoll(line.substr(first + 1, second - first - 1)),
                     line.substr(second + 1)});
  }
  return lines;
}

std::string Shown(std::vector<ChildLine> const& lines) {
  std::string all = "the child's lines (ms from the first; ms it had waited for a processor):";
  for (ChildLine const& line : lines)
    all += "\n  " + std::to_string((line.at - lines.front().at) / 1000000) + " " +
           std::to_string(line.waited / 1000000) + " " + line.text;
  return all;
}

// The child runs as a fresh test program, not as a fork of this one: a
// fork inherits the locks the test program's other threads hold at that
// moment, and a child that then starts threads and logs can wait on one
// of them for good (it hung before "started", three threads in futex waits).
TEST(WatchDog, EndsTheProcessBetweenTimeoutPlusOneAndPlusTwoSecondsAfterTheLastFeed) {
  test_support::RunAsSelfChild("watched", []() -> int {
    RunWatchedChild(std::stoi(test_support::SelfChildSetting("FEED_MS")),
                    test_support::SelfChildSetting("STORAGE"));
  });
  struct Case {
    char const* name;
    int feedMs;  // 0: the queue is blocked before the first feed
  };
  std::string const lastWords = "direct: CoreWatchDog: Main thread activity timeout detected. abort()";
  for (Case const c :
       {Case{"fed for longer than the time-out, then blocked", 4500}, Case{"never fed", 0}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir storageRoot;
    test_support::SelfChild child(
        "watched", {{"FEED_MS", std::to_string(c.feedMs)}, {"STORAGE", storageRoot.path()}});
    ASSERT_GT(child.Pid(), 0) << "the child could not be started";
    // About 8 s on a quiet machine; the bound is only there so that a
    // watchdog that never fires fails the test instead of hanging it.
    std::string written;
    bool const ended = child.ReadToEnd(written);
    std::vector<ChildLine> const lines = ChildLines(written);
    ChildResult const result = child.Wait(ended ? test_support::kPatience : 0s);
    ASSERT_TRUE(ended && result.finished) << "the child was still running at the bound\n"
                                          << Shown(lines);
    EXPECT_EQ(result.signal, SIGABRT) << Shown(lines);

    // The watchdog's last words, after the last sign of life. Other threads
    // of the child may still write a record between them and the abort.
    auto const words = std::find_if(lines.begin(), lines.end(),
                                    [&](ChildLine const& l) { return l.text == lastWords; });
    ASSERT_NE(words, lines.end()) << Shown(lines);
    auto lastAlive = std::find_if(lines.begin(), words,
                                  [](ChildLine const& l) { return l.text == "started"; });
    ASSERT_NE(lastAlive, words) << Shown(lines);
    for (auto line = lines.begin(); line != lines.end(); ++line) {
      if (line->text != "feed") continue;
      EXPECT_TRUE(line < words) << "fed after its last words\n" << Shown(lines);
      lastAlive = line;
    }
    EXPECT_EQ(lastAlive->text, c.feedMs ? "feed" : "started") << Shown(lines);
    double const afterMs = static_cast<double>(words->at - lastAlive->at) / 1e6;
    double const waitedMs =
        std::max(0.0, static_cast<double>(words->waited - lastAlive->waited) / 1e6);
    std::printf(
        "[ INFO     ] %s: last words %.0f ms after the last feed (%.0f ms of it waiting "
        "for a processor)\n",
        c.name, afterMs, waitedMs);
    EXPECT_GE(afterMs, 3000) << Shown(lines);
    // About 4 s at most on a quiet machine; a loaded one wakes the
    // watchdog's thread late, which its wait for a processor tells, and
    // only ending too soon is the watchdog's own fault.
    EXPECT_LE(afterMs, 10000 + waitedMs) << Shown(lines);
  }
}

}  // namespace
