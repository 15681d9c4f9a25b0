// The stop's time bound: a stop that hangs (a handler keeps the queue
// thread busy) is named when the bound passes, with the step it hangs in
// and the event the queue thread is handling; a stop that ends in time is
// never named. "In time" is the suite's patience: a stop that ends takes
// a moment on a quiet machine and may take seconds on a loaded one, and
// whether it is named must not depend on which.

#include "core/brain/stop_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/text/text.h"
#include "brain_test_util.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace std::chrono_literals;

constexpr unsigned int kBusyEvent = 907;

TEST(StopDeadline, AStopThatHangsIsNamedWhenItsBoundPassesAndOneThatEndsIsNot) {
  ScopedTestEnvironment env;
  struct Case {
    char const* what;
    bool hangs;
    std::chrono::milliseconds bound;
  };
  for (Case const& c : {Case{"a handler keeps the queue thread busy", true, 200ms},
                        Case{"the stop ends", false, test_support::kPatience}}) {
    SCOPED_TRACE(c.what);
    TestBrain brain;
    ASSERT_TRUE(brain.Init().IsOk());
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> const released = release.get_future().share();
    brain.AddEventHandler(kBusyEvent, [&](Sync::Event const&) {
      entered.set_value();
      // Bounded, so that a deadline that never fires fails the test below
      // rather than hanging it.
      released.wait_for(test_support::kPatience);
    });
    ASSERT_TRUE(brain.Start().IsOk());
    if (c.hangs) {
      brain.FireAsyncEvent(kBusyEvent);
      ASSERT_EQ(entered.get_future().wait_for(test_support::kPatience), std::future_status::ready);
    }
    std::promise<std::wstring> named;
    std::future<std::wstring> name = named.get_future();
    {
      Core::StopDeadline const deadline(
          c.bound, [&brain] { return brain.DescribeStop(); },
          [&](std::wstring const& what) {
            named.set_value(what);
            release.set_value();  // what the program's expiry does by ending the process
          });
      brain.Stop();
    }
    brain.Deinit();
    if (!c.hangs) {
      EXPECT_EQ(name.wait_for(0s), std::future_status::timeout) << "named a stop that ended";
      continue;
    }
    ASSERT_EQ(name.wait_for(0s), std::future_status::ready) << "the hanging stop was not named";
    std::string const text = text::UTF16_UTF8(name.get());
    EXPECT_NE(text.find("stopping the event queue"), std::string::npos) << text;
    EXPECT_NE(text.find("handling event " + std::to_string(kBusyEvent) + " for "),
              std::string::npos)
        << text;
  }
}

}  // namespace
