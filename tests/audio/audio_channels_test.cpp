// The test channels: a channel plays its own numbered file, a missing file
// gives silent blocks, a short file delivers its bytes once and then silence,
// recordings land in numbered mono files; the recorder takes blocks from the
// audio thread without allocating or waiting, writes them on its worker and
// drops (counting) what does not fit while the worker is held up.

#include "audio/test/audio_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/test/audio_channels_recorder.h"
#include "base/fs/wave_file.h"
#include "base/text/text.h"
#include "support/allocation_counter.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

void WriteWave(std::string const& path, std::vector<float> const& samples) {
  auto writer = RIFF::CreateWaveFileWriter2(path);
  ASSERT_TRUE(writer->SetAudioFormat(48000, 1, 32, true));
  ASSERT_TRUE(writer->AppendSamples(samples.data(), static_cast<std::uint32_t>(samples.size())));
  ASSERT_TRUE(writer->Flush());
}

TEST(AudioChannelsTest, EachChannelPlaysItsOwnFileAndSilenceAfterIt) {
  test_support::TempDir dir;
  std::vector<float> seven(48 + 10);
  for (unsigned i = 0; i < seven.size(); ++i) seven[i] = 0.001f * static_cast<float>(i + 1);
  WriteWave(dir.path() + "/07.wav", seven);
  auto set =
      ::Test::CreateAudioChannels(8, text::UTF8_UTF16(dir.path()), false, true, 48, 48000, true);
  std::vector<float> block(48, 9.0f);
  EXPECT_EQ(set->FillBuff(7, block.data()), 0);
  EXPECT_EQ(block[0], 0.001f);
  EXPECT_EQ(block[47], 0.048f);
  // The short rest: its samples, then zeros, still "data delivered".
  std::fill(block.begin(), block.end(), 9.0f);
  EXPECT_EQ(set->FillBuff(7, block.data()), 0);
  EXPECT_FLOAT_EQ(block[9], 0.058f);
  EXPECT_EQ(block[10], 0.0f);
  EXPECT_EQ(block[47], 0.0f);
  std::fill(block.begin(), block.end(), 9.0f);
  EXPECT_EQ(set->FillBuff(7, block.data()), 1);
  EXPECT_EQ(block[0], 0.0f);
  // A channel without a file.
  std::fill(block.begin(), block.end(), 9.0f);
  EXPECT_EQ(set->FillBuff(3, block.data()), 1);
  EXPECT_EQ(block[5], 0.0f);
  set->ResetReading(7);
  EXPECT_EQ(set->FillBuff(7, block.data()), 0);
  EXPECT_EQ(block[0], 0.001f);
}

TEST(AudioChannelsTest, ASetWithoutPlaybackLeavesTheBufferAlone) {
  test_support::TempDir dir;
  auto set =
      ::Test::CreateAudioChannels(2, text::UTF8_UTF16(dir.path()), false, false, 16, 16000, true);
  std::vector<float> block(16, 9.0f);
  EXPECT_EQ(set->FillBuff(1, block.data()), 0);
  EXPECT_EQ(block[15], 9.0f);
}

TEST(AudioChannelsTest, RecordingsAreMonoFilesNamedByChannelAndTime) {
  test_support::TempDir dir;
  {
    auto set =
        ::Test::CreateAudioChannels(3, text::UTF8_UTF16(dir.path()), true, false, 48, 48000, true);
    std::vector<float> block(48, 0.25f);
    for (int i = 0; i < 10; ++i) set->SaveBuff(2, block.data());
  }
  std::vector<std::string> names;
  for (auto const& entry : fsys::directory_iterator(dir.path() + "/recorded"))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 3u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names[2].substr(0, 7), "02 --- ");
  EXPECT_EQ(names[2].size(), std::string("02 --- HH_MM_SS.mmm.wav").size());
  RIFF::WaveFileReader reader(text::UTF8_UTF16(dir.path() + "/recorded/" + names[2]).c_str());
  ASSERT_TRUE(reader.IsFileOpened());
  EXPECT_EQ(reader.GetNumChannels(), 1u);
  EXPECT_EQ(reader.GetSampleRate(), 48000u);
  EXPECT_EQ(reader.GetSourceSizeInSamples(), 480u);
}

// Test channels whose writing waits until the test lets it go on. A write
// made inside a push (the audio thread writing itself) is noted and returns
// at once, so such a recorder fails the test instead of hanging it; so does
// a hold past the suite's patience.
class HeldChannels : public ::Test::IAudioChannels {
 public:
  // The thread that pushes from now on; none: the pushes are over.
  void Pushing(std::thread::id pusher) {
    std::lock_guard lock(mutex_);
    pusher_ = pusher;
  }
  void SaveBuff(unsigned channel, void const* data) override {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == pusher_) {
      ++onPusher;
    } else if (!released_.wait_for(lock, test_support::kPatience, [this] { return open_; })) {
      ++heldTooLong;
    }
    saved.emplace_back(channel, *static_cast<float const*>(data));
  }
  int FillBuff(unsigned, void*) override { return 1; }
  void ResetReading() override {}
  void ResetReading(unsigned) override {}
  void ResetWriting() override {}
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  // Read after the recorder has stopped.
  std::vector<std::pair<unsigned, float>> saved;
  int onPusher = 0;
  int heldTooLong = 0;

 private:
  std::thread::id pusher_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

// The pushes run on a thread of their own, as the audio thread's do: a
// push that waits for room (for the held worker) fails the test when the
// suite's patience runs out, and the worker is let go so that it ends.
TEST(AudioChannelsRecorderTest, AFullRingDropsAndCountsInsteadOfWaiting) {
  constexpr int kPushes = 100;
  auto owned = std::make_unique<HeldChannels>();
  HeldChannels* const held = owned.get();
  ::Test::AudioChannelsRecorder recorder(std::move(owned), sizeof(float), 8);
  recorder.Start();
  std::atomic<int> pushed{0};
  int accepted = 0;
  std::uint64_t allocations = 0;
  std::promise<void> pushesOver;
  std::thread pusher([&] {
    held->Pushing(std::this_thread::get_id());
    test_support::AllocationCounter counter;
    for (int i = 0; i < kPushes; ++i) {
      float const value = static_cast<float>(i);
      if (recorder.Push(static_cast<unsigned>(i % 3), &value)) ++accepted;
      pushed.store(i + 1);
    }
    allocations = counter.Count();
    held->Pushing({});
    pushesOver.set_value();
  });
  bool const returned = pushesOver.get_future().wait_for(test_support::kPatience) ==
                        std::future_status::ready;
  int const returnedPushes = pushed.load();
  held->Open();
  pusher.join();
  ASSERT_TRUE(returned) << "the pushes waited for the held worker: " << returnedPushes << " of "
                        << kPushes << " had returned after " << test_support::kPatience.count()
                        << " ms";
  EXPECT_EQ(allocations, 0u);
  // At most the ring plus the one block the held worker has taken out.
  EXPECT_GE(accepted, 8);
  EXPECT_LE(accepted, 9);
  EXPECT_EQ(recorder.Dropped(), static_cast<std::uint64_t>(kPushes - accepted));
  recorder.Stop();
  EXPECT_EQ(held->onPusher, 0) << "blocks written inside a push";
  EXPECT_EQ(held->heldTooLong, 0) << "writes held past the patience";
  ASSERT_EQ(held->saved.size(), static_cast<std::size_t>(accepted));
  for (int i = 0; i < accepted; ++i) {
    EXPECT_EQ(held->saved[i].first, static_cast<unsigned>(i % 3));
    EXPECT_EQ(held->saved[i].second, static_cast<float>(i));
  }
  EXPECT_EQ(recorder.Written(), static_cast<std::uint64_t>(accepted));
}

}  // namespace
