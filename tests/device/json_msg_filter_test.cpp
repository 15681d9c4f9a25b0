// The duplicate filter: the first copy of a tag passes and is remembered,
// the second is dropped and forgotten; tags whose copy never comes are
// forgotten by a clean-up at most every 10 s once they are 10 s old; the
// registered-client form; all on a clock the test moves. A flood of
// distinct tags stays bounded by the ageing, and ages are counted on the
// monotonic clock.

#include "device/jsonclient/json_msg_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "support/test_environment.h"
#include "support/wall_clock_step.h"

namespace {

using VelmoraCommon::JsonMsgFilter;

// A filter on a clock the test moves, in an environment whose log it reads.
class FilterTest : public ::testing::Test {
 protected:
  explicit FilterTest(bool verbose = true) {
    env_.Log().SetLogEnabled(L"JsonMsgFilter", verbose);
    env_.Log().SetLogLevel(5);
  }

  JsonMsgFilter& Filter() {
    if (filter_ == nullptr) {
      filter_ = std::make_unique<JsonMsgFilter>([this] { return now_.load(); });
      filter_->Enable(true);
    }
    return *filter_;
  }
  void At(std::int64_t seconds) { now_ = seconds; }
  std::vector<std::wstring> Texts() { return env_.Log().Texts(); }
  // The counts of remembered tags the clean-ups reported, in order.
  std::vector<int> ClearedCounts() {
    std::vector<int> counts;
    for (const std::wstring& text : Texts()) {
      int count = 0;
      if (std::swscanf(text.c_str(),
                       L"JsonMsgFilter: expected %d messages to be duplicated but they weren't, "
                       L"queue cleared",
                       &count) == 1)
        counts.push_back(count);
    }
    return counts;
  }

  ScopedTestEnvironment env_;
  std::atomic<std::int64_t> now_{1000};
  std::unique_ptr<JsonMsgFilter> filter_;
};

TEST_F(FilterTest, TheSecondCopyIsDroppedAndTheThirdPassesAgain) {
  JsonMsgFilter& filter = Filter();
  EXPECT_FALSE(filter.MessageExists(L"A-1"));
  EXPECT_TRUE(filter.MessageExists(L"A-1"));
  EXPECT_FALSE(filter.MessageExists(L"A-1"));
  // Another server's message of the same id is another tag.
  EXPECT_FALSE(filter.MessageExists(L"B-1"));
  EXPECT_TRUE(filter.MessageExists(L"A-1"));
  EXPECT_TRUE(filter.MessageExists(L"B-1"));
}

TEST_F(FilterTest, DisabledEveryTagIsNewAndTheRememberedOnesWaitForTheEnable) {
  JsonMsgFilter& filter = Filter();
  EXPECT_FALSE(filter.MessageExists(L"A-7"));
  filter.Enable(false);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(filter.MessageExists(L"A-7"));
  EXPECT_FALSE(filter.MessageExists(L"A-8"));
  filter.RegisterClient(L"c");
  filter.Enable(true);
  // A-7 was remembered before and is still; A-8 was never remembered; the
  // registration made while disabled did not happen.
  EXPECT_TRUE(filter.MessageExists(L"A-7"));
  EXPECT_FALSE(filter.MessageExists(L"A-8"));
  EXPECT_FALSE(filter.MessageExists(L"c", 1));
  const std::vector<std::wstring> texts = Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::wstring& t) {
                            return t.find(L"unregistered client") != std::wstring::npos;
                          }),
            1);
}

// The first call only starts the clean-up clock; a clean-up comes at the
// first call 10 s or more after the previous one, reports every remembered
// tag and forgets those 10 s old or older.
TEST_F(FilterTest, UnmatchedTagsAreForgottenByTheFirstCleanUpOnceTenSecondsOld) {
  JsonMsgFilter& filter = Filter();
  At(1000);
  EXPECT_FALSE(filter.MessageExists(L"A-1"));  // clean-up clock starts at 1000
  At(1009);
  EXPECT_FALSE(filter.MessageExists(L"A-2"));
  EXPECT_TRUE(ClearedCounts().empty());
  At(1010);
  EXPECT_FALSE(filter.MessageExists(L"A-3"));  // clean-up: A-1 (10 s) goes, A-2 (1 s) stays
  EXPECT_EQ(ClearedCounts(), std::vector<int>{2});
  EXPECT_FALSE(filter.MessageExists(L"A-1"));
  EXPECT_TRUE(filter.MessageExists(L"A-2"));
  // No clean-up sooner than 10 s after the previous one: A-3 is still there
  // at 1019.
  At(1019);
  EXPECT_TRUE(filter.MessageExists(L"A-3"));
  EXPECT_FALSE(filter.MessageExists(L"A-3"));  // remembered again at 1019
  At(1020);
  EXPECT_FALSE(filter.MessageExists(L"A-9"));  // clean-up: A-1 (from 1010) goes
  EXPECT_EQ(ClearedCounts(), (std::vector<int>{2, 2}));
  EXPECT_TRUE(filter.MessageExists(L"A-3"));
  EXPECT_FALSE(filter.MessageExists(L"A-1"));
  // A clean-up with nothing remembered says nothing.
  EXPECT_TRUE(filter.MessageExists(L"A-9"));
  EXPECT_TRUE(filter.MessageExists(L"A-1"));
  At(1040);
  EXPECT_FALSE(filter.MessageExists(L"A-5"));
  EXPECT_EQ(ClearedCounts().size(), 2u);
}

// 100,000 distinct tags within 10 s, and the flood going on at that rate:
// what the filter holds never exceeds what 20 s of tags make (10 s until a
// clean-up plus the 10 s it must keep), where without the ageing it would
// hold them all.
TEST_F(FilterTest, AFloodOfDistinctTagsStaysBoundedByTheAgeing) {
  JsonMsgFilter& filter = Filter();
  constexpr int kPerSecond = 10000;
  constexpr int kSeconds = 35;
  for (int second = 0; second < kSeconds; ++second) {
    At(5000 + second);
    for (int i = 0; i < kPerSecond; ++i)
      ASSERT_FALSE(filter.MessageExists(L"A-" + std::to_wstring(second * kPerSecond + i)));
  }
  const std::vector<int> counts = ClearedCounts();
  ASSERT_EQ(counts.size(), 3u);  // at 10, 20 and 30 s
  EXPECT_EQ(counts[0], 10 * kPerSecond);
  for (int count : counts) EXPECT_LE(count, 20 * kPerSecond);
  // What stays after the last clean-up is the last 10 s: a tag from before
  // it is new again, one from after it is still remembered.
  EXPECT_FALSE(filter.MessageExists(L"A-" + std::to_wstring(19 * kPerSecond)));
  EXPECT_TRUE(filter.MessageExists(L"A-" + std::to_wstring(21 * kPerSecond)));
}

TEST_F(FilterTest, RegisteredClientsKeepTheirIdsUntilOlderThanTenSeconds) {
  JsonMsgFilter& filter = Filter();
  At(2000);
  filter.RegisterClient(L"srv");
  EXPECT_FALSE(filter.MessageExists(L"srv", 5));
  EXPECT_TRUE(filter.MessageExists(L"srv", 5));
  At(2010);
  EXPECT_TRUE(filter.MessageExists(L"srv", 5));  // 10 s old is not more than 10
  EXPECT_FALSE(filter.MessageExists(L"srv", 6));
  At(2011);
  EXPECT_FALSE(filter.MessageExists(L"srv", 5));  // forgotten, remembered anew
  EXPECT_TRUE(filter.MessageExists(L"srv", 6));   // 1 s old
  EXPECT_TRUE(filter.MessageExists(L"srv", 5));
  const std::vector<std::wstring> texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"JsonMsgFilter: Msg 5' forgotten"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      L"JsonMsgFilter: Msg 5 (client 'srv') has been filtered"),
            texts.end());
}

TEST_F(FilterTest, RegistrationsAreCountedAndAnUnknownNameChangesNothing) {
  JsonMsgFilter& filter = Filter();
  filter.RegisterClient(L"srv");
  filter.RegisterClient(L"srv");
  EXPECT_FALSE(filter.MessageExists(L"srv", 1));
  filter.UnregisterClient(L"other");
  filter.UnregisterClient(L"srv");
  EXPECT_TRUE(filter.MessageExists(L"srv", 1));
  filter.UnregisterClient(L"srv");
  env_.Log().Clear();
  EXPECT_FALSE(filter.MessageExists(L"srv", 1));
  EXPECT_FALSE(filter.MessageExists(L"srv", 1));
  const std::vector<CapturingDebugLog::Record> records = env_.Log().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text,
            L"JsonMsgFilter: Trying to filter msg from unregistered client using interface for "
            L"registered client: client: srv");
  EXPECT_EQ(records[0].level, 0);
  // The tag form is apart: it never sees the registrations.
  EXPECT_FALSE(filter.MessageExists(L"srv"));
}

class QuietFilterTest : public FilterTest {
 protected:
  QuietFilterTest() : FilterTest(false) {}
};

TEST_F(QuietFilterTest, WithoutTheSwitchOnlyTheMisuseIsLogged) {
  JsonMsgFilter& filter = Filter();
  filter.RegisterClient(L"srv");
  filter.MessageExists(L"srv", 1);
  filter.MessageExists(L"srv", 1);
  filter.UnregisterClient(L"nobody");
  filter.MessageExists(L"A-1");
  At(2000);
  filter.MessageExists(L"A-2");
  EXPECT_TRUE(Texts().empty());
  filter.MessageExists(L"nobody", 1);
  EXPECT_EQ(Texts().size(), 1u);
}

// A filter on its own clock ages by the monotonic one: with the calendar
// clock set an hour forward every remembered tag would be aged at once and
// a late second copy let through; set back, every clean-up would stop for
// that hour while unmatched tags pile up.
TEST(JsonMsgFilterClock, AStepOfTheCalendarClockAgesNothing) {
  ScopedTestEnvironment env;
  JsonMsgFilter filter;
  filter.Enable(true);
  EXPECT_FALSE(filter.MessageExists(L"A-1"));  // the clean-up clock starts
  EXPECT_FALSE(filter.MessageExists(L"A-2"));
  {
    test_support::WallClockStep forward(std::chrono::hours(1));
    EXPECT_TRUE(filter.MessageExists(L"A-1"));
  }
  {
    test_support::WallClockStep back(-std::chrono::hours(1));
    EXPECT_TRUE(filter.MessageExists(L"A-2"));
  }
  EXPECT_FALSE(filter.MessageExists(L"A-1"));
}

}  // namespace
