// The realtime contract of the dsp routines: the audio thread calls them, so
// none may allocate. Every family runs at every call form and every pair of
// sample types, on shapes that reach the tiled walks and the vector lanes,
// under a counter of the thread's heap allocations.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mix_calls.h"
#include "support/allocation_counter.h"

namespace dsp::test {
namespace {

constexpr unsigned kFrames = 300;  // more than one tile of the layout walks
constexpr unsigned kChannels[] = {2, 9};
constexpr unsigned kMaxChannels = 12;  // the most a case below uses
constexpr std::size_t kBytes = std::size_t(kFrames) * kMaxChannels * 8 + 64;
constexpr unsigned kMask = 0x15;  // channels 0, 2 and 4

struct FamilyBuffers {
  std::vector<unsigned char> dst = std::vector<unsigned char>(kBytes);
  std::vector<unsigned char> src = std::vector<unsigned char>(kBytes);
  std::vector<std::vector<unsigned char>> planes = std::vector<std::vector<unsigned char>>(
      kMaxChannels, std::vector<unsigned char>(kFrames * 8));
  std::vector<void*> planePtrs;
  std::vector<const void*> constPlanePtrs;
  FamilyBuffers() {
    for (auto& p : planes) {
      planePtrs.push_back(p.data());
      constPlanePtrs.push_back(p.data());
    }
  }
};

// Runs every copy family once for the pair; the results are not checked here
// (other tests do that), only that they were served.
void CopyFamilies(FamilyBuffers& b, Form form, const TypeInfo& d, const TypeInfo& s, unsigned ch) {
  const auto P = AudioChannelPlacement::Planar, I = AudioChannelPlacement::Interleaved;
  void* dst = b.dst.data();
  const void* src = b.src.data();
  EXPECT_TRUE(CallCopyConvertSamples(form, d, dst, s, src, kFrames, ch));
  EXPECT_TRUE(CallWholeLayout(true, form, d, dst, s, src, kFrames, ch));
  EXPECT_TRUE(CallWholeLayout(false, form, d, dst, s, src, kFrames, ch));
  EXPECT_NE(CallInterleavedToPlanarWithOffset(form, d, dst, 5, kFrames, s, src, kFrames - 5, ch),
            0u);
  EXPECT_NE(CallPlanarToInterleavedWithOffset(form, d, dst, kFrames - 5, s, src, 5, kFrames, ch),
            0u);
  EXPECT_NE(CallPlanarWithOffset(form, d, dst, 3, kFrames, s, src, 7, kFrames, ch, kFrames - 7),
            0u);
  for (auto dp : {P, I})
    for (auto sp : {P, I}) {
      const Window dw{dp == P ? 2u : 0u, kFrames, ch, dp};
      const Window sw{sp == P ? 4u : 0u, kFrames, kMaxChannels + 1 - ch, sp};
      EXPECT_NE(CallChannelCountCopy(form, d, dst, dw, s, src, sw, kFrames - 4), 0u);
      EXPECT_NE(CallCopyConvertAudio(form, d, dst, dw, s, src, sw, kFrames - 4), 0u);
    }
  for (MaskedFamily family : kAllMaskedFamilies)
    EXPECT_TRUE(CallMaskedCopy(family, form, d, dst, s, src, kFrames, ch + 3, kMask));
}

void MixFamilies(FamilyBuffers& b, Form form, const TypeInfo& d, const TypeInfo& s, unsigned ch) {
  void* dst = b.dst.data();
  const void* src = b.src.data();
  EXPECT_TRUE(CallAdd(false, form, d, dst, s, src, kFrames, ch, 0, 0.5, 0.25));
  EXPECT_TRUE(CallAdd(true, form, d, dst, s, src, kFrames, ch + 3, kMask, 0.5, 0.25));
  CallXFade(form, d, dst, s, src, kFrames, ch, 0.0, 1.0 / kFrames);
  EXPECT_TRUE(CallMean(form, d, dst, s, src, kFrames, ch));
  // The adapters of the source-typed forms build their pointer arrays on the
  // heap; the other forms reach the same kernels.
  if (form == Form::DstTyped || form == Form::Untyped) {
    EXPECT_TRUE(CallSum(form, d, dst, s, b.constPlanePtrs.data(), kFrames, ch));
  }
}

// Gather and scatter through the untyped form, which reaches every typed
// kernel: the typed adapters of the tests build their pointer arrays on the
// heap.
void ChannelFamilies(FamilyBuffers& b, const TypeInfo& d, const TypeInfo& s, unsigned ch) {
  for (ChannelFamily family : {ChannelFamily::Interleave, ChannelFamily::Planar,
                               ChannelFamily::InterleaveMasked, ChannelFamily::PlanarMasked}) {
    const unsigned channels =
        family == ChannelFamily::Interleave || family == ChannelFamily::Planar ? ch : ch + 3;
    EXPECT_TRUE(CallGather(family, Form::Untyped, d, b.dst.data(), 1, s, b.constPlanePtrs.data(), 2,
                           kFrames - 2, channels, kMask));
    EXPECT_TRUE(CallScatter(family, Form::Untyped, d, b.planePtrs.data(), 2, s, b.src.data(), 1,
                            kFrames - 2, channels, kMask));
  }
}

TEST(Realtime, NoDspFamilyAllocates) {
  FamilyBuffers b;
  const std::vector<std::string> gains = {"gain", "gainmask", "lin", "linmask", "log", "logmask"};
  for (unsigned ch : kChannels) {
    for (const TypeInfo& d : AllTypes()) {
      for (const TypeInfo& s : AllTypes()) {
        SCOPED_TRACE(std::string(d.name) + " <- " + s.name + ", " + std::to_string(ch) +
                     " channels");
        for (Form form : kAllForms) {
          test_support::AllocationCounter counter;
          CopyFamilies(b, form, d, s, ch);
          if (d.isFloat) MixFamilies(b, form, d, s, ch);
          EXPECT_EQ(counter.Count(), 0u) << FormName(form);
        }
        test_support::AllocationCounter counter;
        ChannelFamilies(b, d, s, ch);
        EXPECT_EQ(counter.Count(), 0u) << "gather and scatter";
      }
      test_support::AllocationCounter counter;
      for (bool typed : {true, false}) {
        for (bool planar : {true, false}) {
          EXPECT_TRUE(CallZeroMasked(planar, typed, d, b.dst.data(), kFrames, ch + 3, kMask));
          CallZeroWindow(planar, typed, d, b.dst.data(), 3, kFrames - 6, kFrames, ch);
        }
        for (const std::string& family : gains)
          EXPECT_TRUE(CallGain(family, typed, d, b.dst.data(), kFrames, ch + 3, kMask, 0.5, 0.9));
      }
      EXPECT_EQ(counter.Count(), 0u) << d.name << ": zero fills and gains";
    }
  }
}

// The counter itself: it sees what the thread allocates, and nothing that
// other threads do.
TEST(Realtime, TheCounterSeesTheThreadsOwnAllocations) {
  test_support::AllocationCounter counter;
  // Both allocations escape, so an optimising build cannot leave them out.
  void* one = ::operator new(sizeof(int));
  std::vector<int> some(100);
  asm volatile("" : : "r"(one), "r"(some.data()) : "memory");
  ::operator delete(one);
  EXPECT_EQ(counter.Count(), 2u);

  std::atomic<bool> go{false}, done{false};
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    std::vector<int> elsewhere(100);
    done = true;
  });
  test_support::AllocationCounter quiet;
  go = true;
  while (!done) std::this_thread::yield();
  EXPECT_EQ(quiet.Count(), 0u);
  other.join();
}

}  // namespace
}  // namespace dsp::test
