// The acknowledged send queue with a short reply timeout: one frame at a
// time, released only by the acknowledgement of its own type, dropped
// after the timeout, and the whole queue cleared after three misses.

#include "panel/link/message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link_test_support.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using DotMatrix::Message;
using DotMatrix::MessageQueue;
using panel_test::WaitUntil;

constexpr auto kTimeout = 100ms;

// Plays the panel behind the queue: records each frame's type and its
// first payload byte (the tests number their frames there) and, for the
// numbers it is told, acknowledges at once from inside the transmit call,
// as a fast panel would, so no test depends on the timing of its thread.
class Panel {
 public:
  explicit Panel(MessageQueue& queue) : queue_(queue) {}
  void AnswerFrom(std::uint8_t number) {
    std::lock_guard lock(mutex_);
    answerFrom_ = number;
  }
  void Take(Message const& message, unsigned) {
    std::lock_guard lock(mutex_);
    frames_.push_back({message.TypeByte(), message.Payload()[0]});
    if (message.Payload()[0] >= answerFrom_) queue_.NotifyOnReply(message.TypeByte());
    changed_.notify_all();
  }
  // Waits until `count` frames went out; false when they did not in time.
  bool WaitCount(std::size_t count, std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
  }
  std::vector<std::pair<int, int>> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  MessageQueue& queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, int>> frames_;
  std::uint8_t answerFrom_ = 255;
};

Message Frame(std::uint8_t type, std::uint8_t number) {
  Message message;
  message.SetHeader(Message::kRequest, type);
  message.Payload()[0] = number;
  return message;
}

// The queue and its panel; the timeout is long where a test must not see
// one by accident on a loaded machine.
class QueueTest : public testing::Test {
 protected:
  void Begin(std::chrono::milliseconds timeout) {
    queue_ = std::make_unique<MessageQueue>(timeout);
    panel_ = std::make_unique<Panel>(*queue_);
    queue_->SetTransmitCallback([this](Message const& m, unsigned n) { panel_->Take(m, n); });
    queue_->Start();
  }
  void TearDown() override {
    if (queue_) queue_->Stop();
  }
  void Add(std::uint8_t type, std::uint8_t number, bool waitForAck = true) {
    queue_->AddMessage(Frame(type, number), 3, waitForAck);
  }

  ScopedTestEnvironment env_;
  std::unique_ptr<MessageQueue> queue_;
  std::unique_ptr<Panel> panel_;
};

TEST_F(QueueTest, AFrameHoldsTheQueueUntilTheAcknowledgementOfItsType) {
  Begin(60s);
  Add(1, 1);
  Add(21, 2);
  Add(1, 3, false);
  ASSERT_TRUE(panel_->WaitCount(1));
  // Acknowledgements of other types do not release it.
  queue_->NotifyOnReply(21);
  queue_->NotifyOnReply(14);
  EXPECT_FALSE(panel_->WaitCount(2, 50ms));
  queue_->NotifyOnReply(1);
  ASSERT_TRUE(panel_->WaitCount(2));
  queue_->NotifyOnReply(21);
  // The frame without wait follows at once.
  ASSERT_TRUE(panel_->WaitCount(3));
  EXPECT_EQ(panel_->Frames(), (std::vector<std::pair<int, int>>{{1, 1}, {21, 2}, {1, 3}}));
  EXPECT_TRUE(WaitUntil([&] { return queue_->GetTransmittedCount() == 3; }));
  EXPECT_EQ(queue_->GetDroppedCount(), 0u);
}

TEST_F(QueueTest, ALateAcknowledgementDoesNotReleaseTheNextFrame) {
  Begin(kTimeout);
  Add(1, 1);
  ASSERT_TRUE(WaitUntil([&] { return queue_->GetDroppedCount() == 1; }));
  queue_->NotifyOnReply(1);  // frame 1's, after its timeout
  panel_->AnswerFrom(3);
  Add(1, 2);
  Add(1, 3);
  ASSERT_TRUE(panel_->WaitCount(3));
  EXPECT_EQ(queue_->GetDroppedCount(), 2u) << "the late acknowledgement released frame 2";
}

TEST_F(QueueTest, ThreeMissesInARowClearTheQueueAndTheCountStartsAgain) {
  Begin(kTimeout);
  for (std::uint8_t n = 1; n <= 6; ++n) Add(1, n);
  ASSERT_TRUE(WaitUntil([&] { return queue_->GetClearCount() == 1; }));
  // Frames 4 to 6 went with the clear.
  EXPECT_EQ(panel_->Frames().size(), 3u);
  EXPECT_EQ(queue_->GetQueuedCount(), 0u);
  EXPECT_EQ(queue_->GetDroppedCount(), 6u);
  // Two misses, an answer, two misses: no clear.
  panel_->AnswerFrom(9);
  for (std::uint8_t n = 7; n <= 9; ++n) Add(1, n);
  ASSERT_TRUE(panel_->WaitCount(6));
  panel_->AnswerFrom(255);
  Add(1, 10);
  Add(1, 11);
  ASSERT_TRUE(WaitUntil([&] { return queue_->GetDroppedCount() == 10; }));
  EXPECT_EQ(queue_->GetClearCount(), 1u);
  EXPECT_EQ(panel_->Frames().size(), 8u);
}

TEST_F(QueueTest, AFullQueueDropsWhatComesBeyondItsLimit) {
  Begin(60s);
  Add(1, 0);  // holds the queue
  ASSERT_TRUE(panel_->WaitCount(1));
  for (unsigned n = 0; n < MessageQueue::kMaxQueued + 10; ++n) Add(2, 0, false);
  EXPECT_EQ(queue_->GetQueuedCount(), MessageQueue::kMaxQueued);
  EXPECT_EQ(queue_->GetDroppedCount(), 10u);
  queue_->NotifyOnReply(1);
  EXPECT_TRUE(panel_->WaitCount(1 + MessageQueue::kMaxQueued));
}

TEST(MessageQueueStop, StopHandsOnWhatIsQueuedWithoutWaiting) {
  ScopedTestEnvironment env;
  auto const start = std::chrono::steady_clock::now();
  MessageQueue queue;  // the real 1 s
  Panel sent(queue);
  {
    queue.SetTransmitCallback([&](Message const& m, unsigned n) { sent.Take(m, n); });
    queue.Start();
    for (std::uint8_t n = 1; n <= 5; ++n) queue.AddMessage(Frame(1, n), 3, true);
    EXPECT_TRUE(sent.WaitCount(1));
    queue.Stop();
  }
  EXPECT_EQ(sent.Frames().size(), 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
