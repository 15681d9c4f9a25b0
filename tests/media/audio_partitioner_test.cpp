// The PCM frame partitioner: frames of one length out of blocks of any
// length, in input order, converted into the frame's format; pushes that do
// nothing; steady pushing without allocation; pushes from two threads.

#include "media/transfer/audio_partitioner_pcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "buffer_test_support.h"
#include "media/format/audio_format.h"
#include "support/allocation_counter.h"
#include "support/test_environment.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::AudioPartitionerPcm;
using media::SampleCounter;

// Sample i of the stream, channel c: exact in float.
float StreamSample(SampleCounter i, unsigned c) { return float(i) / 65536 + float(c) / 4; }

// Feeds a partitioner a known sample stream and checks what comes out. Block builds input from
// StreamSample, Collect copies every frame handed out into frames_ and its offset into offsets_,
// and ExpectStream compares those copies with the same formula. A sample's value depends on its
// stream position and channel, so a lost, repeated or swapped sample shows up as a mismatch.
class AudioPartitionerTest : public ::testing::Test {
 protected:
  // Collects every frame handed out as interleaved float frames.
  void Collect(AudioPartitionerPcm& partitioner) {
    // The callback holds this, so the fixture must outlive the partitioner; one local to a test
    // body meets that. Samples are copied out during the call, so nothing here relies on the frame
    // staying unchanged afterwards.
    partitioner.OnFrameReady = [this](const AudioBuffer& frame, const SampleCounter& offset) {
      offsets_.push_back(offset);
      const unsigned channels = frame.GetNumChannels();
      std::vector<float> samples(std::size_t(frame.GetNumPcmSamples()) * channels);
      EXPECT_EQ(frame.GetAudioFromBuffer(samples.data(), frame.GetNumPcmSamples(), channels, false,
                                         0, 0, 0),
                frame.GetNumPcmSamples());
      frames_.push_back(samples);
    };
  }
  // A block of the stream from `first`, in a buffer of the given type.
  AudioBufferPtr Block(AudioCodecType type, unsigned channels, SampleCounter first,
                       SampleCounter frames) {
    AudioBufferPtr block = AudioBuffer::Allocate(AudioFormat(type, 48000, channels, nullptr));
    std::vector<float> samples;
    // The source is interleaved float, all channels of one frame together, even when the block's
    // own type is planar.
    for (SampleCounter f = 0; f < frames; ++f)
      for (unsigned c = 0; c < channels; ++c) samples.push_back(StreamSample(first + f, c));
    EXPECT_EQ(block->CopyAudioFromMemoryToBuffer(samples.data(), 32, true, frames, channels, false),
              frames);
    return block;
  }
  // The frames expected from the stream: frame k holds stream samples
  // k x length onward.
  void ExpectStream(SampleCounter length, unsigned channels) {
    // With length 480, sample 5 of frame 3 must equal stream sample 3 x 480 + 5 = 1445. The loop
    // covers just the frames collected, so a test has to check their number itself.
    for (std::size_t k = 0; k < frames_.size(); ++k)
      for (SampleCounter f = 0; f < length; ++f)
        for (unsigned c = 0; c < channels; ++c)
          ASSERT_EQ(frames_[k][f * channels + c], StreamSample(SampleCounter(k) * length + f, c))
              << "frame " << k << " sample " << f;
  }

  // Members are built in this order and destroyed in reverse, so env_ is in place for the whole
  // life of library_.
  ScopedTestEnvironment env_;
  media_test::LibraryUser library_;
  std::vector<std::vector<float>> frames_;
  std::vector<SampleCounter> offsets_;
};

TEST_F(AudioPartitionerTest, BlocksOfAnyLengthBecomeWholeFramesInOrder) {
  for (const AudioCodecType frameType : {AudioCodecType::PCM32Float, AudioCodecType::PCM32FloatP}) {
    for (const bool arrays : {false, true}) {
      SCOPED_TRACE(std::string(frameType == AudioCodecType::PCM32Float ? "interleaved" : "planar") +
                   (arrays ? " frame, float arrays" : " frame, buffers"));
      // The fixture's lists outlive each round, while every round starts a new partitioner at
      // stream sample 0; old frames would spoil the counts and the comparison.
      frames_.clear();
      offsets_.clear();
      AudioPartitionerPcm partitioner(AudioFormat(frameType, 48000, 2, nullptr), 480);
      Collect(partitioner);
      SampleCounter pushed = 0;
      // pushed is both the total so far and the stream position of the next block. It moves on
      // after the push, which keeps the stream unbroken across calls.
      auto push = [&](SampleCounter frames) {
        if (arrays) {
          std::vector<float> left, right;
          for (SampleCounter f = 0; f < frames; ++f) {
            left.push_back(StreamSample(pushed + f, 0));
            right.push_back(StreamSample(pushed + f, 1));
          }
          const float* channels[] = {left.data(), right.data()};
          partitioner.Push(channels, frames);
        } else {
          partitioner.Push(*Block(AudioCodecType::PCM32Float, 2, pushed, frames));
        }
        pushed += frames;
      };
      push(256);
      EXPECT_EQ(frames_.size(), 0u);
      push(256);
      EXPECT_EQ(frames_.size(), 1u);  // 32 frames wait
      // Thirteen more pushes make 15 in all: 15 x 256 = 3840 = 8 x 480.
      for (int i = 2; i < 15; ++i) push(256);
      EXPECT_EQ(pushed, 3840);
      EXPECT_EQ(frames_.size(), 8u);  // and nothing waits
      // One push can complete several frames: 3840 + 1000 = 4840 = 10 x 480 + 40, so two come out
      // here.
      push(1000);
      EXPECT_EQ(frames_.size(), 10u);  // 40 frames wait
      push(440);
      EXPECT_EQ(frames_.size(), 11u);
      push(0);
      EXPECT_EQ(frames_.size(), 11u);
      ExpectStream(480, 2);
      EXPECT_EQ(offsets_, std::vector<SampleCounter>(11, 0));
    }
  }
}

// Five mono samples fill one frame of four and leave the fifth, -1.0, out of it, so one callback
// is expected. 0.5 becomes 0.5 x 32768 = 16384, while 1.0 would become 32768, which a short cannot
// hold, so 32767 is expected.
TEST_F(AudioPartitionerTest, BlocksAreConvertedIntoTheFramesFormat) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2, nullptr), 4);
  std::vector<std::vector<short>> frames;
  partitioner.OnFrameReady = [&](const AudioBuffer& frame, const SampleCounter&) {
    // The frame is interleaved 16-bit stereo, so its 4 sample frames are 4 x 2 = 8 shorts.
    const short* samples = reinterpret_cast<const short*>(frame.GetMemoryPtr());
    frames.emplace_back(samples, samples + 8);
  };
  AudioBufferPtr mono =
      AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 1, nullptr));
  const std::vector<float> samples{0.5f, -0.5f, 0.25f, 1.0f, -1.0f};
  ASSERT_EQ(mono->CopyAudioFromMemoryToBuffer(samples.data(), 32, true, 5, 1, false), 5);
  partitioner.Push(*mono);
  ASSERT_EQ(frames.size(), 1u);
  // The missing channel gets the zero level, as CopyAudio gives it.
  EXPECT_EQ(frames[0], (std::vector<short>{16384, 0, -16384, 0, 8192, 0, 32767, 0}));
}

// Covers a zero length, a negative length, a format without channels and a compressed format. All
// four share one counter, so a single stray callback from any of them fails the test.
TEST_F(AudioPartitionerTest, PartitionersThatCannotWorkDoNothing) {
  int calls = 0;
  const auto count = [&](const AudioBuffer&, const SampleCounter&) { ++calls; };
  AudioPartitionerPcm disabled(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr), 0);
  AudioPartitionerPcm negative(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr), -480);
  AudioPartitionerPcm invalid(AudioFormat(AudioCodecType::PCM32Float, 48000, 0, nullptr), 480);
  AudioPartitionerPcm compressed(AudioFormat(AudioCodecType::OPUS, 48000, 2, nullptr), 480);
  const std::vector<float> left(1000, 0.5f), right(1000, 0.5f);
  const float* channels[] = {left.data(), right.data()};
  AudioBufferPtr block = Block(AudioCodecType::PCM32Float, 2, 0, 1000);
  for (AudioPartitionerPcm* p : {&disabled, &negative, &invalid, &compressed}) {
    p->OnFrameReady = count;
    p->Push(*block);
    p->Push(channels, 1000);
    p->Push(nullptr, 1000);
  }
  EXPECT_EQ(calls, 0);

  // Set up again with a length: works, and the callback stays.
  disabled.Setup(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr), 500);
  // 1000 frames at the new length of 500 complete two frames in one push.
  disabled.Push(*block);
  EXPECT_EQ(calls, 2);
  // A frame without a callback is consumed all the same.
  disabled.OnFrameReady = nullptr;
  // This block's two frames must be used up uncounted. Had they stayed queued, the 500 frames
  // pushed next would bring more than one call.
  disabled.Push(*block);
  disabled.OnFrameReady = count;
  disabled.Push(*Block(AudioCodecType::PCM32Float, 2, 0, 500));
  EXPECT_EQ(calls, 3);
}

TEST_F(AudioPartitionerTest, AShortTransferEndsThePushAndDropsTheRest) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM32Float, 48000, 1, nullptr), 10);
  Collect(partitioner);
  // A transfer that moves fewer frames than asked ends the push; the rest
  // of the input is dropped.
  int transfers = 0;
  partitioner.Append(
      [&](const SampleCounter&, const SampleCounter&, const SampleCounter& frames) {
        ++transfers;
        return frames / 2;
      },
      100);
  EXPECT_EQ(transfers, 1);
  EXPECT_EQ(frames_.size(), 0u);
  // A transfer that claims more than it was asked for counts as asked.
  partitioner.Append([](const SampleCounter&, const SampleCounter&,
                        const SampleCounter&) { return SampleCounter{1000}; },
                     20);
  // The count is two whatever the short transfer above left waiting: a part frame of 0 to 9 plus
  // 20 makes 20 to 29, which is two frames of 10.
  EXPECT_EQ(frames_.size(), 2u);
}

TEST_F(AudioPartitionerTest, SteadyPushingAllocatesNothing) {
  // Declared first so that it is destroyed last, after the partitioner and the block.
  media_test::ScopedBlockAllocator blocks;
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2, nullptr), 480);
  SampleCounter handed = 0;
  partitioner.OnFrameReady = [&](const AudioBuffer&, const SampleCounter&) { ++handed; };
  AudioBufferPtr block = Block(AudioCodecType::PCM32FloatP, 2, 0, 256);
  const std::vector<float> left(256, 0.5f), right(256, -0.5f);
  const float* channels[] = {left.data(), right.data()};
  // One push before the counters are read leaves room for first-use allocations. Its 256 frames
  // are fewer than 480, so the first frame is completed, and handed out, inside the measured loop.
  partitioner.Push(*block);
  const std::uint64_t blocksBefore = blocks.blocks;
  test_support::AllocationCounter counter;
  for (int i = 0; i < 30; ++i) {
    partitioner.Push(*block);
    partitioner.Push(channels, 256);
  }
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(blocks.blocks, blocksBefore);
  // One push before the loop and 60 in it make 61 x 256 = 15616 frames, which is 32 whole frames
  // with 256 over; the integer division drops the rest.
  EXPECT_EQ(handed, (61 * 256) / 480);
}

TEST_F(AudioPartitionerTest, PushesFromTwoThreadsHandOutEveryFrameOnce) {
  AudioPartitionerPcm partitioner(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr), 480);
  // Atomic because the callback may run on either pushing thread.
  std::atomic<int> handed{0};
  partitioner.OnFrameReady = [&](const AudioBuffer& frame, const SampleCounter& offset) {
    EXPECT_EQ(frame.GetNumPcmSamples(), 480);
    EXPECT_EQ(offset, 0);
    ++handed;
  };
  // Both threads push this same block, so the result does not depend on how their pushes
  // interleave, and the test checks number, length and offset instead of content. Three blocks of
  // 160 make one frame.
  AudioBufferPtr block = Block(AudioCodecType::PCM32Float, 2, 0, 160);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) partitioner.Push(*block);
    });
  // Joining before the count is read makes it final, and keeps the partitioner and block alive
  // while the threads use them by reference.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(handed.load(), 2 * 300 * 160 / 480);
}

}  // namespace
