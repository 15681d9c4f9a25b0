// A buffer made for the longest delay a server may set (9999 ms of 17
// channels at 48 kHz: a ring of 32.6 MB) costs nothing in proportion to that
// delay when it is made: neither the heap its making takes at its peak nor
// the pages it makes resident come near the ring's bytes. Pulls of silence
// it was never given touch nothing either; audio written into it becomes
// resident as it is written, and no more. Each kind
// the receiver can be given; the receiver makes one at every "setup" that
// changes the stream, on the thread that answers the servers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/heap_meter.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

constexpr unsigned kLargeRate = 48000;
constexpr unsigned kLargeChannels = 17;
constexpr std::uint32_t kLargeDelayMs = 9999;
constexpr long long kLargeRingBytes =
    static_cast<long long>(kLargeRate) * kLargeDelayMs / 1000 * kLargeChannels * sizeof(float);
// The same kind made for a short delay is the measure of what a making
// costs apart from its delay (its resamplers, metrics, work blocks).
constexpr std::uint32_t kShortDelayMs = 20;
// What the longest delay may add to that: a sixteenth of its ring. The
// unmended buffers added five rings.
constexpr long long kDelayAllowance = kLargeRingBytes / 16;
// Resident bytes a written byte may cost: its page, and where the thread
// sanitizer watches it, four bytes of shadow.
#if defined(__SANITIZE_THREAD__)
constexpr long long kResidentPerWrittenByte = 6;
#else
constexpr long long kResidentPerWrittenByte = 2;
#endif
// Audio pushed after the making: half a second in 1 ms blocks.
constexpr unsigned kLargeBlockFrames = kLargeRate / 1000;
constexpr int kLargeBlocks = 500;
// Pulls alone: four seconds of them.
constexpr int kLargePulls = 4000;
constexpr long long kLargeWrittenBytes =
    static_cast<long long>(kLargeBlocks) * kLargeBlockFrames * kLargeChannels * sizeof(float);

struct LargeKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
};

const LargeKind kLargeKinds[] = {
    {"Soxr on push", Network::StretchBufferType::Soxr, false},
    {"Soxr on pull", Network::StretchBufferType::Soxr, true},
    {"Bypass", Network::StretchBufferType::Bypass, true},
    {"Channels", Network::StretchBufferType::Channels, false},
};

// Bytes of this process's pages in memory.
long long ProcessResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = -1;
  statm >> size >> resident;
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

std::shared_ptr<Media::ISyncStretchBuffer> MakeOfDelay(metrics::Registry& registry,
                                                       const LargeKind& kind, std::uint32_t ms) {
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.rate = kLargeRate;
  wanted.channels = kLargeChannels;
  wanted.targetMs = ms;
  wanted.sizeMs = ms;
  wanted.measureIoRate = true;
  auto context = Context(wanted);
  context.rtpFrameLengthMs = 1;
  if (kind.type == Network::StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

// What making a buffer took: heap bytes at the peak of the making (0 where
// the build cannot measure them) and resident bytes added while it lives.
struct MakingCost {
  long long heapPeak = 0;
  long long resident = 0;
};

MakingCost Make(metrics::Registry& registry, const LargeKind& kind, std::uint32_t ms,
                std::shared_ptr<Media::ISyncStretchBuffer>& made) {
  made.reset();
  const long long before = ProcessResidentBytes();
  test_support::AllocationMeter heap;
  heap.Start();
  made = MakeOfDelay(registry, kind, ms);
  heap.Stop();
  return {static_cast<long long>(heap.PeakGrowth()), ProcessResidentBytes() - before};
}

// Pushes and pulls `blocks` blocks of 1 ms, a pull before each push.
void Exercise(Media::ISyncStretchBuffer& buffer, int blocks) {
  std::vector<float> planar(std::size_t(kLargeBlockFrames) * kLargeChannels, 0.25f);
  std::vector<float> out(planar.size());
  for (int i = 0; i < blocks; ++i) {
    (void)buffer.PullData(out.data(), kLargeBlockFrames);
    (void)buffer.PushData(planar.data(), kLargeBlockFrames);
  }
}

// Resident bytes that `blocks` pulls of 1 ms add.
long long PullsCost(Media::ISyncStretchBuffer& buffer, int blocks) {
  const long long before = ProcessResidentBytes();
  std::vector<float> out(std::size_t(kLargeBlockFrames) * kLargeChannels);
  for (int i = 0; i < blocks; ++i) (void)buffer.PullData(out.data(), kLargeBlockFrames);
  return ProcessResidentBytes() - before;
}

// Resident bytes that `blocks` pairs of 1 ms pulls and pushes add.
long long ExerciseCost(Media::ISyncStretchBuffer& buffer, int blocks) {
  const long long before = ProcessResidentBytes();
  Exercise(buffer, blocks);
  return ProcessResidentBytes() - before;
}

TEST(LargestDelay, MakingABufferTouchesNoMemoryInProportionToItsDelay) {
  ASSERT_GT(ProcessResidentBytes(), 0);
  for (const LargeKind& kind : kLargeKinds) {
    SCOPED_TRACE(kind.name);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    std::shared_ptr<Media::ISyncStretchBuffer> buffer;
    // What a first making and a first push and pull set up (the sanitizer's
    // stacks among them). Then what the pulls and pushes below cost apart
    // from the delay (the metrics' statistics among them): those of a
    // buffer made for the short delay.
    (void)Make(registry, kind, kShortDelayMs, buffer);
    ASSERT_TRUE(buffer);
    Exercise(*buffer, 50);
    const long long shortPulls = PullsCost(*buffer, kLargePulls);
    const long long shortExercise = ExerciseCost(*buffer, kLargeBlocks);
    const MakingCost small = Make(registry, kind, kShortDelayMs, buffer);
    const MakingCost large = Make(registry, kind, kLargeDelayMs, buffer);
    ASSERT_TRUE(buffer);
    EXPECT_LT(large.heapPeak - small.heapPeak, kDelayAllowance)
        << "heap bytes at the peak of the making: " << large.heapPeak << " for " << kLargeDelayMs
        << " ms, " << small.heapPeak << " for " << kShortDelayMs << " ms; the ring is "
        << kLargeRingBytes;
    EXPECT_LT(large.resident - small.resident, kDelayAllowance)
        << "resident bytes added by the making: " << large.resident << " for " << kLargeDelayMs
        << " ms, " << small.resident << " for " << kShortDelayMs << " ms; the ring is "
        << kLargeRingBytes;

    // Pulls alone: the Bypass buffer plays its pre-fill of silence, which
    // was never written and must not become resident by being read.
    const long long largePulls = PullsCost(*buffer, kLargePulls);
    EXPECT_LT(largePulls - shortPulls, kDelayAllowance)
        << "resident bytes added by " << kLargePulls << " pulls of 1 ms: " << largePulls << " for "
        << kLargeDelayMs << " ms, " << shortPulls << " for " << kShortDelayMs << " ms";

    const long long largeExercise = ExerciseCost(*buffer, kLargeBlocks);
    // The pushes reached the ring (the pulls deliver silence while it warms
    // towards its target of 9999 ms), and only their pages became resident.
    EXPECT_GT(buffer->GetNumElems(), media::SampleCounter(kLargeBlockFrames) * (kLargeBlocks - 3));
    EXPECT_LT(largeExercise - shortExercise,
              kResidentPerWrittenByte * kLargeWrittenBytes + kDelayAllowance)
        << "resident bytes added by " << kLargeWrittenBytes << " bytes of audio: " << largeExercise
        << " for " << kLargeDelayMs << " ms, " << shortExercise << " for " << kShortDelayMs
        << " ms";
  }
}

}  // namespace
}  // namespace stretch_test
