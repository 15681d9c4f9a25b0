/*
 * These tests move a fake clock by hand and check when the detectors and ErrorState answer, count
 * and write. An ErrInfo goes through SetState, which counts failures, marks repeats within a
 * minute silent and puts the state change into the text. The finished text reaches the log
 * captured by ScopedTestEnvironment, so most tests let the record die before they read the log.
 * The counting half of SetState is also tried alone, with the records made afterwards from the
 * stored changes.
 */
#include "base/stats/error_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/core/err_info.h"
#include "support/allocation_counter.h"
#include "support/fake_wall_clock.h"
#include "support/test_environment.h"

namespace {

using std::chrono::seconds;

// The slot in which a detector is built counts as already answered, so +10 s gives false. Slots
// passed over are not made up for: with 1 minute, the jump from +119 s to +240 s gives a single
// true.
TEST(MinuteDetector, AnswersOncePerSlot) {
  struct Step {
    std::int64_t offset;  // seconds after the hour
    bool expected;
  };
  struct Case {
    unsigned minutes;
    std::vector<Step> steps;
  };
  Case const cases[] = {
      {1, {{10, false}, {50, false}, {60, true}, {119, false}, {240, true}}},
      {0, {{10, false}, {70, true}}},  // 0 counts as 1
      {5, {{4 * 60 + 59, false}, {5 * 60, true}, {9 * 60 + 59, false}, {10 * 60, true}}},
      {60, {{30, false}, {59 * 60 + 59, false}, {60 * 60, true}}},
  };
  for (auto const& c : cases) {
    FakeWallClock clock;
    MinuteDetector detector(c.minutes, clock.Source());
    EXPECT_EQ(detector.GetMinuteNum(), c.minutes == 0 ? 1u : c.minutes);
    for (auto const& step : c.steps) {
      clock.SetSeconds(FakeWallClock::kHourStart + step.offset);
      EXPECT_EQ(detector.CheckMinue(), step.expected)
          << c.minutes << " min, at +" << step.offset << " s";
    }
  }

  // Built at +10 s, the detector moves to +70 s after the advance, which is the next one-minute
  // slot. SetMinuteNum(0) must be raised to 1 just as the constructor does it.
  FakeWallClock clock(FakeWallClock::kHourStart + 10);
  MinuteDetector detector(1, clock.Source());
  detector.ResetMinue();
  EXPECT_FALSE(detector.CheckMinue()) << "ResetMinue recorded the slot";
  detector.SetMinuteNum(0);
  EXPECT_EQ(detector.GetMinuteNum(), 1u);
  clock.Advance(seconds(60));
  EXPECT_TRUE(detector.CheckMinue());
}

// Fails the way a component does: a fresh record per attempt, kept until
// its end of life so that the test can look at it first.
struct Attempt {
  // These three values come back in the written record as "Method=Send File=sender.cpp:7".
  explicit Attempt(bool fail) : err("Send", "sender.cpp", 7) {
    if (fail) err.StrError("send failed");
  }
  ErrInfo err;
};

TEST(ErrorState, NotesPacedByTheMinute) {
  ScopedTestEnvironment env;
  FakeWallClock clock(FakeWallClock::kHourStart + 5);
  ErrorState state(L"Udp 10.0.0.1", clock.Source());

  {
    Attempt ok(false);
    state.SetState(ok.err);
  }
  EXPECT_TRUE(state.IsOk());
  EXPECT_TRUE(env.Log().Texts().empty()) << "success on a fresh state writes nothing";

  // All three failures fall in one minute. The first is written, the other two are silenced but
  // still counted, which is why the next minute's record says 4 and not 2.
  for (int i = 0; i < 3; ++i) {
    Attempt failed(true);
    // SetState hands back the very record it was given, so a caller can pass it on or return it in
    // one expression.
    EXPECT_EQ(&state.SetState(failed.err), &failed.err);
    EXPECT_EQ(failed.err.IsSilent(), i > 0);
  }
  EXPECT_FALSE(state.IsOk());
  EXPECT_EQ(env.Log().Texts(),
            std::vector<std::wstring>{
                L"Error: send failed\r\nErrState: Ok->Error, Info='Udp 10.0.0.1', ErrCount = 1 "
                L"Method=Send File=sender.cpp:7 "});
  env.Log().Clear();

  clock.Advance(seconds(60));
  {
    Attempt failed(true);
    state.SetState(failed.err);
  }
  {
    // The fifth failure shares its minute with the fourth and stays silent. It shows up only in
    // the count of 5 that the recovery line reports.
    Attempt failed(true);
    state.SetState(failed.err);
  }
  auto texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u) << "one failure per new minute is written";
  EXPECT_NE(texts[0].find(L"\r\nErrState: Error->Error, Info='Udp 10.0.0.1', ErrCount = 4 "),
            std::wstring::npos)
      << testing::PrintToString(texts[0]);
  env.Log().Clear();

  {
    // A recovery is written even though this minute already has a record, because a change of
    // state is not paced.
    Attempt ok(false);
    state.SetState(ok.err);
    EXPECT_FALSE(ok.err.IsSilent());
  }
  EXPECT_TRUE(state.IsOk());
  texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(
      texts[0].rfind(
          L"Ok: ErrState: Error->OK, Info='Udp 10.0.0.1', ErrCount = 5 Method=SetState File=", 0),
      0u)
      << testing::PrintToString(texts[0]);
}

// The clock stands still, so one record covers all threads. The total must be 4 * 200 = 800; a
// lost increment would show as a smaller number in the recovery line.
TEST(ErrorState, ConcurrentFailuresCountOnceEach) {
  ScopedTestEnvironment env;
  FakeWallClock clock;
  ErrorState state(L"shared", clock.Source());
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        ErrInfo err("Run", "run.cpp", 1);
        state.SetState(err.StrError("boom"));
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(state.IsOk());
  ASSERT_EQ(env.Log().Texts().size(), 1u) << "only the first failure is written within the minute";
  ErrInfo ok("Run", "run.cpp", 2);
  state.SetState(ok);
  // The variable ok is still alive here, so the recovery line must have been written during
  // SetState and not at the end of that record.
  EXPECT_NE(env.Log().Texts().back().find(L"ErrCount = 800 "), std::wstring::npos);
}

// The DMA thread's way: it counts its attempts (without an allocation) and
// another thread makes the records from the changes; they are SetState's
// records, attempt for attempt, across a new minute and a recovery.
TEST(ErrorState, CountedHereAndDescribedElsewhereGivesSetStatesRecords) {
  ScopedTestEnvironment env;
  struct Step {
    bool fail;
    int advanceSeconds;  // before the attempt
  };
  // Five attempts are written: 1 (first failure), 3 (new minute), 5 (recovery), 7 (failure after a
  // recovery, though its minute already has records) and 8 (recovery).
  std::vector<Step> const steps = {{true, 0},  {true, 1},  {true, 60}, {true, 1},
                                   {false, 0}, {false, 0}, {true, 0},  {false, 120}};
  std::vector<std::wstring> records[2];
  std::uint64_t allocated = 0;
  for (int way = 0; way < 2; ++way) {
    FakeWallClock clock(FakeWallClock::kHourStart + 5);
    ErrorState state(L"Udp 10.0.0.1", clock.Source());
    env.Log().Clear();
    std::vector<ErrorState::Change> changes;
    // Room is reserved first so that push_back cannot allocate while the allocation counter is
    // running.
    changes.reserve(steps.size());
    for (Step const& step : steps) {
      clock.Advance(seconds(step.advanceSeconds));
      if (way == 0) {
        Attempt attempt(step.fail);
        state.SetState(attempt.err);
        continue;
      }
      test_support::AllocationCounter allocations;
      changes.push_back(state.Count(!step.fail));
      allocated += allocations.Count();
    }
    // The list is empty when way is 0, so this loop works only for the second way. By now the
    // clock stands at its final time, so the pacing decisions must come from the stored changes.
    for (std::size_t i = 0; i < changes.size(); ++i) {
      // The trip through the packed form shows that it keeps all that Describe needs.
      ErrorState::Change const change = ErrorState::Change::Unpacked(changes[i].Packed());
      Attempt attempt(steps[i].fail);
      ErrorState::Describe(change, state.Info(), attempt.err);
    }
    records[way] = env.Log().Texts();
  }
  EXPECT_EQ(records[1], records[0]);
  EXPECT_EQ(records[0].size(), 5u) << testing::PrintToString(records[0]);
  EXPECT_EQ(allocated, 0u) << "allocations while counting";
}

TEST(TimeIntervalDetector, AnswersOncePerInterval) {
  FakeWallClock clock;
  TimeIntervalDetector<seconds> idle(clock.Source());
  clock.Advance(seconds(100));
  EXPECT_FALSE(idle.CheckTimeInterval()) << "not started";

  // The interval runs from construction and starts again at each true answer: 9999 + 1 ms gives
  // true, then 5000 + 4999 ms is 1 ms short of the next one.
  TimeIntervalDetector<seconds> tenSeconds(seconds(10), clock.Source());
  struct Step {
    int advanceMs;
    bool expected;
  };
  for (Step const step :
       {Step{9999, false}, Step{1, true}, Step{5000, false}, Step{4999, false}, Step{1, true}}) {
    clock.Advance(std::chrono::milliseconds(step.advanceMs));
    EXPECT_EQ(tenSeconds.CheckTimeInterval(), step.expected) << "at " << clock.Seconds();
  }

  TimeIntervalDetector<std::chrono::milliseconds> fast(clock.Source());
  // Reset takes the interval in the detector's own unit, here milliseconds, and starts it at the
  // current time.
  fast.Reset(250u);
  clock.Advance(std::chrono::milliseconds(249));
  EXPECT_FALSE(fast.CheckTimeInterval());
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(fast.CheckTimeInterval());
  // The clock has moved 100 s, then 20 s in the steps above, then 250 ms.
  EXPECT_EQ(fast.Now().count(), (FakeWallClock::kHourStart + 100 + 20) * 1000 + 250);
}

}  // namespace
