// The rate meters and the small containers of the stretch buffers: the
// sliding median, the weighted average and the growable float ring.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "dsp/analysis/averaged_io_rate_meter.h"
#include "dsp/analysis/io_rate_meter.h"
#include "dsp/filter/average_filter.h"
#include "dsp/filter/buffer_meter.h"
#include "dsp/filter/fifo_buffer.h"
#include "dsp/filter/median_filter.h"
#include "dsp_test_support.h"

namespace dsp::test {
namespace {

TEST(IoRateMeter, PeriodsAndWindow) {
  IoRateMeter m;
  m.Init(48000, 48000000, 4800);
  EXPECT_EQ(m.Capacity(), 10010u);
  EXPECT_EQ(m.GetRate(), 1.0);
  EXPECT_FALSE(m.OnIn(480));  // before the first pull: not counted
  EXPECT_FALSE(m.OnOut(0));   // nothing
  EXPECT_FALSE(m.OnOut(48));  // opens a period
  EXPECT_FALSE(m.OnOut(48));  // nothing pushed yet: the period grows
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(m.OnIn(49));
    m.OnOut(48);
  }
  EXPECT_EQ(m.Periods(), 2u);
  // The first period held 2 pulls of 48 with nothing pushed before its
  // second, then the pushes; every later one 100 x 48 pulled.
  EXPECT_GT(m.GetRate(), 1.0);
  for (int i = 0; i < 100000; ++i) {
    m.OnIn(49);
    m.OnOut(48);
  }
  EXPECT_NEAR(m.GetRate(), 49.0 / 48.0, 1e-4);
  m.Clear();
  EXPECT_EQ(m.GetRate(), 1.0);
  EXPECT_EQ(m.Capacity(), 10010u);
}

// A period closes at the first pull after both some frames were pushed and
// the minimum was pulled; the window keeps the fewest newest periods that
// reach its length.
TEST(IoRateMeter, ClosingAndPruning) {
  IoRateMeter m;
  m.Init(1000, 100, 10);
  EXPECT_FALSE(m.OnOut(5));  // open: 5 pulled
  m.OnIn(7);
  EXPECT_FALSE(m.OnOut(4));  // 9 pulled: below the minimum
  EXPECT_FALSE(m.OnOut(3));  // 12 pulled: the minimum is reached, closing waits for a pull
  EXPECT_TRUE(m.OnOut(2));   // closes {7, 12}; this pull opens the next period
  EXPECT_DOUBLE_EQ(m.GetRate(), 7.0 / 12.0);
  m.OnIn(20);
  EXPECT_FALSE(m.OnOut(8));  // 2 + 8 = 10 pulled
  EXPECT_TRUE(m.OnOut(10));  // closes {20, 10}
  EXPECT_DOUBLE_EQ(m.GetRate(), 27.0 / 22.0);
  for (int i = 0; i < 20; ++i) {
    m.OnIn(10);
    m.OnOut(10);
  }
  // Only periods of {10, 10} reach back 100 pulled frames now.
  EXPECT_DOUBLE_EQ(m.GetRate(), 1.0);
  EXPECT_LE(m.Periods(), 11u);

  IoRateMeter all;  // window 0: everything since Init
  all.Init(1000, 0, 10);
  EXPECT_EQ(all.Capacity(), 0u);
  all.OnOut(10);
  for (int i = 0; i < 100; ++i) {
    all.OnIn(i % 2 ? 30 : 10);
    all.OnOut(10);
  }
  EXPECT_DOUBLE_EQ(all.GetRate(), (50 * 30 + 50 * 10) / 1000.0);
}

// 1 ms packets of a sender 500 ppm slow arriving 0 to 4 ms late, in order,
// and 1 ms pulls; both meters are fed the same counts. After two minutes
// the averaged meter is within 1 ppm; counts taken at one moment each are
// off by the jitter of one packet at each end, some ppm to tens of ppm.
TEST(AveragedIoRateMeter, JitterAtTheEndsOfTheMeasurementAveragesOut) {
  constexpr double kRatio = 1 - 500e-6;
  constexpr std::uint32_t kFrames = 16;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> jitter(0.0, 4.0);
  AveragedIoRateMeter averaged(1000, 10);
  IoRateMeter counted;
  counted.Init(16000, 16000000, 1600);
  std::uint64_t in = 0, out = 0, packet = 0;
  double arrival = jitter(random);
  const auto worst = [&](double rate) { return std::fabs(rate / kRatio - 1) * 1e6; };
  double countedWorst = 0, averagedWorst = 0;
  for (std::uint64_t pull = 1; pull <= 300000; ++pull) {
    const double now = double(pull);  // in milliseconds
    while (arrival <= now) {
      in += kFrames;
      counted.OnIn(kFrames);
      arrival = std::max(arrival, double(++packet) / kRatio + jitter(random));
    }
    out += kFrames;
    counted.OnOut(kFrames);
    averaged.Sample(in, out);
    if (pull % 1000 != 0) continue;
    averaged.EndInterval();
    if (pull < 120000) continue;
    averagedWorst = std::max(averagedWorst, worst(averaged.GetRate()));
    countedWorst = std::max(countedWorst, worst(counted.GetRate()));
  }
  std::printf("from 120 s to 300 s: averaged %.2f ppm off at worst, counted %.2f ppm\n",
              averagedWorst, countedWorst);
  EXPECT_LT(averagedWorst, 1.0);
  EXPECT_GT(countedWorst, 3 * averagedWorst);
}

// Two clocks 500 ppm apart, 1 ms counts, one-second intervals. A puller
// that misses 19 ms and never pulls them (held up past its whole ring)
// steps the counts for good: the meter must read the same rate as without
// the step, and as without a puller that falls 40 ms behind for a while and
// makes it all up. Clocks that change for good are taken over within a few
// intervals.
TEST(AveragedIoRateMeter, AStepOfTheCountsIsNoDrift) {
  constexpr double kRatio = 1 + 500e-6;
  struct Run {
    const char* what;
    std::uint64_t missedFrom, missed;  // pulls that never happen
    std::uint64_t heldFrom, held;      // pulls that come late, all at once
  };
  const auto measure = [&](const Run& run, std::uint64_t pulls, double changedRatio) {
    AveragedIoRateMeter m(1000, 1);
    double in = 0;
    std::uint64_t out = 0, lateOut = 0;
    for (std::uint64_t ms = 1; ms <= pulls; ++ms) {
      const bool missed = ms >= run.missedFrom && ms < run.missedFrom + run.missed;
      const bool held = ms >= run.heldFrom && ms < run.heldFrom + run.held;
      if (!missed) (held ? lateOut : out) += 48;
      if (!held) out += std::exchange(lateOut, 0);
      in += 48 * (ms > pulls / 2 ? changedRatio : kRatio);
      m.Sample(std::uint64_t(in), out);
      if (ms % 1000 == 0) m.EndInterval();
    }
    return m.GetRate();
  };
  const double clean = measure({"nothing", 0, 0, 0, 0}, 60000, kRatio);
  EXPECT_NEAR(clean, kRatio, 1e-7);
  for (const Run& run : {Run{"19 ms missed ten seconds in", 10400, 19, 0, 0},
                         Run{"19 ms missed across two intervals", 10990, 19, 0, 0},
                         Run{"40 ms held and made up", 0, 0, 20980, 40}}) {
    SCOPED_TRACE(run.what);
    const double rate = measure(run, 60000, kRatio);
    // Taken in, the step read as 316 ppm; the little of it in the last
    // milliseconds of an interval stays under the bound and goes through.
    EXPECT_NEAR(rate, clean, 3e-6) << (rate / clean - 1) * 1e6 << " ppm off";
  }
  // Half way the pushing clock goes 1 % faster and stays so.
  const double changed = measure({"nothing", 0, 0, 0, 0}, 60000, kRatio * 1.01);
  EXPECT_GT(changed, kRatio * 1.004);
}

// A new chain after Interrupt measures nothing across the jump of the
// counts and keeps the rate; Clear forgets it; counts that go back start a
// chain of their own. The rate given is the mean of the last measurements.
TEST(AveragedIoRateMeter, ChainsKeepTheRateAndClearForgetsIt) {
  AveragedIoRateMeter m(1000, 2);
  EXPECT_FALSE(m.HasRate());
  EXPECT_EQ(m.GetRate(), 1.0);
  std::uint64_t in = 0, out = 0;
  const auto interval = [&](std::uint64_t pushed, std::uint64_t pulled) {
    for (int i = 0; i < 10; ++i) m.Sample(in += pushed, out += pulled);
    return m.EndInterval();
  };
  EXPECT_FALSE(interval(11, 10));  // the first mean only starts the chain
  EXPECT_TRUE(interval(11, 10));
  EXPECT_DOUBLE_EQ(m.GetRate(), 1.1);
  m.Interrupt();
  in += 5000;  // pushes the measurement must not see
  EXPECT_FALSE(interval(12, 10));
  EXPECT_DOUBLE_EQ(m.GetRate(), 1.1);
  EXPECT_TRUE(interval(12, 10));
  // The mean of 1.1 and of the weighted measurement after it.
  const double keep = std::exp(-1.0 / 1000);
  const double latest = (keep * 110 + 120) / (keep * 100 + 100);
  EXPECT_DOUBLE_EQ(m.GetRate(), (1.1 + latest) / 2);
  in = out = 0;  // counts that went back
  EXPECT_FALSE(interval(13, 10));
  EXPECT_DOUBLE_EQ(m.GetRate(), (1.1 + latest) / 2);
  m.Clear();
  EXPECT_FALSE(m.HasRate());
  EXPECT_EQ(m.GetRate(), 1.0);
}

TEST(MedianFilter, WindowAndMedian) {
  MedianFilter<double> m;
  EXPECT_EQ(m.GetMedianAsDouble(), 0.0);
  m.AddValue(5.0);  // no slots: nothing
  EXPECT_EQ(m.GetMedianAsDouble(), 0.0);
  m.Init(4, 1.0);
  m.AddValue(3.0);
  m.AddValue(3.0);
  EXPECT_EQ(m.GetMedianAsDouble(), 2.0);  // {1, 1, 3, 3}
  m.Init(10, 0.0);
  EXPECT_EQ(m.GetMedianAsDouble(), 0.0);
  for (int i = 1; i <= 10; ++i) m.AddValue(i * 10.0);
  EXPECT_EQ(m.GetMedianAsDouble(), 55.0);  // only the new values
  m.AddValue(std::nan(""));                // not taken
  EXPECT_EQ(m.GetMedianAsDouble(), 55.0);
  m.Fill(-2.0);
  EXPECT_EQ(m.GetMedianAsDouble(), -2.0);
  EXPECT_EQ(m.Count(), 10u);
}

// Against sorting the window, over many values with ties, for odd and even
// window sizes.
TEST(MedianFilter, AgreesWithASortedWindow) {
  SplitMix rng(12);
  for (unsigned n : {1u, 2u, 5u, 8u, 33u}) {
    MedianFilter<double> m;
    m.Init(n, 0.0);
    std::vector<double> window(n, 0.0);
    for (int i = 0; i < 3000; ++i) {
      const double x = double(rng.Below(50)) - 25.0;  // plenty of ties
      m.AddValue(x);
      window.erase(window.begin());
      window.push_back(x);
      std::vector<double> sorted = window;
      std::sort(sorted.begin(), sorted.end());
      const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
      ASSERT_EQ(m.GetMedianAsDouble(), median) << n << " at " << i;
    }
  }
}

TEST(AverageFilter, WeightedWindow) {
  AverageFilter<long long> a;
  a.AddValue(5, 1);  // no slots: nothing
  EXPECT_EQ(a.GetMeanAsDouble(), 0.0);
  a.Init(10000, 3);
  a.AddValue(1, 1);
  a.AddValue(2, 1);
  a.AddValue(3, 1);
  EXPECT_EQ(a.GetMeanAsDouble(), 2.0);
  a.AddValue(4, 1);  // the 1 goes: 2 + 3 + 4 still weighs 3
  EXPECT_EQ(a.Count(), 3u);
  EXPECT_EQ(a.GetMeanAsDouble(), 3.0);
  a.AddValue(10, 2);  // weight 5 - 1 = 4 >= 3 drops the 2, then 4 - 1 = 3 drops the 3
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(a.Sum(), 14);
  EXPECT_EQ(a.TotalWeight(), 3u);
  a.Clear();
  EXPECT_EQ(a.GetMeanAsDouble(), 0.0);
  AverageFilter<long long> small;  // a full ring drops its oldest too
  small.Init(2, 1000);
  for (long long v : {1, 2, 3}) small.AddValue(v, 1);
  EXPECT_EQ(small.GetMeanAsDouble(), 2.5);
  BufferMeter meter;
  meter.averageFilter.Init(4, 10);
  meter.medianFilter.Init(3, 1.0);
  EXPECT_EQ(meter.medianFilter.GetMedianAsDouble(), 1.0);
}

TEST(FifoBuffer, RingGrowsInOrder) {
  TFifoBuffer<float> f;
  const float none[1] = {0};
  EXPECT_FALSE(f.Write(none, 1));  // no memory yet
  EXPECT_TRUE(f.Write(none, 0));
  f.EnsureMemorySize(8);
  std::vector<float> in(12), out(12);
  std::iota(in.begin(), in.end(), 1.0f);
  ASSERT_TRUE(f.Write(in.data(), 5));
  ASSERT_TRUE(f.Read(out.data(), 5));  // read index at 5
  ASSERT_TRUE(f.Write(in.data(), 6));  // 1..6 from index 5, wrapping
  EXPECT_EQ(f.ReadIndex(), 5u);
  EXPECT_FALSE(f.Write(in.data(), 3));  // only 2 free
  ASSERT_TRUE(f.EnsureMemorySize(10));
  EXPECT_EQ(f.GetMemorySize(), 10u);
  EXPECT_EQ(f.GetFreeSpace(), 4u);
  f.EnsureMemorySize(4);  // never shrinks
  EXPECT_EQ(f.GetMemorySize(), 10u);
  ASSERT_TRUE(f.Write(in.data() + 6, 4));  // 7..10 behind 1..6
  EXPECT_FALSE(f.Write(in.data(), 1));
  std::vector<float> all(12);
  ASSERT_TRUE(f.Read(all.data(), 10));
  EXPECT_EQ(std::vector<float>(all.begin(), all.begin() + 10),
            (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_FALSE(f.Read(out.data(), 1));
  EXPECT_FALSE(f.Drop(1));
  // Memory never written grows in place, the pre-fill of silence with it.
  TFifoBuffer<float> g;
  ASSERT_TRUE(g.EnsureMemorySize(8));
  ASSERT_TRUE(g.WriteZeros(8));
  ASSERT_TRUE(g.Drop(2));
  ASSERT_TRUE(g.EnsureMemorySize(12));
  EXPECT_EQ(g.ReadIndex(), 2u);
  EXPECT_EQ(g.GetEarlierMemories(), 0u);
  ASSERT_TRUE(g.Write(in.data(), 6));  // 1..6, wrapping at 12
  EXPECT_FALSE(g.Read(out.data(), 13));
  ASSERT_TRUE(g.Read(all.data(), 12));
  EXPECT_EQ(all, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g.ReadIndex(), 2u);
  EXPECT_EQ(g.GetFill(), 0u);
  // A read that ends exactly at the end of the memory puts the index at 0.
  g.Clear();
  ASSERT_TRUE(g.Write(in.data(), 12));
  ASSERT_TRUE(g.Read(all.data(), 12));
  EXPECT_EQ(g.ReadIndex(), 0u);
}

// A grow moves no held sample, wrapping or not: they are read from the
// memory they were written to, and the new memory is untouched until
// written. Grows made while an earlier memory is still being read out
// queue behind it; whatever the grows, pushes and reads, the samples come
// out in order, and the memories read out are handed over once only.
TEST(FifoBuffer, GrowingMovesNoHeldSample) {
  TFifoBuffer<float> f;
  std::vector<float> in(64), out(64);
  std::iota(in.begin(), in.end(), 1.0f);
  ASSERT_TRUE(f.EnsureMemorySize(8));
  ASSERT_TRUE(f.Write(in.data(), 5));
  ASSERT_TRUE(f.Read(out.data(), 5));
  ASSERT_TRUE(f.Write(in.data(), 6));  // 1..6 from index 5, wrapping
  const float* earlier = f.Memory();
  ASSERT_TRUE(f.EnsureMemorySize(10));
  EXPECT_NE(f.Memory(), earlier);
  EXPECT_EQ(std::vector<float>(f.Memory(), f.Memory() + 10), std::vector<float>(10, 0.0f))
      << "the held samples were copied into the new memory";
  EXPECT_EQ(f.GetEarlierFill(), 6u);
  EXPECT_EQ(f.GetFill(), 6u);
  // Still being read: nothing is handed over, and no place is held for it
  // (a push pays nothing for a hand-over of nothing).
  EXPECT_TRUE(f.TakeDrained().Empty());
  ASSERT_TRUE(f.Write(in.data() + 6, 4));              // 7..10
  ASSERT_TRUE(f.Read(out.data(), 3));                  // 1..3
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{1, 2, 3}));
  // Grown again while 4..6 are still in the first memory: not wrapping,
  // but written, so it goes on in a third.
  ASSERT_TRUE(f.EnsureMemorySize(20));
  EXPECT_EQ(f.GetEarlierMemories(), 2u);
  EXPECT_EQ(f.GetEarlierFill(), 7u);
  ASSERT_TRUE(f.Write(in.data() + 10, 13));  // 11..23
  EXPECT_FALSE(f.Write(in.data(), 1));
  ASSERT_TRUE(f.Drop(2));  // 4, 5
  ASSERT_TRUE(f.Read(out.data(), 2));  // 6 from the first memory, 7 from the second
  EXPECT_EQ(out[0], 6.0f);
  EXPECT_EQ(out[1], 7.0f);
  TFifoBuffer<float>::Drained drained = f.TakeDrained();
  EXPECT_TRUE(drained.Data(0) == earlier) << "the first memory, read out, is handed over";
  EXPECT_TRUE(drained.Data(1) == nullptr);
  EXPECT_EQ(f.GetEarlierMemories(), 1u);
  EXPECT_TRUE(f.TakeDrained().Empty());  // once only
  ASSERT_TRUE(f.WriteZeros(4));
  ASSERT_TRUE(f.Read(out.data(), 20));
  std::vector<float> expected{8, 9, 10};
  for (float v = 11; v <= 23; ++v) expected.push_back(v);
  expected.insert(expected.end(), 4, 0.0f);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 20), expected);
  EXPECT_EQ(f.GetFill(), 0u);
  EXPECT_EQ(f.GetEarlierFill(), 0u);
  EXPECT_TRUE(f.TakeDrained().Data(0) != nullptr);
  EXPECT_EQ(f.GetEarlierMemories(), 0u);
}

// Pages of [data, data + bytes) in memory.
std::size_t ResidentPages(const void* data, std::size_t bytes) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(data), bytes, in.data()) != 0) return std::size_t(-1);
  return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// However many grows come while the first memory is still being read out,
// each takes the block it made room for, and every sample comes out once,
// in the order written, whatever the reads between the grows. A grow
// copies no sample until more memories than those kept apart hold samples
// (the new memory has no page resident once it is made); from then on each
// folds the memory written now into the new one, and copies only the
// samples that memory holds, not those of the earlier memories. Each grow
// here asks room for a quarter of what the ring holds: the fill grows
// faster than the memories, so every grow needs a new one.
TEST(FifoBuffer, EveryGrowTakesItsBlockHoweverManyComeBeforeTheOldMemoryIsRead) {
  struct Case {
    const char* name;
    unsigned readsBetween;  // samples read after each grow's block
    bool wrapFirst;         // the first memory's samples wrap round its end
  };
  const Case cases[] = {
      {"no reads", 0, false},
      {"reads between", 7, false},
      {"wrapping, reads", 7, true},
  };
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFifoBuffer<float> g;
    ASSERT_TRUE(g.EnsureMemorySize(4096));
    float next = 1;
    const auto write = [&](unsigned k) {
      std::vector<float> block(k);
      std::iota(block.begin(), block.end(), next);
      next += float(k);
      return g.Write(block.data(), k);
    };
    std::vector<float> out;
    const auto read = [&](unsigned k) {
      std::vector<float> got(k);
      ASSERT_TRUE(g.Read(got.data(), k));
      out.insert(out.end(), got.begin(), got.end());
    };
    if (c.wrapFirst) {
      ASSERT_TRUE(write(1000));
      read(1000);
    }
    ASSERT_TRUE(write(g.GetFreeSpace()));
    TFifoBuffer<float>::Drained drained;
    unsigned folds = 0;
    for (unsigned grow = 1; grow <= 24; ++grow) {
      SCOPED_TRACE(testing::Message() << "grow " << grow);
      const unsigned block = g.GetFill() / 4;
      const bool folding = g.GetEarlierMemories() == TFifoBuffer<float>::kMaxEarlier;
      // What the memory written now holds, the most a fold may copy.
      const std::size_t heldHere = g.GetFill() - g.GetEarlierFill();
      const float* before = g.Memory();
      ASSERT_TRUE(g.EnsureMemorySize(g.GetFill() + block));
      ASSERT_NE(g.Memory(), before) << "grown in place";
      const std::size_t resident =
          ResidentPages(g.Memory(), std::size_t(g.GetMemorySize()) * sizeof(float));
      if (folding) {
        ++folds;
        EXPECT_LE(resident, heldHere * sizeof(float) / page + 2)
            << "pages a fold made resident; the memory written before held " << heldHere
            << " samples, the ring " << g.GetFill();
      } else {
        EXPECT_EQ(resident, 0u) << "pages a grow made resident";
      }
      ASSERT_TRUE(write(block));
      if (c.readsBetween != 0) read(c.readsBetween);
      ASSERT_LE(g.GetEarlierMemories(), TFifoBuffer<float>::kMaxEarlier);
      drained = g.TakeDrained();
    }
    EXPECT_GT(folds, 0u) << "no grow came while every earlier memory still held samples";
    read(g.GetFill());
    ASSERT_EQ(out.size(), std::size_t(next - 1));
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], float(i + 1)) << "at " << i;
    EXPECT_EQ(g.GetEarlierFill(), 0u);
    drained = g.TakeDrained();
    EXPECT_EQ(g.GetEarlierMemories(), 0u) << "memories read out and not handed over";
  }
}

// The stretch buffers' rebuild at the longest delay: a ring pre-filled with
// silence never written, read a little, then pushed block after block
// beyond its capacity, each block a grow of its own. None is lost: the
// silence comes out first, then every block in order.
TEST(FifoBuffer, ARebuildsPushesAllFindRoomHoweverManyGrowsTheyTake) {
  constexpr unsigned kRing = 48000u * 17u * 9999u / 1000u;  // 9999 ms of 17 channels
  constexpr unsigned kBlock = 816;                          // 1 ms of them
  TFifoBuffer<float> f;
  ASSERT_TRUE(f.EnsureMemorySize(kRing));
  ASSERT_TRUE(f.WriteZeros(kRing));
  std::vector<float> block(kBlock), out(kBlock);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.Read(out.data(), kBlock));
  TFifoBuffer<float>::Drained drained;
  for (int push = 1; push <= 20; ++push) {
    drained = f.TakeDrained();
    std::fill(block.begin(), block.end(), float(push));
    if (f.GetFreeSpace() < kBlock) (void)f.EnsureMemorySize(f.GetFill() + kBlock);
    ASSERT_TRUE(f.Write(block.data(), kBlock)) << "push number " << push << " was lost";
  }
  const unsigned silence = kRing - 10 * kBlock;
  std::vector<float> all(f.GetFill());
  ASSERT_EQ(all.size(), std::size_t(silence) + 20 * kBlock);
  ASSERT_TRUE(f.Read(all.data(), unsigned(all.size())));
  EXPECT_EQ(std::count(all.begin(), all.begin() + silence, 0.0f), std::ptrdiff_t(silence));
  for (int push = 1; push <= 20; ++push) {
    const auto begin = all.begin() + silence + std::ptrdiff_t(push - 1) * kBlock;
    EXPECT_EQ(std::count(begin, begin + kBlock, float(push)), std::ptrdiff_t(kBlock))
        << "block of push " << push;
  }
}

// The stretch buffers' rebuild: a ring pre-filled to its capacity with
// silence never written, read a little before the first write, then
// written past its capacity. The grow that makes room touches no page of
// the new memory, and the writes after it only the pages they write.
TEST(FifoBuffer, GrowingAPreFilledRingMakesNothingResident) {
  constexpr unsigned kRing = 1u << 22;  // 16 MB of floats
  constexpr unsigned kBlock = 816;      // 1 ms of 17 channels at 48 kHz
  TFifoBuffer<float> f;
  ASSERT_TRUE(f.EnsureMemorySize(kRing));
  ASSERT_TRUE(f.WriteZeros(kRing));
  std::vector<float> block(kBlock, 0.5f), out(kBlock);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.Read(out.data(), kBlock));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.Write(block.data(), kBlock));
  ASSERT_EQ(f.GetFreeSpace(), 0u);
  ASSERT_TRUE(f.EnsureMemorySize(kRing + kBlock));
  EXPECT_EQ(ResidentPages(f.Memory(), std::size_t(kRing) * sizeof(float)), 0u)
      << "pages of the grown memory made resident by the grow";
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(f.Write(block.data(), kBlock));
    ASSERT_TRUE(f.Drop(kBlock));
  }
  EXPECT_LE(ResidentPages(f.Memory(), std::size_t(kRing) * sizeof(float)),
            10u * kBlock * sizeof(float) / std::size_t(sysconf(_SC_PAGESIZE)) + 2)
      << "pages of the grown memory resident after ten blocks written";
  // Silence first, then the blocks, in order.
  std::vector<float> all(f.GetFill());
  ASSERT_TRUE(f.Read(all.data(), unsigned(all.size())));
  const std::size_t silence = std::size_t(kRing) - 20u * kBlock;
  EXPECT_EQ(std::count(all.begin(), all.begin() + silence, 0.0f), std::ptrdiff_t(silence));
  EXPECT_EQ(std::count(all.begin() + silence, all.end(), 0.5f), std::ptrdiff_t(20u * kBlock));
}

// Zeros appended to memory never written are not written (it holds zeros
// already), nor read back; appended where samples were, they are written.
// Either way they read as silence, also when the run wraps from written
// memory into unwritten.
TEST(FifoBuffer, AppendedZerosReadAsSilenceWhereverTheyLand) {
  TFifoBuffer<float> f;
  ASSERT_TRUE(f.EnsureMemorySize(16));
  EXPECT_FALSE(f.WriteZeros(17));
  ASSERT_TRUE(f.WriteZeros(16));  // all of it, never written
  std::vector<float> out(16, 9.0f);
  ASSERT_TRUE(f.Read(out.data(), 16));
  EXPECT_EQ(out, std::vector<float>(16, 0.0f));
  const std::vector<float> loud(10, 7.0f);
  ASSERT_TRUE(f.Write(loud.data(), 10));  // positions 0..9
  ASSERT_TRUE(f.Read(out.data(), 10));
  ASSERT_TRUE(f.WriteZeros(12));  // 10..15 never written, 0..5 written
  ASSERT_TRUE(f.Write(loud.data(), 4));
  std::vector<float> all(16);
  ASSERT_TRUE(f.Read(all.data(), 16));
  std::vector<float> expected(12, 0.0f);
  expected.insert(expected.end(), 4, 7.0f);
  EXPECT_EQ(all, expected);
  // Grown without a wrap, the memory added reads as zeros too.
  ASSERT_TRUE(f.EnsureMemorySize(40000));
  f.Clear();
  ASSERT_TRUE(f.WriteZeros(40000));
  std::vector<float> big(40000, 9.0f);
  ASSERT_TRUE(f.Read(big.data(), 40000));
  EXPECT_EQ(big, std::vector<float>(40000, 0.0f));
}

}  // namespace
}  // namespace dsp::test
