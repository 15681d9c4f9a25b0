#include "net/manager/callback_ring.h"

#include <gtest/gtest.h>

#include <future>

#include "../net_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;

class Job : public Network::ICallbackJob {
 public:
  Job(int kind, std::function<void()> run) : ICallbackJob(kind), run_(std::move(run)) {}
  void Run() override { run_(); }

 private:
  std::function<void()> run_;
};

TEST(CallbackRingTest, AFullRingDropsDatagramsAndHoldsStreamData) {
  ScopedTestEnvironment env;
  NetManager manager(L"ring", true, true);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  std::atomic<bool> blocking{false};
  // The first job keeps the consumer busy until the test lets it go.
  manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] {
    blocking = true;
    released.wait();
    ++ran;
  }));
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  for (int i = 0; i < 8192; ++i)
    manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] { ++ran; }));
  std::atomic<bool> udpRan{false};
  manager.NotifyPacketReceived(
      std::make_shared<Job>(Network::kSockTypeUdp, [&] { udpRan = true; }));  // dropped at once
  std::atomic<bool> tcpQueued{false};
  std::thread producer([&] {
    manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] { ++ran; }));
    tcpQueued = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(tcpQueued.load());  // waits for room
  release.set_value();
  producer.join();
  EXPECT_TRUE(Eventually([&] { return ran.load() == 8194; }));
  EXPECT_FALSE(udpRan.load());
  manager.Stop();
}

TEST(CallbackRingTest, JobsLeftAtStopAreDroppedUnrun) {
  ScopedTestEnvironment env;
  NetManager manager(L"ring", true, true);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocking{false};
  std::atomic<int> ran{0};
  manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] {
    blocking = true;
    released.wait();
  }));
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  for (int i = 0; i < 10; ++i)
    manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] { ++ran; }));
  std::thread stopper([&] { manager.Stop(); });
  // The blocking job ends only once the stop has begun, however late the
  // stopper is scheduled.
  EXPECT_TRUE(Eventually([&] { return !manager.IsStarted(); }));
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(manager.GetCallbackRing()->ReadIndex(), 0u);
  EXPECT_EQ(manager.GetCallbackRing()->WriteIndex(), 0u);
  // Started again, the ring is empty and runs new jobs.
  ASSERT_TRUE(manager.Start());
  manager.NotifyPacketReceived(std::make_shared<Job>(Network::kSockTypeTcp, [&] { ++ran; }));
  EXPECT_TRUE(Eventually([&] { return ran.load() == 1; }));
}

}  // namespace
