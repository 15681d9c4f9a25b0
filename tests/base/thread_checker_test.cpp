/*
 * Checks which thread a ThreadChecker takes as its owner, and that Mutex with MutexLock keeps a
 * shared count exact under two writers. The ownership tests ask from the test's own thread and,
 * through a short-lived thread joined at once, from a second one, so their calls do not overlap.
 */
#include "base/thread/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/thread/annotated_mutex.h"

namespace {

bool AskFromOtherThread(os::ThreadChecker& checker) {
  bool answer = true;
  std::thread([&] { answer = checker.IsCurrent(); }).join();
  return answer;
}

TEST(ThreadChecker, OwnerIsTheConstructingThreadUntilMovedOrDetached) {
  os::ThreadChecker checker;
  EXPECT_TRUE(checker.IsCurrent());
  EXPECT_FALSE(AskFromOtherThread(checker));

  std::thread::id other;
  std::thread([&] {
    checker.AttachToCurrent();
    other = std::this_thread::get_id();
  }).join();
  EXPECT_EQ(checker.Owner(), other);
  EXPECT_FALSE(checker.IsCurrent());

  checker.Detach();
  EXPECT_EQ(checker.Owner(), std::thread::id());
  // The first thread to ask after a detach becomes the owner.
  EXPECT_TRUE(AskFromOtherThread(checker));
  // The claim outlives the thread that made it: that thread has ended, yet the test's thread is
  // still refused.
  EXPECT_FALSE(checker.IsCurrent());
}

TEST(ThreadChecker, AnUnattachedCheckerBelongsToTheFirstThreadThatAsks) {
  os::ThreadChecker checker(false);
  EXPECT_EQ(checker.Owner(), std::thread::id());
  EXPECT_TRUE(checker.IsCurrent());
  EXPECT_FALSE(AskFromOtherThread(checker));
}

TEST(AnnotatedMutex, GuardsAFieldAcrossThreads) {
  struct Counter {
    os::Mutex mutex;
    long value GUARDED_BY(mutex) = 0;
    void Add() {
      os::MutexLock lock(mutex);
      ++value;
    }
  } counter;
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i) counter.Add();
  });
  std::thread b([&] {
    for (int i = 0; i < 10000; ++i) counter.Add();
  });
  a.join();
  b.join();
  // Both writers are joined, so nothing contends here; the lock meets the GUARDED_BY rule on
  // value.
  os::MutexLock lock(counter.mutex);
  EXPECT_EQ(counter.value, 20000);
}

}  // namespace
