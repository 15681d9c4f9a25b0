// The core's wall-clock ticks, its error list and its statistics tree.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "core/timers/simple_timer.h"
#include "core_test_util.h"
#include "metrics/statistic_collector.h"
#include "support/fake_wall_clock.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace std::chrono_literals;

// The core's events from 110004 to 110009 as text, in dispatch order.
class Events {
 public:
  // Counts through the ids, so it depends on the six constants being consecutive. The handlers
  // capture this, so the brain must have stopped dispatching before the object goes away.
  explicit Events(Core::BaseBrain& brain) {
    for (unsigned id = Sync::kErrorDetectedEventId; id <= Sync::kNewHourEventId; ++id)
      brain.AddEventHandler(id, [this](Sync::Event const& event) { Note(event); });
  }
  // Returns a copy made under the lock, because the test polls while the queue thread may be
  // appending.
  std::vector<std::string> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Note(Sync::Event const& event) {
    // An event of an unexpected class leaves the line empty but is still recorded, so it shows up
    // as a mismatch instead of vanishing.
    std::string line;
    if (auto const* e = dynamic_cast<Sync::NewSecondEvent const*>(&event))
      line = "second " + std::to_string(e->GetMinute()) + ":" + std::to_string(e->GetSecond());
    else if (auto const* e = dynamic_cast<Sync::NewMinuteEvent const*>(&event))
      line = "minute " + std::to_string(e->GetMinute());
    else if (auto const* e = dynamic_cast<Sync::NewHourEvent const*>(&event))
      line = "hour " + std::to_string(e->GetHour());
    else if (auto const* e = dynamic_cast<Sync::ErrorDetectedEvent const*>(&event))
      line = "detected " + std::to_string(e->GetCode()) + " " + text::UTF16_UTF8(e->GetText());
    else if (auto const* e = dynamic_cast<Sync::ErrorFixedEvent const*>(&event))
      line = "fixed " + std::to_string(e->GetCode());
    else if (auto const* e = dynamic_cast<Sync::ErrorNotifyEvent const*>(&event))
      line = "notify " + std::to_string(e->GetCode()) + " " + text::UTF16_UTF8(e->GetText());
    // The text is built before locking, so the mutex covers just the append.
    std::lock_guard lock(mutex_);
    seen_.push_back(line);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// 2024-03-09 12:59:59.995 UTC.
constexpr std::int64_t kBeforeOne = 1709989199;

// Both clocks are moved by hand, which lets a test place the core at an exact instant. The wall
// clock decides which second, minute and hour it is; mono decides when an armed timer is due.
struct BaseBrainTicks : ::testing::Test {
  // The wall clock and the timer service the core's ticks run on.
  FakeWallClock wall{kBeforeOne};
  // Must stay declared before timers, whose clock function reads it. It is atomic so that the test
  // can advance it while the timers read it from elsewhere.
  std::atomic<std::int64_t> mono{1000 * kMs};
  cmn::SimpleTimerManager timers{[this] { return mono.load(); }};
  ScopedTestEnvironment env;
};

// Goes from 12:59:59.995 to 13:00:00.005, a step that changes second, minute and hour at once, so
// one timer call must fire three events in that order. The suppressed case takes the same steps
// and expects silence.
TEST_F(BaseBrainTicks, TheFirstCallOnlyRecordsThenTheNextFullSecondBringsSecondMinuteAndHour) {
  struct Case {
    char const* name;
    bool suppressed;
    std::vector<std::string> expected;
  };
  Case const cases[] = {
      {"ticks on", false, {"second 0:0", "minute 0", "hour 13"}},
      {"ticks suppressed", true, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by both cases, and the first leaves the clock at 13:00:00.005, so each
    // case sets it back.
    wall.SetSeconds(kBeforeOne);
    wall.Advance(995ms);
    Core::BaseBrainInfo info;
    info.suppressTicks = c.suppressed;
    TestBrain brain(info);
    brain.UseTickSources(wall.Source(), timers);
    // Registered before Start, so that an event fired by the very first call would be caught.
    Events events(brain);
    ASSERT_TRUE(brain.Init().IsOk());
    ASSERT_TRUE(brain.Start().IsOk());  // records 12:59:59, arms the timer for 10 ms
    ASSERT_TRUE(Barrier(brain));
    EXPECT_TRUE(events.Seen().empty()) << "the call of Start fires nothing";

    wall.Advance(10ms);  // 13:00:00.005
    // The full second was 5 ms away, but the timer is armed for no less than 10 ms. At 9 ms a
    // timer set for 5 would already have fired; the real sleep gives it the chance to do so.
    mono += 9 * kMs;
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Barrier(brain));
    EXPECT_TRUE(events.Seen().empty()) << "armed for at least 10 ms, not 5";
    // The tenth millisecond makes the timer due.
    mono += 1 * kMs;
    // Arrival can be polled for, but absence cannot, so the suppressed case waits a fixed time
    // before it looks.
    if (!c.suppressed) {
      EXPECT_TRUE(Eventually([&] { return events.Seen().size() >= 3; }));
    } else {
      std::this_thread::sleep_for(100ms);
    }
    // Lets the queue finish, so that a surplus event would also be in the list compared next.
    ASSERT_TRUE(Barrier(brain));
    EXPECT_EQ(events.Seen(), c.expected);
    brain.Stop();
    brain.Deinit();
  }
}

// The list maps a code to its text. Setting a code that is already present returns false and keeps
// the first text; removing an absent code returns false too.
TEST(BaseBrainErrors, AnErrorIsEnteredOnceClearedOnceAndANotificationLeavesTheListAlone) {
  ScopedTestEnvironment env;
  TestBrain brain;
  Events events(brain);
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.Start().IsOk());
  using List = std::map<unsigned int, std::wstring>;
  EXPECT_TRUE(brain.SetError(5, L"first"));
  EXPECT_FALSE(brain.SetError(5, L"second"));
  EXPECT_EQ(brain.GetErrorList(), (List{{5, L"first"}}));
  // A notification fires its event with code 7 but makes no entry, so the list still holds just
  // code 5.
  brain.NotifyAboutError(7, L"once");
  EXPECT_EQ(brain.GetErrorList(), (List{{5, L"first"}}));
  EXPECT_TRUE(brain.RemoveError(5));
  EXPECT_FALSE(brain.RemoveError(5));
  EXPECT_TRUE(brain.GetErrorList().empty());
  ASSERT_TRUE(Barrier(brain));
  // Five calls lead to three events: the refused SetError and the refused RemoveError fire
  // nothing.
  EXPECT_EQ(events.Seen(),
            (std::vector<std::string>{"detected 5 first", "notify 7 once", "fixed 5"}));
  brain.Stop();
  brain.Deinit();
}

// The nodes and their titles exist as soon as Init is done, while the values appear when a minute
// event is handled. The test therefore looks at the tree once before Start and once after such an
// event.
TEST(BaseBrainStatistics, TheTreeHasItsTitlesAndANewMinuteWritesTheCoreFigures) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  JSON::Value tree = brain.Statistics().GetValue();
  struct Title {
    wchar_t const* path;
    wchar_t const* name;
  };
  Title const titles[] = {
      {L"Core", L"Общая статистика"},
      {L"Core/CPU/avg", L"Средняя (%)"},
      {L"Core/Memory/private", L"Приватная (kB)"},
      {L"Core/EventProcessingTime/ratio", L"Загрузка (%)"},
      {L"RtpMixer/TotalTime/whole", L"Общее время измерения (мкс)"},
      {L"RtpMixer/RtpXchgTime/max", L"Максимальная длительность обработки (мкс)"},
      {L"RtpMixer/MixingTime/ratio", L"Загрузка (%)"},
      {L"RtpMixer/WaitTime/min", L"Минимальная длительность ожидания (мкс)"},
      {L"RtpMixer/WaitTime/steps", L"Количество циклов обработки"},
  };
  for (Title const& title : titles) {
    JSON::Value const* node = tree.FindMultiKey(title.path, L'/');
    ASSERT_NE(node, nullptr) << text::UTF16_UTF8(title.path);
    // A missing name falls back to an empty text, which differs from every title in the table and
    // so fails the check.
    EXPECT_EQ(node->TryGet<std::wstring>(L"name", L""), title.name) << text::UTF16_UTF8(title.path);
  }
  // The first path is a figure the tree does not offer. The second shows that a titled node has no
  // val before the first minute event.
  EXPECT_EQ(tree.FindMultiKey(L"RtpMixer/WaitTime/sum", L'/'), nullptr);
  EXPECT_EQ(tree.FindMultiKey(L"Core/CPU/min/val", L'/'), nullptr);

  ASSERT_TRUE(brain.Start().IsOk());
  // No handler is registered for 42, yet these events count as processing steps. They are posted
  // ahead of the minute event, so they are done when the figures are written.
  for (int i = 0; i < 3; ++i) brain.FireAsyncEvent(42u);
  brain.FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(1));
  ASSERT_TRUE(Barrier(brain));
  // The queue thread has ended before the tree is read again, so nothing is writing to it
  // meanwhile.
  brain.Stop();
  tree = brain.Statistics().GetValue();
  for (wchar_t const* path : {L"Core/CPU/min", L"Core/CPU/avg", L"Core/CPU/max",
                              L"Core/Memory/shared", L"Core/Memory/private", L"Core/Memory/total",
                              L"Core/EventProcessingTime/max", L"Core/EventProcessingTime/avg",
                              L"Core/EventProcessingTime/min", L"Core/EventProcessingTime/ratio"})
    EXPECT_NE(tree.FindMultiKey(std::wstring(path) + L"/val", L'/'), nullptr)
        << text::UTF16_UTF8(path);
  // The started event and three times 42 come before the minute event, hence at least 4. The check
  // is a lower bound so that further queued work does not break it.
  JSON::Value const* steps = tree.FindMultiKey(L"Core/EventProcessingTime/steps/val", L'/');
  ASSERT_NE(steps, nullptr);
  EXPECT_GE(static_cast<int>(*steps), 4) << "the three events, the started event";
  // One minute event writes the statistics line to the log once.
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"STATISTICS: BrainEvents (ms)"), 1);
  brain.Deinit();
}

}  // namespace
