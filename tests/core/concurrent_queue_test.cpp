/*
 * Pins down the queue's contract on a single thread: order of elements, what closing and reopening
 * change, and what emptying it releases. No second thread takes part, so locking is not exercised
 * here.
 */
#include "core/events/concurrent_queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ConcurrentQueue, FirstInFirstOutAndAClosedQueueDropsPushes) {
  ConcurrentQueue<int> queue;
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.Pop().has_value());
  EXPECT_TRUE(queue.Push(1));
  EXPECT_TRUE(queue.Push(2));
  queue.Close();
  EXPECT_FALSE(queue.Push(3));
  EXPECT_EQ(queue.Pop(), 1) << "closing keeps what is queued";
  queue.Reopen();
  EXPECT_TRUE(queue.Push(4));
  ConcurrentQueue<int>::Items taken;
  queue.TakeAll(taken);
  ASSERT_EQ(taken.Size(), 2u);
  EXPECT_EQ(taken[0], 2) << "oldest at the front";
  EXPECT_EQ(taken[1], 4);
  EXPECT_TRUE(queue.IsEmpty());
  queue.Push(5);
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(ConcurrentQueue, ClearReleasesTheElements) {
  ConcurrentQueue<std::shared_ptr<int>> queue;
  auto element = std::make_shared<int>(7);
  std::weak_ptr<int> watch = element;
  // The move leaves the queue as sole owner, so the weak pointer expires just when Clear destroys
  // the element.
  queue.Push(std::move(element));
  queue.Clear();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
