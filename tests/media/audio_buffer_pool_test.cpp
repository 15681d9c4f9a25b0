// Audio buffer factories, the pointer and its pool, and usage counting.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "base/process/usage_counter.h"
#include "buffer_test_support.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/library_init_term.h"
#include "support/allocation_counter.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::SampleCounter;
using media_test::Format;

using Counter = cmn::UsageCounter<AudioBuffer>;

// Members are built in this order and destroyed in reverse, so `library_` is there before the
// formats and outlasts them. Both PCM formats take 4 bytes a frame, two 16-bit channels or one
// 32-bit channel, while Opus has no fixed frame size and so is measured in bytes only.
class AudioBufferPoolTest : public ::testing::Test {
 protected:
  media_test::LibraryUser library_;
  const media_test::FormatPtr stereo16_ = Format(AudioCodecType::PCM16Fixed, 2);
  const media_test::FormatPtr monoFloat_ = Format(AudioCodecType::PCM32Float, 1);
  const media_test::FormatPtr opus_ = Format(AudioCodecType::OPUS, 2);
};

TEST_F(AudioBufferPoolTest, AllocatedBuffersAreSetUpAndSized) {
  // Without a format the result is a real object that reports itself invalid, unlike the refused
  // requests below, which return a null pointer.
  const AudioBufferPtr empty = AudioBuffer::Allocate();
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->IsValidAudioBuffer());
  EXPECT_EQ(empty->GetBufferPtr(), nullptr);

  const AudioBufferPtr frames = AudioBuffer::Allocate(stereo16_, SampleCounter{480});
  ASSERT_TRUE(frames);
  EXPECT_TRUE(frames->IsValidAudioBuffer());
  // 480 frames of 4 bytes each make 1920.
  EXPECT_EQ(frames->GetDataSize(), 1920u);
  EXPECT_EQ(frames->GetNumPcmSamples(), 480);
  EXPECT_EQ(frames->GetAudioFormatPtr(), stereo16_);

  // The argument type picks the overload: a SampleCounter counts frames, a plain int counts bytes.
  // Frames cannot be turned into a byte size for Opus, so this is refused, while 1001 bytes of
  // Opus are accepted further down.
  EXPECT_FALSE(AudioBuffer::Allocate(opus_, SampleCounter{480}));
  EXPECT_FALSE(AudioBuffer::Allocate(stereo16_, SampleCounter{-1}));
  EXPECT_FALSE(AudioBuffer::Allocate(stereo16_, SampleCounter{1} << 30));  // 4 GiB
  EXPECT_FALSE(AudioBuffer::Allocate(stereo16_, 1001));  // bytes: not whole frames
  // A whole number of frames, but negative.
  EXPECT_FALSE(AudioBuffer::Allocate(stereo16_, -4));
  EXPECT_EQ(AudioBuffer::Allocate(stereo16_, 1000)->GetDataSize(), 1000u);
  EXPECT_EQ(AudioBuffer::Allocate(opus_, 1001)->GetDataSize(), 1001u);
  EXPECT_FALSE(AudioBuffer::Allocate(media_test::FormatPtr()));
  EXPECT_FALSE(AudioBuffer::Allocate(Format(AudioCodecType::PCM16Fixed, 0)));

  // The forms taking a format by reference keep a private copy.
  const AudioBufferPtr copied = AudioBuffer::Allocate(*stereo16_, SampleCounter{2});
  ASSERT_TRUE(copied);
  EXPECT_NE(copied->GetAudioFormatPtr(), stereo16_);
  EXPECT_TRUE(*copied->GetAudioFormatPtr() == *stereo16_);
  EXPECT_EQ(AudioBuffer::Allocate(*stereo16_, 8)->GetNumPcmSamples(), 2);
  EXPECT_TRUE(AudioBuffer::Allocate(*opus_));
}

TEST_F(AudioBufferPoolTest, ABufferFromAnotherSharesItsSamples) {
  const AudioBufferPtr first = AudioBuffer::Allocate(stereo16_, SampleCounter{4});
  first->SetAudioPositionCounter(77);
  const AudioBufferPtr second = AudioBuffer::Allocate(*first);
  // The second buffer is an object of its own over the same memory. The position is taken over
  // when it is made, and a sample written through the first afterwards is seen through the second.
  EXPECT_EQ(second->GetMemoryPtr(), first->GetMemoryPtr());
  EXPECT_EQ(second->GetAudioPositionCounter(), 77);
  reinterpret_cast<short*>(first->GetMemoryPtr())[3] = 1234;
  EXPECT_EQ(reinterpret_cast<const short*>(second->GetMemoryPtr())[3], 1234);
}

// A view moved to other memory keeps its format and starts its position
// again; a buffer whose memory it owns or shares is never moved.
TEST_F(AudioBufferPoolTest, OnlyABufferAloneOverAttachedMemoryMovesToOtherMemory) {
  std::vector<short> first(64), second(64);
  const AudioBufferPtr view =
      AudioBuffer::AllocateAndAttachMemory(stereo16_, first.data(), 64 * 2, 0);
  ASSERT_TRUE(view);
  view->SetAudioPositionCounter(77);
  // The sizes are in bytes. A data size of 0 stands for the whole room, so 64 bytes at 4 a frame
  // show up as 16 frames.
  ASSERT_TRUE(view->ReattachMemory(second.data(), 32 * 2, 0));
  EXPECT_EQ(view->GetMemoryPtr(), reinterpret_cast<unsigned char*>(second.data()));
  EXPECT_EQ(view->GetNumPcmSamples(), 16);
  EXPECT_EQ(view->GetAudioPositionCounter(), 0);
  EXPECT_EQ(view->GetAudioCodecType(), AudioCodecType::PCM16Fixed);

  // Refused, the buffer unchanged: memory of no whole frames, none, a zero
  // size, data beyond the room.
  for (const auto& [memory, room, data] : std::vector<std::tuple<void*, unsigned, unsigned>>{
           {first.data(), 6, 0}, {nullptr, 64, 0}, {first.data(), 0, 0}, {first.data(), 8, 12}}) {
    // 6 bytes are one and a half frames, and 12 bytes of data exceed a room of 8. The address
    // check proves that a refusal leaves the old memory attached.
    EXPECT_FALSE(view->ReattachMemory(memory, room, data)) << room << " " << data;
    EXPECT_EQ(view->GetMemoryPtr(), reinterpret_cast<unsigned char*>(second.data()));
  }
  const AudioBufferPtr owner = AudioBuffer::Allocate(stereo16_, SampleCounter{4});
  EXPECT_FALSE(owner->ReattachMemory(first.data(), 64, 0)) << "its own memory";
  // `sharing` has to stay alive through the next check, since it is the second holder that makes
  // `view` refuse.
  const AudioBufferPtr sharing = AudioBuffer::Allocate(*view);
  EXPECT_FALSE(view->ReattachMemory(first.data(), 64, 0)) << "memory shared with another buffer";
  EXPECT_EQ(sharing->GetMemoryPtr(), reinterpret_cast<unsigned char*>(second.data()));
}

TEST_F(AudioBufferPoolTest, AttachedMemoryIsUsedWithinItsBoundsOnly) {
  std::vector<float> memory(256, 0.5f);
  // The arguments after the memory are bits per sample, whether samples are floating point, the
  // room in frames and the data in frames. Data of 0 again means the full room: 256 frames of 4
  // bytes are 1024.
  const AudioBufferPtr buffer =
      AudioBuffer::AllocateAndAttachMemory(monoFloat_, memory.data(), 32, true, 256, 0);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->GetMemoryPtr(), reinterpret_cast<unsigned char*>(memory.data()));
  EXPECT_EQ(buffer->GetDataSize(), 1024u);
  EXPECT_EQ(buffer->GetNumPcmSamples(), 256);
  // Attached memory cannot grow, so one frame past the room is refused, while shrinking to 100
  // works and keeps the caller's memory.
  EXPECT_FALSE(buffer->SetPcmSampleSize(257, false));
  EXPECT_TRUE(buffer->SetPcmSampleSize(100, false));
  EXPECT_TRUE(buffer->GetBufferPtr()->IsMemoryAttached());

  using Frames = std::pair<SampleCounter, SampleCounter>;
  for (const auto& [room, data] : std::vector<Frames>{
           {0, 0}, {256, 300}, {-1, 0}, {256, -1}, {-256, -10}, {SampleCounter{1} << 30, 0}}) {
    // Each pair breaks one or more limits: no room, data beyond the room, a negative count, or a
    // size of 2^30 * 4 = 2^32 bytes, which 32 bits cannot hold.
    EXPECT_FALSE(
        AudioBuffer::AllocateAndAttachMemory(monoFloat_, memory.data(), 32, true, room, data))
        << room << " " << data;
  }
  // The sample description has to match the format, so 16 bits or a non-float type is refused for
  // 32-bit float.
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, memory.data(), 16, false, 256, 0));
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, memory.data(), 32, false, 256, 0));
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(opus_, memory.data(), 32, true, 256, 0));
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, nullptr, 32, true, 256, 0));
  EXPECT_TRUE(AudioBuffer::AllocateAndAttachMemory(*monoFloat_, memory.data(), 32, true, 256, 8));

  // A typed pointer with byte counts would name the frames form too.
  void* const bytes = memory.data();
  EXPECT_EQ(AudioBuffer::AllocateAndAttachMemory(monoFloat_, bytes, 1024u, 0u)->GetDataSize(),
            1024u);
  EXPECT_EQ(AudioBuffer::AllocateAndAttachMemory(monoFloat_, bytes, 1024u, 8u)->GetDataSize(), 8u);
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, bytes, 1024u, 2048u));
  // 1022 is not a multiple of the 4-byte frame. Opus has no such rule and takes 1001 bytes of room
  // with 7 of data.
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, bytes, 1022u, 0u));
  EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(monoFloat_, bytes, 0u, 0u));
  EXPECT_TRUE(AudioBuffer::AllocateAndAttachMemory(*opus_, bytes, 1001u, 7u));
  // Attaching, even repeatedly, left the caller's samples as they were.
  EXPECT_EQ(memory[0], 0.5f);
}

TEST_F(AudioBufferPoolTest, ABufferFromThePoolStartsClean) {
  unsigned char* memory = nullptr;
  {
    const AudioBufferPtr used = AudioBuffer::Allocate(stereo16_, SampleCounter{480});
    used->SetAudioPositionCounter(5);
    // Kept only to compare addresses later; it is not dereferenced once its buffer is gone.
    memory = used->GetMemoryPtr();
  }
  {
    // Built in the node the last buffer left (the only one), yet new.
    const AudioBufferPtr plain = AudioBuffer::Allocate();
    EXPECT_FALSE(plain->IsValidAudioBuffer());
    EXPECT_EQ(plain->GetAudioPosition(), media::AudioPosition());
    EXPECT_EQ(plain->GetAudioFormatPtr(), nullptr);
    EXPECT_EQ(plain->GetBufferPtr(), nullptr);
  }
  // The memory the last buffer left comes back empty with a set-up one.
  const AudioBufferPtr again = AudioBuffer::Allocate(monoFloat_);
  // The block is reused across formats: it last held 16-bit stereo and now serves 32-bit mono,
  // with its data size back at 0.
  EXPECT_EQ(again->GetMemoryPtr(), memory);
  EXPECT_EQ(again->GetDataSize(), 0u);

  // Memory that another holder keeps is not handed on.
  std::shared_ptr<media::AlignedMemoryBuffer> kept;
  {
    const AudioBufferPtr holder = AudioBuffer::Allocate(stereo16_, SampleCounter{4});
    kept = holder->GetBufferPtr();
    reinterpret_cast<short*>(kept->GetMemoryPtr())[0] = 42;
  }
  // Each buffer dies at the end of its statement, so the loop goes through the pool 40 times, and
  // on no pass may the block that `kept` still holds turn up.
  for (int i = 0; i < 40; ++i) EXPECT_NE(AudioBuffer::Allocate(stereo16_)->GetBufferPtr(), kept);
  EXPECT_EQ(kept->GetDataSize(), 16u);
  EXPECT_EQ(reinterpret_cast<const short*>(kept->GetMemoryPtr())[0], 42);
}

// Two measures are needed: `blocks` counts requests for sample memory, and AllocationCounter
// counts heap allocations. Both are read after a warm-up cycle, so only later cycles are judged.
TEST_F(AudioBufferPoolTest, SteadyStateTakesNoHeapAllocation) {
  media_test::ScopedBlockAllocator blocks;
  std::vector<float> caller(480);
  // Two buffers are alive at once in a cycle, one owning its samples and one attached, so the
  // warm-up leaves the pool stocked for both. An ASSERT here leaves only the lambda, not the test.
  auto cycle = [&] {
    const AudioBufferPtr buffer = AudioBuffer::Allocate(monoFloat_, SampleCounter{480});
    ASSERT_TRUE(buffer);
    buffer->ApplyGain(0.5, 0, 0);
    const AudioBufferPtr copy = buffer;
    const AudioBufferPtr attached =
        AudioBuffer::AllocateAndAttachMemory(monoFloat_, caller.data(), 32, true, 480, 0);
    ASSERT_TRUE(attached);
  };
  cycle();  // fills the pool
  const std::uint64_t requests = blocks.requests;
  const test_support::AllocationCounter counter;
  for (int i = 0; i < 1000; ++i) cycle();
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(blocks.requests, requests);
}

TEST_F(AudioBufferPoolTest, BuffersMadeElsewhereAreDeletedByTheirPointer) {
  const auto live = Counter::LiveCount();
  {
    // Made with plain new instead of a factory, yet the pointer must still dispose of it, which
    // the live count at the end confirms.
    AudioBufferPtr owned(new AudioBuffer);
    ASSERT_TRUE(owned->SetupAudioBuffer(stereo16_, SampleCounter{4}));
    const AudioBufferPtr copy = owned;
    owned.reset();
    EXPECT_TRUE(copy->IsValidAudioBuffer());
  }
  EXPECT_EQ(Counter::LiveCount(), live);
  const AudioBufferPtr none(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.use_count(), 0);
}

// The process environment (not a test one) counts live objects.
TEST(AudioBufferUsageCountTest, TheCountReturnsWhenTheLastPointerDies) {
  ASSERT_NE(cmn::EnvironmentUsageCounterManager(), nullptr);
  // Holds the library for the whole test, so it does not shut down between the buffers made here.
  const media::impl::LibraryInitTerm library;
  const auto format = Format(AudioCodecType::PCM16Fixed, 2);
  { const AudioBufferPtr first = AudioBuffer::Allocate(format); }  // registers the name
  // Taken once the registering buffer has died, so `start` does not include it.
  const auto start = Counter::LiveCount();
  {
    AudioBufferPtr buffer = AudioBuffer::Allocate(format, SampleCounter{4});
    EXPECT_EQ(Counter::LiveCount(), start + 1);
    {
      const AudioBufferPtr copy = buffer;
      AudioBufferPtr moved = std::move(buffer);
      // Copying or moving a pointer creates no buffer, so the count stays at one above the start.
      // Sharing samples does create a second object, which adds one.
      EXPECT_EQ(Counter::LiveCount(), start + 1);
      const AudioBufferPtr shared = AudioBuffer::Allocate(*copy);
      EXPECT_EQ(Counter::LiveCount(), start + 2);
    }
    // `buffer` is still in scope but was moved from, so the inner pointers were the last holders
    // and both objects are gone.
    EXPECT_EQ(Counter::LiveCount(), start);
  }
  EXPECT_EQ(Counter::LiveCount(), start);
  EXPECT_NE(Counter::Index(), 0u);
}

TEST(AudioBufferLibraryTest, APointerKeepsTheLibraryAndItsPool) {
  // Holds only if nothing else in the process is using the library at this point, so a pointer or
  // library object kept alive by another test would break it.
  ASSERT_FALSE(media::impl::LibraryInitTerm::IsLibraryInitialised());
  {
    const AudioBufferPtr buffer = AudioBuffer::Allocate();
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(media::impl::LibraryInitTerm::IsLibraryInitialised());
    EXPECT_NE(media::_AudioBufferPool, nullptr);
  }
  EXPECT_FALSE(media::impl::LibraryInitTerm::IsLibraryInitialised());
  EXPECT_EQ(media::_AudioBufferPool, nullptr);
}

TEST(AudioBufferThreadsTest, BuffersMadeOnOneThreadDieOnAnother) {
  // Declared before `handed`, so it is destroyed after it and the pool is still there for buffers
  // left in the queue.
  const media::impl::LibraryInitTerm library;
  const auto format = Format(AudioCodecType::PCM32Float, 2);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::mutex mutex;
  std::vector<AudioBufferPtr> handed;
  std::atomic<long> checked{0};
  auto work = [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      // Frame counts run from 32 to 95, for example i = 100 with id = 3 gives 32 + 103 % 64 = 71.
      // The changing sizes make a reused buffer with a stale size show up.
      AudioBufferPtr mine = AudioBuffer::Allocate(format, SampleCounter{32 + (i + id) % 64});
      ASSERT_TRUE(mine);
      const auto frames = mine->GetNumPcmSamples();
      std::memset(mine->GetMemoryPtr(), id, mine->GetDataSize());
      // Stores the frame count in the position, so the receiving thread can check the size against
      // a second record of it.
      mine->SetAudioPositionCounter(frames);
      AudioBufferPtr theirs;
      {
        // The lock covers only the queue. Filling and checking run outside it, and passing a
        // buffer through the queue under the lock makes the writer's bytes visible to the reader.
        std::lock_guard<std::mutex> lock(mutex);
        handed.push_back(std::move(mine));
        // The ninth entry pushes out the oldest, which then dies at the end of this iteration on
        // whichever thread took it.
        if (handed.size() > 8) {
          theirs = std::move(handed.front());
          handed.erase(handed.begin());
        }
      }
      if (theirs) {
        // The buffer is whole: its samples and its size as written.
        const unsigned char* bytes = theirs->GetMemoryPtr();
        const unsigned char first = bytes[0];
        for (unsigned b = 1; b < theirs->GetDataSize(); ++b) ASSERT_EQ(bytes[b], first);
        ASSERT_EQ(theirs->GetNumPcmSamples(), theirs->GetAudioPositionCounter());
        ++checked;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (std::thread& thread : threads) thread.join();
  // Drops the buffers still queued, on the main thread, before the pool's idle nodes are counted.
  handed.clear();
  // Of 4 * 2000 = 8000 buffers all but the 8 left in the queue are checked, so the bound of 4000
  // mainly catches threads that stopped early on a failed ASSERT.
  EXPECT_GT(checked.load(), kThreads * kRounds / 2);
  // However many buffers were returned, the pool may keep no more idle nodes than its limit.
  EXPECT_LE(media::_AudioBufferPool->IdleNodes(), media::impl::PoolBase::kIdleNodes);
}

}  // namespace
