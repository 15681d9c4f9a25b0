// A ring must sometimes grow past its capacity: a Bypass buffer keeps its
// target fill when a push does not fit, and a soxr buffer stores what its
// resampler made after an overflow. When that happens while what the ring
// holds wraps round its end, the grow must not copy it: the lock it holds
// is the one the DMA thread waits for, and for the longest delay a server
// may set (9999 ms of 17 channels at 48 kHz: a ring of 32.6 MB) a copy held
// every channel still for a third of a second and made the whole ring
// resident at once. Two orders of pushes and pulls bring such a grow, each
// tried on every kind:
// - the rebuild: the pulling side takes a few blocks before the first
//   push, then the pushes bring more than was pulled (the Bypass buffer's
//   pre-fill of silence, never written, wraps);
// - a burst once audio has passed all round the ring (every kind's ring is
//   then resident and wraps).
// Each push and pull is measured by the pages it makes resident (the
// calling thread's page faults) and the process's resident bytes: events
// that do not depend on how loaded the machine is. And once the ring grew,
// a delay's time of audio leaves it resident once, not twice: the memory
// the grow left behind is released as the new one fills.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test::grow_in_flow {
namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 17;
constexpr std::uint32_t kDelayMs = 9999;
constexpr unsigned kBlockFrames = kRate / 1000;  // 1 ms
constexpr long long kRingBytes =
    static_cast<long long>(kRate) * kDelayMs / 1000 * kChannels * sizeof(float);
// What one push or pull may make resident: far more than its block and
// the arrays a burst grows (tens of pages), far less than the ring (8000).
constexpr long kMaxPagesPerCall = 512;
// What a whole stretch of pushes and pulls of a few blocks may add to the
// process's resident bytes, and what a delay's time of them may: they add
// a few megabytes of their own (statistics, the sanitizer's shadow and
// records; the thread sanitizer's are four times the address sanitizer's),
// a ring made or kept twice adds a whole ring.
#if defined(__SANITIZE_THREAD__)
constexpr long long kResidentAllowance = kRingBytes / 8;
constexpr long long kFlowAllowance = kRingBytes;
#else
constexpr long long kResidentAllowance = kRingBytes / 16;
constexpr long long kFlowAllowance = kRingBytes / 4;
#endif

struct FlowKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
};

const FlowKind kFlowKinds[] = {
    {"Bypass", Network::StretchBufferType::Bypass, true},
    {"Soxr on push", Network::StretchBufferType::Soxr, false},
    {"Soxr on pull", Network::StretchBufferType::Soxr, true},
    {"Channels on push", Network::StretchBufferType::Channels, false},
    {"Channels on pull", Network::StretchBufferType::Channels, true},
};

long long ProcessResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = -1;
  statm >> size >> resident;
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// A buffer of the longest delay whose target is its capacity.
std::shared_ptr<Media::ISyncStretchBuffer> MakeLargest(metrics::Registry& registry,
                                                       const FlowKind& kind) {
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.rate = kRate;
  wanted.channels = kChannels;
  wanted.targetMs = kDelayMs;
  wanted.sizeMs = kDelayMs;
  auto context = Context(wanted);
  context.rtpFrameLengthMs = 1;
  if (kind.type == Network::StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

// A buffer of the longest delay of `kind`, in a log and a registry of its
// own; null when it could not be made.
struct Largest {
  explicit Largest(const FlowKind& kind) : buffer(MakeLargest(registry, kind)) {}
  ScopedTestEnvironment env;
  metrics::Registry registry;
  std::shared_ptr<Media::ISyncStretchBuffer> buffer;
};

// Pushes and pulls of 1 ms blocks, each one's pages counted.
class Flow {
 public:
  explicit Flow(Media::ISyncStretchBuffer& buffer)
      : buffer_(buffer), in_(std::size_t(kBlockFrames) * kChannels, 0.25f), out_(in_.size()) {}

  void Pull(int blocks) {
    for (int i = 0; i < blocks; ++i)
      Count("pull", [&] { (void)buffer_.PullData(out_.data(), kBlockFrames); });
  }
  void Push(int blocks) {
    for (int i = 0; i < blocks; ++i)
      Count("push", [&] { (void)buffer_.PushData(in_.data(), kBlockFrames); });
  }
  // A push and a pull, `pairs` times.
  void Pass(int pairs) {
    for (int i = 0; i < pairs; ++i) {
      Push(1);
      Pull(1);
    }
  }
  // Forgets what was counted so far.
  void Restart() {
    worst_ = 0;
    worstCall_.clear();
    calls_ = 0;
  }
  long WorstPages() const { return worst_; }
  std::string Worst() const { return worstCall_; }

 private:
  void Count(const char* what, const std::function<void()>& call) {
    const long before = ThreadPageFaults();
    call();
    const long pages = ThreadPageFaults() - before;
    ++calls_;
    if (pages > worst_) {
      worst_ = pages;
      std::ostringstream text;
      text << what << " number " << calls_ << ": " << pages << " pages";
      worstCall_ = text.str();
    }
  }

  Media::ISyncStretchBuffer& buffer_;
  std::vector<float> in_;
  std::vector<float> out_;
  long worst_ = 0;
  std::string worstCall_;
  int calls_ = 0;
};

// Runs `body` on a buffer of the longest delay of each kind once it has
// played all round its ring: ten pulls, then a push and a pull per
// millisecond for longer than the delay (the soxr kinds warm up to their
// target and serve, the Bypass buffer plays its pre-fill). Audio has then
// been written all round every ring, and what each holds wraps.
void ForEachKindPlayedAllRound(
    const std::function<void(Media::ISyncStretchBuffer& buffer, Flow& flow)>& body) {
  for (const FlowKind& kind : kFlowKinds) {
    SCOPED_TRACE(kind.name);
    const Largest largest(kind);
    ASSERT_TRUE(largest.buffer);
    Flow flow(*largest.buffer);
    flow.Pull(10);
    flow.Pass(int(kDelayMs) + 100);
    body(*largest.buffer, flow);
  }
}

// What a stretch of calls cost: the worst call's pages and the process's
// resident bytes added.
struct Cost {
  long worstPages = 0;
  std::string worstCall;
  long long resident = 0;
};

Cost Measure(Flow& flow, const std::function<void()>& calls) {
  flow.Restart();
  const long long before = ProcessResidentBytes();
  calls();
  return {flow.WorstPages(), flow.Worst(), ProcessResidentBytes() - before};
}

void ExpectNothingInProportionToTheDelay(const Cost& cost, const char* stretch) {
  EXPECT_LT(cost.worstPages, kMaxPagesPerCall)
      << stretch << ": the worst call, " << cost.worstCall << ", made that many pages resident; "
      << "the ring is " << kRingBytes / sysconf(_SC_PAGESIZE) << " pages";
  EXPECT_LT(cost.resident, kResidentAllowance)
      << stretch << ": resident bytes added: " << cost.resident << "; the ring is " << kRingBytes;
}

TEST(GrowInFlow, PullsBeforeTheFirstPushThenMorePushesCostNothingInProportionToTheDelay) {
  ASSERT_GT(ProcessResidentBytes(), 0);
  for (const FlowKind& kind : kFlowKinds) {
    SCOPED_TRACE(kind.name);
    const Largest largest(kind);
    const std::shared_ptr<Media::ISyncStretchBuffer>& buffer = largest.buffer;
    ASSERT_TRUE(buffer);
    Flow flow(*buffer);
    const Cost cost = Measure(flow, [&] {
      flow.Pull(10);
      flow.Push(20);
    });
    ExpectNothingInProportionToTheDelay(cost, "ten pulls, then twenty pushes");
    // The Bypass buffer grew as it always did: it holds its target and one
    // block more, the pre-fill's silence first, then the twenty blocks.
    if (kind.type != Network::StretchBufferType::Bypass) continue;
    const media::SampleCounter target = media::SampleCounter(kRate) * kDelayMs / 1000;
    EXPECT_EQ(buffer->GetNumElems(), target + kBlockFrames);
    std::vector<float> out(std::size_t(kBlockFrames) * kChannels);
    media::SampleCounter silent = 0;
    while (buffer->PullData(out.data(), kBlockFrames) && out[0] == 0.0f) silent += kBlockFrames;
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(silent + 20 * media::SampleCounter(kBlockFrames), target + kBlockFrames)
        << "frames of silence before the audio: " << silent;
  }
}

TEST(GrowInFlow, ABurstOnceAudioPassedAllRoundTheRingCostsNothingInProportionToTheDelay) {
  ASSERT_GT(ProcessResidentBytes(), 0);
  ForEachKindPlayedAllRound([](Media::ISyncStretchBuffer& buffer, Flow& flow) {
    ASSERT_GT(buffer.GetNumElems(), media::SampleCounter(kRate) * (kDelayMs - 20) / 1000);
    const Cost cost = Measure(flow, [&] {
      flow.Push(30);
      flow.Pull(2);
    });
    ExpectNothingInProportionToTheDelay(cost, "thirty pushes, then two pulls");
    // Audio goes on for longer than the delay: the memory a grow left is
    // played out and released as the new one fills, so the ring stays
    // resident once, not twice.
    const Cost after = Measure(flow, [&] { flow.Pass(int(kDelayMs) + 100); });
    EXPECT_LT(after.resident, kFlowAllowance)
        << "resident bytes added by a delay's time of audio after the burst: " << after.resident
        << "; the ring is " << kRingBytes;
  });
}

// Five backlogs of the network within one delay, each about two and a half
// times the last, with audio flowing between them (four seconds of it
// before the fifth): the ring grows while the memory it first read from
// still holds what it held, as often as the backlogs make it. However many
// grows that takes, no push or pull makes more pages resident than its own
// block's few copies (an interleaved copy, the resampler's output array,
// made for twice the block, the ring's, and the sanitizer's shadow of
// them) and what the other tests allow a call: a grow that copies the
// ring's audio (a fold of everything written since an earlier grow) made
// seconds of it resident at once, under the lock the DMA thread pulls
// through.
TEST(GrowInFlow, BacklogsEachLargerThanTheLastCostNoCallMoreThanItsOwnBlock) {
  ASSERT_GT(ProcessResidentBytes(), 0);
  const long page = sysconf(_SC_PAGESIZE);
#if defined(__SANITIZE_THREAD__)
  constexpr long kCopies = 25;  // the thread sanitizer's shadow is four times its memory
#else
  constexpr long kCopies = 5;
#endif
  const struct {
    unsigned ms;
    int flowAfterMs;
  } backlogs[] = {{12, 200}, {30, 200}, {75, 200}, {190, 4000}, {475, 1000}};
  ForEachKindPlayedAllRound([&](Media::ISyncStretchBuffer& buffer, Flow& flow) {
    std::string worst;
    long worstExcess = 0;
    for (const auto& [ms, flowAfterMs] : backlogs) {
      const media::SampleCounter frames = media::SampleCounter(kRate) * ms / 1000;
      const std::vector<float> backlog(std::size_t(frames) * kChannels, 0.5f);
      const auto note = [&](const char* what, long pages, media::SampleCounter blockFrames) {
        const long blockPages =
            long(std::size_t(blockFrames) * kChannels * sizeof(float)) / page + 1;
        const long excess = pages - kCopies * blockPages;
        if (excess <= worstExcess) return;
        worstExcess = excess;
        std::ostringstream text;
        text << what << " of the " << ms << " ms backlog: " << pages << " pages, its block "
             << blockPages;
        worst = text.str();
      };
      long before = ThreadPageFaults();
      (void)buffer.PushData(backlog.data(), frames);
      note("the push", ThreadPageFaults() - before, frames);
      // The pulls that take it in (the on-pull kinds grow here).
      for (int i = 0; i < 2; ++i) {
        before = ThreadPageFaults();
        flow.Pull(1);
        note("a pull after the push", ThreadPageFaults() - before, frames);
      }
      flow.Restart();
      flow.Pass(flowAfterMs);
      note("the passes after it, the worst", flow.WorstPages(), kBlockFrames);
    }
    EXPECT_LT(worstExcess, kMaxPagesPerCall)
        << "the worst call, " << worst << ", made that many pages resident beyond " << kCopies
        << " copies of its block; the ring is " << kRingBytes / page << " pages";
  });
}

// A run of equal samples: what a stretch of audio held, in order.
struct Level {
  float value;
  std::size_t frames;
  bool operator==(const Level&) const = default;
  friend void PrintTo(const Level& level, std::ostream* out) {
    *out << level.value << " x " << level.frames;
  }
};

std::string RunsText(const std::vector<Level>& runs) {
  std::ostringstream text;
  for (const Level& run : runs) text << run.value << " x " << run.frames << "; ";
  return text.str();
}

void Append(std::vector<Level>& runs, float value, std::size_t frames) {
  if (frames == 0) return;
  if (!runs.empty() && runs.back().value == value)
    runs.back().frames += frames;
  else
    runs.push_back({value, frames});
}

// The last `frames` frames of `runs`.
std::vector<Level> Newest(const std::vector<Level>& runs, std::size_t frames) {
  std::vector<Level> newest;
  for (auto run = runs.rbegin(); run != runs.rend() && frames != 0; ++run) {
    const std::size_t taken = std::min(frames, run->frames);
    newest.insert(newest.begin(), {run->value, taken});
    frames -= taken;
  }
  return newest;
}

// A resampling buffer whose fill stands at its capacity takes each backlog
// of the network in one pull and overflows: it keeps the newest audio of
// its target and drops the oldest, as it always did, however many times
// the ring grows before the audio it held first has been played. Each
// backlog (20 ms to 2.5 s, then two more) brings a grow of its own while
// the first ring is still being read out; from the fifth on, a ring that
// refused the grow lost the newest backlog and kept the old audio instead.
TEST(GrowInFlow, EveryOverflowOfAResamplingBufferDropsTheOldestAudioHoweverManyGrowsItTakes) {
  constexpr unsigned kSmallRate = 16000;
  constexpr unsigned kSizeMs = 9999;
  // The highest target such a buffer takes.
  constexpr unsigned kTargetMs = kSizeMs - 5;
  constexpr std::size_t kTarget = std::size_t(kSmallRate) * kTargetMs / 1000;
  constexpr unsigned kPull = kSmallRate / 1000;
  ScopedTestEnvironment env;
  metrics::Registry registry;
  ContextShape wanted;
  wanted.type = Network::StretchBufferType::Soxr;
  wanted.onPull = true;
  wanted.rate = kSmallRate;
  wanted.targetMs = kTargetMs;
  wanted.sizeMs = kSizeMs;
  // Without a resampler engine every frame passes as it came.
  wanted.resampler = dsp::AudioResamplerType::None;
  const std::shared_ptr<Media::ISyncStretchBuffer> buffer =
      Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, Context(wanted));
  ASSERT_TRUE(buffer);
  std::vector<Level> stream;  // every frame pushed and not yet played
  std::vector<float> out(kPull);
  const auto push = [&](float value, std::size_t frames) {
    const std::vector<float> block(frames, value);
    ASSERT_TRUE(buffer->PushData(block.data(), media::SampleCounter(frames)));
    Append(stream, value, frames);
  };
  // What the next pull plays: the oldest frames held.
  const auto expectPlayed = [&] {
    ASSERT_FALSE(stream.empty());
    std::vector<Level> pulled;
    for (const float sample : out) Append(pulled, sample, 1);
    ASSERT_EQ(pulled, (std::vector<Level>{{stream.front().value, kPull}}))
        << "pulled: " << RunsText(pulled);
    stream.front().frames -= kPull;
  };
  // A pull starts it; the next one takes in its target's audio, and from
  // the one after it serves.
  ASSERT_TRUE(buffer->PullData(out.data(), kPull));
  push(1.0f, kTarget);
  ASSERT_TRUE(buffer->PullData(out.data(), kPull));
  ASSERT_EQ(out, std::vector<float>(kPull, 0.0f));
  ASSERT_TRUE(buffer->PullData(out.data(), kPull));
  expectPlayed();
  const unsigned backlogsMs[] = {20, 60, 150, 400, 1000, 2500, 700, 1800};
  float value = 2.0f;
  for (const unsigned ms : backlogsMs) {
    SCOPED_TRACE(testing::Message()
                 << "backlog of " << ms << " ms, the " << value - 1.0f << ". grow");
    push(value, std::size_t(kSmallRate) * ms / 1000);
    value += 1.0f;
    // The pull that takes it overflows, and the buffer warms up again on
    // what it kept: on the newest of its target's audio.
    for (int i = 0; i < 2; ++i) {
      (void)buffer->PullData(out.data(), kPull);
      ASSERT_EQ(out, std::vector<float>(kPull, 0.0f));
    }
  }
  // Once a push and a pull meet again it serves, from the newest target's
  // audio on, in order.
  stream = Newest(stream, kTarget);
  push(value, kPull);
  ASSERT_TRUE(buffer->PullData(out.data(), kPull));
  expectPlayed();
  std::vector<Level> played;
  std::vector<float> rest(kTarget);
  ASSERT_TRUE(buffer->PullData(rest.data(), media::SampleCounter(rest.size())));
  for (const float sample : rest) Append(played, sample, 1);
  EXPECT_EQ(played, stream) << "played:   " << RunsText(played)
                            << "\nexpected: " << RunsText(stream);
}

}  // namespace
}  // namespace stretch_test::grow_in_flow
