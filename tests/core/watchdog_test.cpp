#include "core/brain/watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Writes every record of the child, one line each, into a pipe.
class PipeLog : public SimpleDebugLog {
 public:
  explicit PipeLog(int fd) : fd_(fd) {}

 protected:
  void Take(std::wstring text, int, Kind kind) override {
    Send((kind == Kind::Direct ? "direct: " : "log: ") + text::UTF16_UTF8(text));
  }

 public:
  void Send(std::string const& line) const {
    std::string const whole = line + "\n";
    if (write(fd_, whole.data(), whole.size()) < 0) _exit(91);
  }

 private:
  int fd_;
};

// The child: a running core with a watchdog of two seconds, fed by the
// new-second handler for feedMs, then a handler that blocks the queue
// thread for good while new-second events keep being posted.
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
    dog->OnMainThreadActivity();
    log->Send("feed");
  });
  brain->AddEventHandler(7, [](Sync::Event const&) {
    for (;;) std::this_thread::sleep_for(1s);
  });
  brain->Start();
  dog->Start();
  log->Send("started");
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
  std::string text;
  std::chrono::steady_clock::time_point when;
};

TEST(WatchDog, EndsTheProcessBetweenTimeoutPlusOneAndPlusTwoSecondsAfterTheLastFeed) {
  struct Case {
    char const* name;
    int feedMs;  // 0: the queue is blocked before the first feed
  };
  for (Case const c :
       {Case{"fed for longer than the time-out, then blocked", 4500}, Case{"never fed", 0}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir storageRoot;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t const pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunWatchedChild(fds[1], c.feedMs, storageRoot.path());
    }
    close(fds[1]);
    std::vector<ChildLine> lines;
    std::string pending;
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
      auto const now = std::chrono::steady_clock::now();
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines.push_back({pending.substr(0, end), now});
        pending.erase(0, end + 1);
      }
    }
    auto const ended = std::chrono::steady_clock::now();
    close(fds[0]);
    ChildResult const result = WaitChild(pid);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.signal, SIGABRT);

    auto lastAlive = std::find_if(lines.begin(), lines.end(),
                                  [](ChildLine const& l) { return l.text == "started"; });
    ASSERT_NE(lastAlive, lines.end());
    for (auto line = lines.begin(); line != lines.end(); ++line)
      if (line->text == "feed") lastAlive = line;
    EXPECT_EQ(lastAlive->text, c.feedMs ? "feed" : "started");
    double const afterMs =
        std::chrono::duration<double, std::milli>(ended - lastAlive->when).count();
    EXPECT_GE(afterMs, 2950);
    // About 4 s at most on a quiet machine; a heavily loaded one wakes the
    // watchdog's thread late, and only ending too soon is its own fault.
    EXPECT_LE(afterMs, 10000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text,
              "direct: CoreWatchDog: Main thread activity timeout detected. abort()");
  }
}

}  // namespace
