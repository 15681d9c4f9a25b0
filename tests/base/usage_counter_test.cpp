/*
 * Drives the usage-counter manager through UsageCounter members in small classes and compares the
 * log lines and live counts that come out. The fixture installs an environment whose log captures
 * text and whose manager is null until StartManager, so a test can set log switches first. Objects
 * made after that register their class by name and move its count, and the manager's thread
 * reports the counts once the test's clock reaches a new minute. The indices expected depend on
 * the order in which each test makes its objects.
 */
#include "base/process/usage_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/log_test_support.h"
#include "support/test_environment.h"

using namespace logtest;

namespace {

// An environment with a capturing debug log and a usage-counter manager on a
// clock the test moves.
class CounterEnvironment final : public IEnvironment {
 public:
  explicit CounterEnvironment(std::shared_ptr<CapturingDebugLog> log) : log_(std::move(log)) {}
  std::shared_ptr<IDebugLog> DebugLog() override { return log_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return manager; }
  std::wstring const& GetWorkingPath() const override { return path_; }
  // Public so that the fixture can set it late and drop it ahead of the environment that holds it.
  std::shared_ptr<cmn::UsageCounterManager> manager;

 private:
  std::shared_ptr<CapturingDebugLog> log_;
  std::wstring path_ = L"/tmp";
};

class UsageCounters : public testing::Test {
 protected:
  // Exchange takes over the environment, so env_ is a plain pointer that stays good only until
  // TearDown swaps the previous one back.
  void SetUp() override {
    auto environment = std::make_unique<CounterEnvironment>(log_);
    env_ = environment.get();
    previous_ = Environment::Exchange(std::move(environment));
  }
  // The manager goes first, while this environment and its log are still installed and clock_,
  // whose function it was given, is alive. After the swap env_ must not be used.
  void TearDown() override {
    env_->manager.reset();
    Environment::Exchange(std::move(previous_));
  }
  // Switches made before the manager exists, as the settings file would.
  void StartManager() {
    env_->manager = std::make_shared<cmn::UsageCounterManager>(clock_.Function());
  }
  cmn::UsageCounterManager& Manager() { return *env_->manager; }
  std::vector<std::wstring> Texts() const { return log_->Texts(); }
  bool Logged(std::wstring const& text) const {
    auto const texts = log_->Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // Noon cut down to a whole minute, plus 10 s: advancing by kMinute goes from second 10 to second
  // 70, over exactly one minute boundary.
  FakeClock clock_{LocalNoon(2024, 3, 9) / kMinute * kMinute + 10 * kSecond};
  std::shared_ptr<CapturingDebugLog> log_ = std::make_shared<CapturingDebugLog>();

 private:
  CounterEnvironment* env_ = nullptr;
  std::unique_ptr<IEnvironment> previous_;
};

// Counted classes; each test uses its own, since a class registers once.
template <int N>
struct Counted {
  explicit Counted(char const* name) : counter(name) {}
  // Held as a member so that the implicit copy and move of Counted run the counter's own
  // constructors.
  cmn::UsageCounter<Counted<N>> counter;
};

TEST_F(UsageCounters, LiveObjectsAreReportedAtTheNextMinute) {
  StartManager();
  std::vector<Counted<1>> live;
  live.reserve(4);
  for (int i = 0; i < 3; ++i) live.emplace_back("AudioBuffer");
  { Counted<2> gone("VideoBuffer"); }
  Counted<3> copied("MediaElem");
  Counted<3> copy(copied);
  // A moved-from object still lives and counts, so copied, copy and moved make 3.
  Counted<3> moved(std::move(copy));
  copy = copied;  // assignment leaves the count alone
  EXPECT_EQ(cmn::UsageCounter<Counted<1>>::LiveCount(), 3u);
  EXPECT_EQ(cmn::UsageCounter<Counted<3>>::LiveCount(), 3u);
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                         L"<> RegisterCounter: Create usage counter \"AudioBuffer\" [1] = 0",
                         L"<> RegisterCounter: Create usage counter \"VideoBuffer\" [2] = 0",
                         L"<> RegisterCounter: Create usage counter \"MediaElem\" [3] = 0"}));
  // This is real time, while the test's clock stands still at second 10: the manager's thread gets
  // time to run but no new minute to report.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Texts().size(), 3u) << "nothing within the minute";
  clock_.Advance(kMinute);
  // MediaElem registered last and its line comes last, so once it is there the lines before it are
  // too.
  ASSERT_TRUE(WaitUntil([&] { return Logged(L"STATISTICS: <> -- counter \"MediaElem\" = 3"); }));
  auto const texts = Texts();
  // The first three texts are the registrations. VideoBuffer, whose only object is gone, stands at
  // 0 and gets no line.
  EXPECT_EQ(std::vector<std::wstring>(texts.begin() + 3, texts.end()),
            (std::vector<std::wstring>{L"<> Usage counter statistics <> ",
                                       L"STATISTICS: <> -- counter \"AudioBuffer\" = 3",
                                       L"STATISTICS: <> -- counter \"MediaElem\" = 3"}));
}

TEST_F(UsageCounters, StreamSwitchesTurnCountingOff) {
  log_->SetLogEnabled(L"counter.AudioBuffer", false);
  StartManager();
  Counted<10> off("AudioBuffer");
  Counted<11> on("VideoBuffer");
  EXPECT_EQ(cmn::UsageCounter<Counted<10>>::Index(), cmn::kUsageCounterOff);
  EXPECT_EQ(cmn::UsageCounter<Counted<10>>::LiveCount(), 0u);
  // The switched-off class used up no index, so the second class gets 1.
  EXPECT_EQ(cmn::UsageCounter<Counted<11>>::Index(), 1u);
  EXPECT_EQ(cmn::UsageCounter<Counted<11>>::LiveCount(), 1u);

  // Turning off the whole stream also keeps classes first seen from now on from registering, even
  // with the manager already started.
  log_->SetLogEnabled(L"UsageCounters-Stat", false);
  Counted<12> all("MediaFile");
  EXPECT_EQ(cmn::UsageCounter<Counted<12>>::Index(), cmn::kUsageCounterOff);
  // The first report finds the stream off: the thread ends for good.
  clock_.Advance(kMinute);
  ASSERT_TRUE(WaitUntil([&] { return !Manager().IsRunning(); })) << testing::PrintToString(Texts());
  EXPECT_FALSE(Logged(L"<> Usage counter statistics <> "));
}

TEST_F(UsageCounters, InvalidIndicesDuplicatesAndReRegistration) {
  StartManager();
  Counted<20> a("A");
  Counted<21> b("B");
  Counted<22> c("C");
  Counted<23> sameName("A");
  EXPECT_EQ(cmn::UsageCounter<Counted<23>>::Index(), 1u) << "counts into the first registration";
  EXPECT_EQ(cmn::UsageCounter<Counted<20>>::LiveCount(), 2u);
  log_->Clear();
  // A, B and C hold indices 1 to 3, so 5 and 4 are past the end; the log shows them less one, as
  // [4] and [3]. Index 0 and kUsageCounterOff are passed over without a line.
  Manager().IncrementCounter(5);
  Manager().DecrementCounter(4);
  Manager().IncrementCounter(0);
  Manager().DecrementCounter(cmn::kUsageCounterOff);
  // The "= 2" in the expected lines is the count of the first registration, from a and sameName,
  // not this one, which holds 0.
  cmn::UsageCount memory{0};
  std::atomic<unsigned> index{1};
  Manager().RegisterCounter("A", &memory, index);
  EXPECT_EQ(index.load(), 1u);
  // Index 2 belongs to B, so the name does not match; the search by name then puts 1 back into
  // index.
  index = 2;
  Manager().RegisterCounter("A", &memory, index);
  EXPECT_EQ(index.load(), 1u);
  EXPECT_EQ(
      Texts(),
      (std::vector<std::wstring>{
          L"<> IncrementCounter: Invalid usage counter index [4]; increment ignored",
          L"<> DecrementCounter: Invalid usage counter index [3]; decrement ignored",
          L"<> RegisterCounter: Usage counter exists \"A\" [1] = 2",
          L"<> RegisterCounter: Invalid usage counter index or name mismatch \"A\" [2]; reassign",
          L"<> RegisterCounter: Duplicate usage counter \"A\" [1] = 2"}));
}

TEST_F(UsageCounters, ObjectsComeAndGoOnManyThreadsWhileReported) {
  StartManager();
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop.load()) {
      clock_.Advance(kMinute);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  std::vector<std::thread> makers;
  // Four threads make 2000 pairs each, 16000 objects in all, and their first objects may race to
  // register the class.
  for (int t = 0; t < 4; ++t) {
    makers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        Counted<30> one("Churn");
        Counted<30> two(one);
      }
    });
  }
  // The ticker stops only after the makers are done, so minutes can pass while the counts move.
  for (auto& maker : makers) maker.join();
  stop = true;
  ticker.join();
  EXPECT_EQ(cmn::UsageCounter<Counted<30>>::LiveCount(), 0u);
}

}  // namespace
