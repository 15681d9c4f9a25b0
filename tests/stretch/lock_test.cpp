// The stretch buffers' lock, between the packet thread's pushes and the
// mixer's realtime pulls:
//  - no side writes a log record while it holds the lock: a push whose
//    record the log holds up (a slow log) leaves the pull free;
//  - the lock lends a waiting puller's priority to the pusher that holds
//    it, so that a busy thread of a middle priority cannot keep the pull
//    waiting (on one processor, with realtime scheduling; skipped where it
//    is refused).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text/text.h"
#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/patience.h"
#include "support/pinned_fifo_thread.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

using namespace std::chrono_literals;
using LockClock = std::chrono::steady_clock;

constexpr unsigned kChannels = 2;

struct LockKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
};

std::shared_ptr<Media::ISyncStretchBuffer> Make(metrics::Registry& registry, const LockKind& kind,
                                                bool logging) {
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.channels = kChannels;
  auto context = Context(wanted);
  context.LogEnabled = logging;
  if (kind.type == Network::StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

// Both sides run once: the buffer takes pushes from then on.
void StartBothSides(Media::ISyncStretchBuffer& buffer) {
  std::vector<float> block(kBlock * kChannels, 0.25f);
  (void)buffer.PushData(block.data(), kBlock);
  (void)buffer.PullData(block.data(), kBlock);
}

// Holds the first record that one thread writes until the test lets it go
// (a minute at most).
class HeldRecord {
 public:
  explicit HeldRecord(CapturingDebugLog& log) : log_(log) {
    log_.SetRecordHook([this](std::wstring const& text) { Hold(text); });
  }
  ~HeldRecord() {
    Release();
    log_.SetRecordHook(nullptr);
  }
  void HoldOn(std::thread::id writer) {
    std::lock_guard lock(mutex_);
    writer_ = writer;
  }
  bool WaitUntilHeld(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return holding_; });
  }
  bool Holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text::UTF16_UTF8(text_);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void Hold(std::wstring const& text) {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() != writer_ || holding_ || released_) return;
    holding_ = true;
    text_ = text;
    changed_.notify_all();
    changed_.wait_for(lock, 1min, [this] { return released_; });
  }

  CapturingDebugLog& log_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id writer_;
  bool holding_ = false;
  bool released_ = false;
  std::wstring text_;
};

// Before, the pushing thread wrote its records under the buffer's lock (a
// refused oversize block, an overflow, the reset after it): the pull waited
// as long as the log took.
TEST(StretchBufferLock, NoSideWritesALogRecordWhileItHoldsTheLock) {
  const LockKind kinds[] = {
      {"Soxr on pull", Network::StretchBufferType::Soxr, true},
      {"Soxr on push", Network::StretchBufferType::Soxr, false},
      {"Bypass", Network::StretchBufferType::Bypass, true},
      {"Channels", Network::StretchBufferType::Channels, true},
  };
  for (const LockKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    auto buffer = Make(registry, kind, true);
    ASSERT_TRUE(buffer);
    StartBothSides(*buffer);
    HeldRecord held(env.Log());
    // An oversize block, then 1 ms blocks with no pull: the buffer overflows.
    std::thread pusher([&] {
      held.HoldOn(std::this_thread::get_id());
      std::vector<float> block(6 * kBlock * kChannels, 0.25f);
      (void)buffer->PushData(block.data(), 6 * kBlock);
      for (int i = 0; i < 200 && !held.Holding(); ++i) (void)buffer->PushData(block.data(), kBlock);
    });
    bool const holding = held.WaitUntilHeld(30s);
    std::mutex mutex;
    std::condition_variable done;
    bool pulled = false;
    std::thread puller([&] {
      std::vector<float> out(kBlock * kChannels);
      (void)buffer->PullData(out.data(), kBlock);
      std::lock_guard lock(mutex);
      pulled = true;
      done.notify_all();
    });
    bool pulledWhileHeld = false;
    {
      std::unique_lock lock(mutex);
      pulledWhileHeld = done.wait_for(lock, test_support::kPatience, [&] { return pulled; });
    }
    held.Release();
    puller.join();
    pusher.join();
    ASSERT_TRUE(holding) << "the pushing thread wrote no record";
    EXPECT_TRUE(pulledWhileHeld) << "the pull waited while the pushing thread wrote \""
                                 << held.Text() << "\"";
  }
}

void SpinFor(std::chrono::milliseconds span) {
  auto const end = LockClock::now() + span;
  while (LockClock::now() < end) {
  }
}

// The classic inversion on one processor: the pushing thread (low) holds
// the lock while its producer fills the block, the pull (high) waits for
// it, a middle thread spins. Only a holder that runs at the waiter's
// priority finishes its short hold before the spin ends. (The resampling
// buffer that resamples on push runs its producer outside the lock; its
// lock is the one of the kind that resamples on pull.)
TEST(StretchBufferLock, APullWaitingForThePushLendsItItsPriority) {
  const LockKind kinds[] = {
      {"Soxr on pull", Network::StretchBufferType::Soxr, true},
      {"Bypass", Network::StretchBufferType::Bypass, true},
      {"Channels", Network::StretchBufferType::Channels, true},
  };
  constexpr auto kHold = 20ms;
  constexpr auto kSpin = 2000ms;
  int const cpu = test_support::FirstAllowedCpu();
  for (const LockKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    auto buffer = Make(registry, kind, false);
    ASSERT_TRUE(buffer);
    StartBothSides(*buffer);
    std::atomic<bool> highDone{false};
    std::atomic<bool> middleStarted{false};
    LockClock::duration highWait{};
    int refusal = 0;
    bool produced = false;
    test_support::PinnedFifoThread highThread;
    test_support::PinnedFifoThread middleThread;
    auto high = [&] {
      std::vector<float> out(kBlock * kChannels);
      auto const asked = LockClock::now();
      (void)buffer->PullData(out.data(), kBlock);
      highWait = LockClock::now() - asked;
      highDone = true;
    };
    auto middle = [&] {
      middleStarted = true;
      auto const end = LockClock::now() + kSpin;
      while (!highDone && LockClock::now() < end) {
      }
    };
    // The producer runs under the buffer's lock (once per channel, or in
    // two pieces, for some kinds: the others start at its first call).
    const Media::StretchBufferProducer producer =
        [&](float* dst, const media::SampleCounter& frames, const media::SampleCounter&,
            dsp::AudioChannelPlacement, std::optional<unsigned> channel) {
          std::fill_n(dst, std::size_t(frames) * (channel ? 1 : kChannels), 0.25f);
          if (produced) return;
          produced = true;
          refusal = highThread.Start(cpu, 30, high);
          if (refusal == 0) refusal = middleThread.Start(cpu, 20, middle);
          SpinFor(kHold);
        };
    auto low = [&] { (void)buffer->PushData(producer, kBlock); };
    test_support::PinnedFifoThread lowThread;
    if (int const lowRefusal = lowThread.Start(cpu, 10, low); lowRefusal != 0)
      GTEST_SKIP() << "no realtime scheduling here: " << std::strerror(lowRefusal);
    lowThread.Join();
    highThread.Join();
    middleThread.Join();
    ASSERT_TRUE(produced) << "the push never reached its producer";
    ASSERT_EQ(refusal, 0) << std::strerror(refusal);
    EXPECT_TRUE(middleStarted);
    EXPECT_TRUE(highDone);
    auto const waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(highWait).count();
    EXPECT_LT(waitedMs, 1000) << "the pull waited for the middle thread's spin";
  }
}

}  // namespace
}  // namespace stretch_test
