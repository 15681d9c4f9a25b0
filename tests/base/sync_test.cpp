/*
 * Checks three pieces of shared-use synchronisation: a mutex allocator that counts its users, a
 * guard that initialises for the first user and terminates for the last, and a spin lock on an
 * atomic. The first two are tested both for their exact counts in one thread and for races between
 * several threads. In the threaded tests the workers only count faults in atomics, and the main
 * thread judges the totals after joining them.
 */
#include "base/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/thread/my_thread.h"

namespace {

TEST(SingletonMutexAllocator, CountsHandlesAndReportsTheLastRelease) {
  struct Case {
    bool extra;
    int users;
    std::vector<bool> releases;  // result of each ReleaseMutex in turn
  };
  // The extra handle is counted once, not per user: two users with it need three releases, and
  // only the third returns true.
  Case const cases[] = {
      {false, 1, {true}},
      {false, 2, {false, true}},
      {true, 1, {false, true}},
      {true, 2, {false, false, true}},
  };
  for (auto const& c : cases) {
    SingletonMutexAllocator allocator;
    for (int i = 0; i < c.users; ++i) allocator.EnsureAllocatedMutex(c.extra);
    int lastUsers = 0;
    for (bool expected : c.releases)
      EXPECT_EQ(allocator.ReleaseMutex([&] { ++lastUsers; }), expected);
    EXPECT_EQ(lastUsers, 1);
    EXPECT_EQ(allocator.Users(), 0);
    // With the count already at 0, a further release must return false and leave the callback
    // uncalled.
    EXPECT_FALSE(allocator.ReleaseMutex([&] { ++lastUsers; }))
        << "an unbalanced release counts nothing";
    EXPECT_EQ(lastUsers, 1);
  }
}

// The object is detached under the mutex or not at all: no release leaves
// the last user to tear it down after the mutex has been let go.
template <class Allocator>
concept ReleasableWithoutCallback = requires(Allocator& a) {
  a.ReleaseMutex();
};
static_assert(!ReleasableWithoutCallback<SingletonMutexAllocator>);

// New users arrive while the last user of the previous round detaches the
// object: every user must see an object that stays alive while it holds it.
TEST(SingletonMutexAllocator, NewUserNeverSeesAnObjectBeingDestroyed) {
  static SingletonMutexAllocator allocator;
  struct Object {
    std::atomic<bool> alive{true};
  };
  static std::unique_ptr<Object> shared;
  std::atomic<int> faults{0};
  auto user = [&] {
    for (int i = 0; i < 2000; ++i) {
      // The user counts itself before it looks at the object. From then on the count cannot reach
      // 0 until its own release, so nobody may detach the object it is about to fetch.
      allocator.EnsureAllocatedMutex(false);
      Object* object;
      {
        std::lock_guard<std::mutex> lock(allocator.Mutex());
        if (!shared) shared = std::make_unique<Object>();
        object = shared.get();
      }
      if (!object->alive.load()) ++faults;
      std::unique_ptr<Object> doomed;
      // The last user moves the shared pointer out inside the callback, so a newcomer finds either
      // the live object or null and makes a new one. Marking it dead and destroying it can then
      // happen outside the mutex, because no other user can reach it.
      allocator.ReleaseMutex([&] { doomed = std::move(shared); });
      if (doomed) doomed->alive.store(false);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(user);
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(allocator.Users(), 0);
  EXPECT_EQ(shared, nullptr);
}

TEST(SingleInitAndSingleTerm, TenConcurrentUsersInitialiseOnceAndWaitForIt) {
  Sync::SingleInitAndSingleTerm once;
  std::atomic<int> inits{0};
  std::atomic<int> returnedEarly{0};
  std::atomic<bool> initDone{false};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      // The 50 ms pause keeps the initialisation running while the other threads arrive. A call
      // that returned without waiting for it would find initDone still false and be counted in
      // returnedEarly.
      once.CallOnceFirstTime([&] {
        ++inits;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        initDone.store(true);
      });
      if (!initDone.load()) ++returnedEarly;
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(inits.load(), 1);
  EXPECT_EQ(returnedEarly.load(), 0);
  EXPECT_EQ(once.Users(), 10);

  int terms = 0;
  // Ten users came in, so nine leave without effect and the tenth runs the termination.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(once.CallOnceLastTime([&] { ++terms; }));
  EXPECT_TRUE(once.CallOnceLastTime([&] { ++terms; }));
  EXPECT_EQ(terms, 1);
  EXPECT_TRUE(once.IsTerminated());

  // Users back at 0: the next first user initialises again.
  once.CallOnceFirstTime([&] { ++inits; });
  EXPECT_EQ(inits.load(), 2);
  EXPECT_TRUE(once.CallOnceLastTime([] {}));
}

TEST(SingleInitAndSingleTerm, FailedOrMissingInitialisationIsRetriedAndNotTerminated) {
  Sync::SingleInitAndSingleTerm once;
  // An exception from the initialiser reaches the caller, and the failed user is not counted. An
  // empty std::function throws when it is called and must leave the same state, so the next user
  // can try again.
  EXPECT_THROW(once.CallOnceFirstTime([] { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_THROW(once.CallOnceFirstTime(std::function<void()>()), std::bad_function_call);
  EXPECT_EQ(once.Users(), 0);
  EXPECT_FALSE(once.IsInitialised());

  int calls = 0;
  once.CallOnceFirstTime([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(once.CallOnceLastTime([] {}));

  // Last user of a never-initialised guard: no termination.
  Sync::SingleInitAndSingleTerm never;
  EXPECT_FALSE(never.CallOnceLastTime([&] { ++calls; }));
  EXPECT_EQ(calls, 1);
}

TEST(Spinner, LockWaitsForTheHolderToRelease) {
  std::atomic<long> value{0};
  Sync::spinner::Lock(value);
  EXPECT_TRUE(Sync::spinner::IsLocked(value));
  EXPECT_FALSE(Sync::spinner::TryLock(value));
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    Sync::spinner::Lock(value);
    acquired.store(true);
    Sync::spinner::Release(value);
  });
  // The pause gives the other thread time to reach Lock. If it starts late the check below still
  // holds, since the lock is not released before it.
  os::MyThread::Sleep(30);
  EXPECT_FALSE(acquired.load());
  Sync::spinner::Release(value);
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_FALSE(Sync::spinner::IsLocked(value));
}

}  // namespace
