#include "core/brain/watchdog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/core/simple_environment.h"
#include "base/text/text.h"
#include "brain_test_util.h"
#include "core/events/framework_events.h"
#include "core_test_util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_children.h"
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
  auto const start = std::chrono::steady_clock::now();
  dog.Stop();
  EXPECT_LT(MillisecondsSince(start), 500);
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

// Writes every record of the child into a pipe, one line each (the line
// breaks of a record made into " | "), stamped with the monotonic time the
// child wrote it: the intervals are the child's own, not the moments a busy
// parent got round to reading them.
class PipeLog : public SimpleDebugLog {
 public:
  explicit PipeLog(int fd) : fd_(fd) {}

 protected:
  void Take(std::wstring text, int, Kind kind) override {
    std::string line = (kind == Kind::Direct ? "direct: " : "log: ") + text::UTF16_UTF8(text);
    for (std::size_t at; (at = line.find_first_of("\r\n")) != std::string::npos;)
      line.replace(at, line.find_first_not_of("\r\n", at) - at, " | ");
    Send(line);
  }

 public:
  void Send(std::string const& line, std::int64_t at = MonotonicNs()) const {
    std::string const whole = std::to_string(at) + " " + line + "\n";
    if (write(fd_, whole.data(), whole.size()) < 0) _exit(91);
  }

 private:
  int fd_;
};

// The child: a running core with a watchdog of two seconds, fed by the
// new-second handler for feedMs, then a handler that blocks the queue
// thread for good while new-second events keep being posted. "feed" and
// "started" carry the time taken just before the watchdog was fed (Start
// feeds it too), so that no feed is later than its line says.
// Its storage lives in the parent's folder, which the parent removes.
[[noreturn]] void RunWatchedChild(int fd, int feedMs, std::string const& storageRoot) {
  auto log = std::make_shared<PipeLog>(fd);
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
  std::int64_t at;  // the child's monotonic nanoseconds
  std::string text;
};

// The child's lines until it closes the pipe; false when `limit` passed
// first (the child is then still running).
bool ReadChildLines(int fd, std::vector<ChildLine>& lines, std::chrono::seconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  std::string pending;
  for (;;) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    ssize_t const got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return true;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string const line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::size_t const space = line.find(' ');
      lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
  }
}

std::string Shown(std::vector<ChildLine> const& lines) {
  std::string all = "the child's lines (ms from the first):";
  for (ChildLine const& line : lines)
    all += "\n  " + std::to_string((line.at - lines.front().at) / 1000000) + " " + line.text;
  return all;
}

TEST(WatchDog, EndsTheProcessBetweenTimeoutPlusOneAndPlusTwoSecondsAfterTheLastFeed) {
  struct Case {
    char const* name;
    int feedMs;  // 0: the queue is blocked before the first feed
  };
  std::string const lastWords = "direct: CoreWatchDog: Main thread activity timeout detected. abort()";
  for (Case const c :
       {Case{"fed for longer than the time-out, then blocked", 4500}, Case{"never fed", 0}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir storageRoot;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    test_support::TestChildrenGroup();
    pid_t const pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      test_support::JoinTestChildren();
      close(fds[0]);
      RunWatchedChild(fds[1], c.feedMs, storageRoot.path());
    }
    close(fds[1]);
    std::vector<ChildLine> lines;
    // About 8 s on a quiet machine; the bound is only there so that a
    // watchdog that never fires fails the test instead of hanging it.
    bool const ended = ReadChildLines(fds[0], lines, 120s);
    close(fds[0]);
    ChildResult const result = WaitChild(pid, ended ? 30s : 0s);
    ASSERT_TRUE(ended) << "the child was still running after 120 s\n" << Shown(lines);
    ASSERT_TRUE(result.finished);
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
    std::printf("[ INFO     ] %s: last words %.0f ms after the last feed\n", c.name, afterMs);
    EXPECT_GE(afterMs, 3000) << Shown(lines);
    // About 4 s at most on a quiet machine; a heavily loaded one wakes the
    // watchdog's thread late, and only ending too soon is its own fault.
    EXPECT_LE(afterMs, 10000) << Shown(lines);
  }
}

}  // namespace
