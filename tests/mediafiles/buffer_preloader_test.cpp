#include "mediafiles/processors/buffer_preloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "graph_test_support.h"
#include "support/patience.h"
#include "support/thread_state.h"

// A named namespace: the unity build joins this file with others that have
// helpers of the same names.
namespace media::preloader_test {

using namespace std::chrono_literals;

// A source of `count` audio buffers of 100 ms (or without end), then empty
// reads; a gate can hold a read until the test opens it.
class CountingSource final : public IMediaSource {
 public:
  explicit CountingSource(int count, int firstIndex = 0)
      : count_(count), next_(firstIndex), format_(graph_test::Format(graph_test::kS16, 1000, 1)) {}

  MediaBuffer GetMediaData() override {
    {
      std::unique_lock lock(mutex_);
      ++inRead_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --inRead_;
    }
    ++reads_;
    if (count_ >= 0 && served_ >= count_) {
      ++emptyReads_;
      std::lock_guard lock(mutex_);
      changed_.notify_all();
      return {};
    }
    ++served_;
    AudioBufferPtr buffer = AudioBuffer::Allocate(format_, SampleCounter{100});
    buffer->SetAudioPositionCounter(100 * next_++);
    return MediaBuffer(buffer, nullptr, MediaStreamID(L"a"));
  }
  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return graph_test::kS16;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType c, const MediaStreamID&) override { return c; }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 100;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (bounded) until a read is held at the gate.
  bool AwaitReadAtGate() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [this] { return inRead_ > 0; });
  }
  bool AwaitEmptyRead() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [this] { return emptyReads_ > 0; });
  }
  int reads() const { return reads_; }
  int emptyReads() const { return emptyReads_; }

 private:
  const int count_;
  std::atomic<int> served_{0};
  std::atomic<int> reads_{0};
  std::atomic<int> emptyReads_{0};
  SampleCounter next_;
  std::shared_ptr<const AudioFormat> format_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int inRead_ = 0;
};

BufferPreloaderInfo Info(double audio, double video, int mode) {
  BufferPreloaderInfo info;
  info.AudioQueueDuration = audio;
  info.VideoQueueDuration = video;
  info.PreloadMode = mode;
  return info;
}

// Positions (in 100-frame units) handed out until the first empty answer.
std::vector<SampleCounter> Take(IMediaSource& preloader, int limit = 1000) {
  std::vector<SampleCounter> out;
  while (limit-- > 0) {
    const MediaBuffer b = preloader.GetMediaData();
    if (b.IsEmpty()) break;
    out.push_back(b.audio->GetAudioPositionCounter() / 100);
  }
  return out;
}

std::vector<SampleCounter> Range(SampleCounter from, SampleCounter to) {
  std::vector<SampleCounter> out;
  for (SampleCounter i = from; i < to; ++i) out.push_back(i);
  return out;
}

class BufferPreloaderTest : public graph_test::GraphTest {
 protected:
  // A worker that is not running: the consumer refills for itself, which
  // makes the refill rules observable step by step.
  os::BackgroundWorker idle_{L"idle"};
};

// The refill rules, observed through a consumer that refills for itself.
TEST_F(BufferPreloaderTest, RefillsUpToTheThresholds) {
  BufferPreloaderInfo info = Info(1.0, 0.0, 0);
  info.Worker = &idle_;
  auto preloader = CreateBufferPreloader(info);
  auto source = std::make_shared<CountingSource>(30);
  preloader->ConnectMediaSource(source);
  ASSERT_FALSE(preloader->GetMediaData().IsEmpty());
  EXPECT_EQ(source->reads(), 10) << "a second of 100 ms buffers";
  EXPECT_EQ(Take(*preloader, 9), Range(1, 10));
  EXPECT_EQ(source->reads(), 10);
  // The queue ran empty: the next pull refills it.
  ASSERT_FALSE(preloader->GetMediaData().IsEmpty());
  EXPECT_EQ(source->reads(), 20);

  // A video threshold above 0 with a source of audio only reads it all.
  auto all = CreateBufferPreloader([&] {
    BufferPreloaderInfo i = Info(1.0, 0.5, 0);
    i.Worker = &idle_;
    return i;
  }());
  auto whole = std::make_shared<CountingSource>(30);
  all->ConnectMediaSource(whole);
  ASSERT_FALSE(all->GetMediaData().IsEmpty());
  EXPECT_EQ(whole->reads(), 31);

  // Both thresholds 0: still a buffer whenever the queue is empty.
  auto none = CreateBufferPreloader([&] {
    BufferPreloaderInfo i = Info(0.0, 0.0, 0);
    i.Worker = &idle_;
    return i;
  }());
  none->ConnectMediaSource(std::make_shared<CountingSource>(3));
  EXPECT_EQ(Take(*none), Range(0, 3));
}

// Mode 0 ends the stream at the first empty read; other modes try the
// source again at the next pull.
TEST_F(BufferPreloaderTest, AnEmptyReadEndsOrPausesByMode) {
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    BufferPreloaderInfo info = Info(0.5, 0.0, mode);
    info.Worker = &idle_;
    auto preloader = CreateBufferPreloader(info);
    auto source = std::make_shared<CountingSource>(7);
    preloader->ConnectMediaSource(source);
    EXPECT_EQ(Take(*preloader), Range(0, 7));
    const int reads = source->reads();
    EXPECT_TRUE(preloader->GetMediaData().IsEmpty());
    EXPECT_EQ(source->reads(), mode == 0 ? reads : reads + 1);
    // A new source starts the stream again.
    preloader->ConnectMediaSource(std::make_shared<CountingSource>(2, 50));
    EXPECT_EQ(Take(*preloader), Range(50, 52));
  }
}

TEST_F(BufferPreloaderTest, ConnectingKeepsTheQueueAndEmptyDisconnects) {
  BufferPreloaderInfo info = Info(0.3, 0.0, 0);
  info.Worker = &idle_;
  auto preloader = CreateBufferPreloader(info);
  preloader->ConnectMediaSource(std::make_shared<CountingSource>(10));
  EXPECT_EQ(Take(*preloader, 1), Range(0, 1));  // 0, 1, 2 were read
  preloader->ConnectMediaSource(std::make_shared<CountingSource>(10, 100));
  EXPECT_EQ(Take(*preloader, 4), (std::vector<SampleCounter>{1, 2, 100, 101}));
  preloader->ConnectMediaSource(nullptr);
  EXPECT_TRUE(preloader->GetMediaData().IsEmpty()) << "queued, but no source";
  EXPECT_FALSE(preloader->QueryMediaSource());
  EXPECT_EQ(preloader->SuggestAudioBufferSampleSize(100, MediaStreamID(L"a")), 0);
}

// A live source: reads go on, and with a consumer that does not take them
// the queue holds at most one buffer beyond its threshold.
TEST_F(BufferPreloaderTest, ALiveQueueDropsWhatTheConsumerDoesNotTake) {
  BufferPreloaderInfo info = Info(0.5, 0.0, 1);
  info.UseOwnThread = 1;
  auto preloader = CreateBufferPreloader(info);
  auto source = std::make_shared<CountingSource>(40);
  source->Close();
  preloader->ConnectMediaSource(source);
  ASSERT_TRUE(source->AwaitReadAtGate());
  source->Open();
  ASSERT_TRUE(source->AwaitEmptyRead());
  EXPECT_EQ(source->reads(), 41) << "every buffer was read";
  const std::vector<SampleCounter> kept = Take(*preloader);
  EXPECT_EQ(kept, Range(0, 6)) << "0.5 s and one buffer more";
}

// Reset on a worker: returns once the running refill has finished, with
// the queue empty and the source gone.
TEST_F(BufferPreloaderTest, ResetWaitsForTheRunningRefill) {
  os::BackgroundWorker worker(L"preload-test");
  worker.StartThreads(1);
  BufferPreloaderInfo info = Info(1.0, 0.0, 0);
  info.Worker = &worker;
  auto preloader = CreateBufferPreloader(info);
  auto source = std::make_shared<CountingSource>(100);
  source->Close();
  preloader->ConnectMediaSource(source);
  ASSERT_TRUE(source->AwaitReadAtGate());
  std::atomic<pid_t> resetterId{0};
  std::atomic<bool> reset{false};
  std::thread resetter([&] {
    resetterId = test_support::CurrentThreadId();
    preloader->Reset();
    reset = true;
  });
  // The gate opens only once Reset is under way, blocked on the read it
  // holds; a Reset that did not wait returns here instead.
  const bool blocked = test_support::WaitUntilBlocked(resetterId, [&] { return reset.load(); });
  EXPECT_FALSE(reset) << "Reset returned while the refill was reading";
  EXPECT_TRUE(blocked || reset) << "Reset neither blocked nor returned";
  source->Open();
  resetter.join();
  EXPECT_EQ(source->reads(), 1) << "the run ended with the source gone";
  EXPECT_FALSE(preloader->QueryMediaSource());
  EXPECT_TRUE(preloader->GetMediaData().IsEmpty());
  preloader->ConnectMediaSource(std::make_shared<CountingSource>(3));
  EXPECT_EQ(Take(*preloader), Range(0, 3));
}

// Gets a consumer that is stuck in a pull back: the preloader it pulls
// from is disconnected, which ends every wait in GetMediaData, until the
// consumer's run has returned; a stuck test then fails instead of hanging.
class PullRescue {
 public:
  void Watch(std::shared_ptr<IBufferPreloader> preloader) {
    std::lock_guard lock(mutex_);
    watched_ = std::move(preloader);
  }
  bool Abandoned() const { return abandoned_; }
  // Disconnects until `run` is ready; false when even that did not end it
  // within 20 s.
  template <class Run>
  bool Rescue(Run& run) {
    abandoned_ = true;
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (watched_) watched_->ConnectMediaSource(nullptr);
      }
      if (run.wait_for(100ms) == std::future_status::ready) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<IBufferPreloader> watched_;
  std::atomic<bool> abandoned_{false};
};

// Consumers that drain short streams as fast as they can, over every
// refill path: every stream is handed out whole and in order, and no pull
// waits for ever (a lost wake-up would leave one waiting: the test then
// takes it back and fails, saying where it stood).
TEST_F(BufferPreloaderTest, FastConsumersNeverHang) {
  os::BackgroundWorker worker(L"preload-stress");
  worker.StartThreads(2);
  struct Path {
    const char* name;
    bool ownThread;
    os::BackgroundWorker* worker;
    int mode;
  };
  const Path paths[] = {{"own thread", true, nullptr, 0},
                        {"worker", false, &worker, 0},
                        {"shared worker", false, nullptr, 0},
                        {"own thread, mode 2", true, nullptr, 2}};
  constexpr int kStreams = 2500;
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    PullRescue rescue;
    std::atomic<int> stream{0};
    auto run = std::async(std::launch::async, [&] {
      BufferPreloaderInfo info = Info(0.2, 0.0, path.mode);
      info.UseOwnThread = path.ownThread ? 1 : 0;
      info.Worker = path.worker;
      auto preloader = CreateBufferPreloader(info);
      rescue.Watch(preloader);
      int wrong = 0;
      for (int i = 0; i < kStreams && !rescue.Abandoned(); ++i) {
        stream = i;
        preloader->ConnectMediaSource(std::make_shared<CountingSource>(i % 4));
        std::vector<SampleCounter> got = Take(*preloader);
        // Mode 2 may answer empty before the source's end: pull on.
        while (path.mode == 2 && got.size() < static_cast<std::size_t>(i % 4) &&
               !rescue.Abandoned()) {
          const std::vector<SampleCounter> more = Take(*preloader);
          got.insert(got.end(), more.begin(), more.end());
        }
        if (got != Range(0, i % 4)) ++wrong;
        if (i % 50 == 49) preloader->Reset();
      }
      rescue.Watch(nullptr);
      return wrong;
    });
    // Slow progress is fine; none for 30 s is a pull that waits for ever.
    int seen = -1;
    auto lastProgress = std::chrono::steady_clock::now();
    while (run.wait_for(100ms) != std::future_status::ready) {
      if (stream != seen) {
        seen = stream;
        lastProgress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastProgress > 30s) {
        break;
      }
    }
    if (run.wait_for(0s) != std::future_status::ready) {
      const int stuck = stream;
      if (!rescue.Rescue(run)) {
        std::fprintf(stderr, "%s: a pull of stream %d stays stuck even without its source\n",
                     path.name, stuck);
        std::abort();
      }
      ADD_FAILURE() << "a pull never returned: stream " << stuck << " of " << kStreams << " ("
                    << stuck % 4 << " buffers) waited 30 s for its refill";
      continue;
    }
    EXPECT_EQ(run.get(), 0);
  }
}

// Stopping the shared worker's threads while a consumer waits for a refill:
// the refill it asked for is dropped by the stopping worker, and the
// consumer still gets its buffer, whether the worker starts again at once
// (it asks again) or stays stopped (it reads for itself).
TEST_F(BufferPreloaderTest, StoppingTheSharedWorkerStrandsNoConsumer) {
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "started again at once" : "left stopped");
    // A refill of another preloader holds a worker thread at its source's
    // gate, so the stop stays under way (threads stopping, new jobs
    // dropped) until the gate opens.
    auto holder = CreateBufferPreloader(Info(1.0, 0.0, 0));
    auto held = std::make_shared<CountingSource>(100);
    held->Close();
    holder->ConnectMediaSource(held);
    ASSERT_TRUE(held->AwaitReadAtGate()) << "no worker read the holder's source";
    auto preloader = CreateBufferPreloader(Info(0.3, 0.0, 0));

    std::atomic<pid_t> stopperId{0};
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      stopperId = test_support::CurrentThreadId();
      StopBufferPreloaderCommonThreads();
      stopped = true;
    });
    const bool stopping =
        test_support::WaitUntilBlocked(stopperId, [&] { return stopped.load(); });

    // Connected and pulled while the worker stops: both requests dropped.
    auto source = std::make_shared<CountingSource>(5);
    preloader->ConnectMediaSource(source);
    PullRescue rescue;
    rescue.Watch(preloader);
    std::atomic<pid_t> consumerId{0};
    std::atomic<bool> pulled{false};
    auto pull = std::async(std::launch::async, [&] {
      consumerId = test_support::CurrentThreadId();
      MediaBuffer buffer = preloader->GetMediaData();
      pulled = true;
      return buffer;
    });
    const bool waiting =
        test_support::WaitUntilBlocked(consumerId, [&] { return pulled.load(); });
    held->Open();
    stopper.join();
    if (restart) {
      EXPECT_NE(GetPreloadersBackgroundWorkerPtr(), nullptr);
    }
    EXPECT_TRUE(stopping) << "the stop did not wait for the held refill";
    EXPECT_TRUE(waiting) << "the pull did not wait while the worker stopped";

    if (pull.wait_for(test_support::kPatience) != std::future_status::ready) {
      const int reads = source->reads();
      if (!rescue.Rescue(pull)) {
        std::fprintf(stderr, "a pull stays stuck even without its source\n");
        std::abort();
      }
      ADD_FAILURE() << "the pull still waited 20 s after the stop had ended (its source read "
                    << reads << " times): the refill it asked for was dropped and never "
                    << "asked again";
      continue;
    }
    const MediaBuffer buffer = pull.get();
    ASSERT_TRUE(buffer.audio) << "an empty answer; the source was read " << source->reads()
                              << " times";
    EXPECT_EQ(buffer.audio->GetAudioPositionCounter(), 0);
    EXPECT_EQ(Take(*preloader), Range(1, 5));
  }
}

TEST_F(BufferPreloaderTest, OwnThreadEndsWithThePreloader) {
  for (const int mode : {0, 1}) {
    BufferPreloaderInfo info = Info(0.5, 0.0, mode);
    info.UseOwnThread = 1;
    auto preloader = CreateBufferPreloader(info);
    // A live source that never runs dry: destruction ends the run.
    preloader->ConnectMediaSource(std::make_shared<CountingSource>(-1));
    EXPECT_FALSE(preloader->GetMediaData().IsEmpty());
    preloader.reset();
  }
  auto idle = CreateBufferPreloader([] {
    BufferPreloaderInfo info = Info(0.5, 0.0, 0);
    info.UseOwnThread = 1;
    return info;
  }());
  idle.reset();
}

}  // namespace media::preloader_test
