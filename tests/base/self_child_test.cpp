// A test's child runs as a fresh copy of the test program
// (support/self_child.h): nothing the test's threads hold at its start
// holds it up, as it would a child made by fork().

#include "support/self_child.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The lock a thread of the test holds while the child starts.
std::mutex& TheLock() {
  static std::mutex lock;
  return lock;
}

int TakeTheLock() {
  std::lock_guard const taken(TheLock());
  test_support::SelfChildReady();
  test_support::SelfChildWrite(test_support::SelfChildSetting("WORD"));
  return 7;
}

TEST(SelfChild, StartsFreeOfTheLocksTheTestsThreadsHold) {
  test_support::RunAsSelfChild("takes the lock", TakeTheLock);
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread holder([&] {
    std::lock_guard const taken(TheLock());
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  test_support::SelfChild child("takes the lock", {{"WORD", "mine"}});
  EXPECT_GT(child.Pid(), 0) << "the child could not be started";
  EXPECT_TRUE(child.WaitReady()) << "the child waited for a lock a thread of its parent held";
  std::string said;
  EXPECT_TRUE(child.ReadToEnd(said));
  EXPECT_EQ(said, "mine");
  ChildResult const result = child.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 7);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
}

}  // namespace
