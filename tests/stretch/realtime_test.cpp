// The stretch buffers on the audio paths allocate nothing: pushes and pulls
// of every form, the once-per-second control step and the metrics reports
// included. The resampling buffer sizes its arrays when it is made, so that
// not even the first push or pull allocates.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/allocation_counter.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

struct RealtimeKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
};

std::shared_ptr<Media::ISyncStretchBuffer> MakeRealtime(metrics::Registry& registry,
                                                        const RealtimeKind& kind,
                                                        unsigned channels) {
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.channels = channels;
  wanted.measureIoRate = true;
  const auto context = Context(wanted);
  if (kind.type == Network::StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

const RealtimeKind kRealtimeKinds[] = {
    {"Soxr on pull", Network::StretchBufferType::Soxr, true},
    {"Soxr on push", Network::StretchBufferType::Soxr, false},
    {"Bypass", Network::StretchBufferType::Bypass, true},
    {"Channels", Network::StretchBufferType::Channels, true},
};

TEST(StretchBufferRealtime, PushesAndPullsOfEveryFormAllocateNothing) {
  constexpr unsigned kChannels = 17;
  for (const RealtimeKind& kind : kRealtimeKinds) {
    SCOPED_TRACE(kind.name);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    auto buffer = MakeRealtime(registry, kind, kChannels);
    ASSERT_TRUE(buffer);
    std::vector<float> planar(kBlock * kChannels, 0.25f), out(planar.size());
    auto floatBlock = Block(media::AudioCodecType::PCM32Float, kChannels, kBlock, 0.25f);
    auto planarBlock = Block(media::AudioCodecType::PCM32FloatP, kChannels, kBlock, 0.25f);
    auto shortBlock = Block(media::AudioCodecType::PCM16Fixed, kChannels, kBlock);
    const Media::StretchBufferProducer producer =
        [](float* dst, const media::SampleCounter& frames, const media::SampleCounter&,
           dsp::AudioChannelPlacement, std::optional<unsigned> channel) {
          std::fill_n(dst, std::size_t(frames) * (channel ? 1 : kChannels), 0.25f);
        };
    const auto cycle = [&](int i) {
      switch (i % 4) {
        case 0:
          (void)buffer->PushData(planar.data(), kBlock);
          break;
        case 1:
          (void)buffer->PushData(producer, kBlock);
          break;
        case 2:
          (void)buffer->PushData(*floatBlock);
          break;
        default:
          (void)buffer->PushData(*shortBlock);
      }
      switch (i % 3) {
        case 0:
          (void)buffer->PullData(out.data(), kBlock);
          break;
        case 1:
          (void)buffer->PullData(*planarBlock);
          break;
        default:
          (void)buffer->PullData(*shortBlock);
      }
    };
    for (int i = 0; i < 100; ++i) cycle(i);  // warm up: every form once
    const test_support::AllocationCounter allocations;
    for (int i = 0; i < 3000; ++i) cycle(i);  // three control steps
    EXPECT_EQ(allocations.Count(), 0u);
  }
}

TEST(StretchBufferRealtime, TheResamplingBufferAllocatesNothingFromItsFirstPushOn) {
  for (const bool onPull : {true, false}) {
    SCOPED_TRACE(onPull ? "on pull" : "on push");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    auto buffer = MakeRealtime(registry, {"", Network::StretchBufferType::Soxr, onPull}, 2);
    std::vector<float> block(kBlock * 2, 0.25f), out(block.size());
    const test_support::AllocationCounter allocations;
    for (int i = 0; i < 20; ++i) {
      (void)buffer->PullData(out.data(), kBlock);
      (void)buffer->PushData(block.data(), kBlock);
    }
    EXPECT_EQ(allocations.Count(), 0u);
  }
}

// The pull-side resampler takes whatever was queued since the last pull,
// up to the capacity: a queue far longer than the work block the buffer
// was made for is resampled whole, and the pull still allocates nothing
// (the pushers grew its output as they queued).
TEST(StretchBufferRealtime, APullResamplesALongQueueWholeWithoutAllocating) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  ContextShape wanted;
  wanted.onPull = true;
  wanted.channels = 2;
  wanted.targetMs = 100;
  wanted.sizeMs = 1000;
  auto buffer = Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry,
                                                                            Context(wanted));
  ASSERT_TRUE(buffer);
  std::vector<float> block(kBlock * 2, 0.25f), out(block.size());
  (void)buffer->PullData(out.data(), kBlock);  // both sides started
  constexpr unsigned kQueued = 300;            // 300 ms, 15 work blocks
  for (unsigned i = 0; i < kQueued; ++i) ASSERT_TRUE(buffer->PushData(block.data(), kBlock));
  const test_support::AllocationCounter allocations;
  (void)buffer->PullData(out.data(), kBlock);
  EXPECT_EQ(allocations.Count(), 0u);
  // All of it reached the FIFO, less what the resampler holds back.
  EXPECT_GT(buffer->GetNumElems(), media::SampleCounter(kBlock) * (kQueued - 4));
}

}  // namespace
}  // namespace stretch_test
