#include "net/tls/tls_timers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "../net_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;
using Network::TlsTimerManagerImpl;

// A test socket that counts its timer events and may act in them.
class TimedSock : public TestSock {
 public:
  using TestSock::TestSock;
  void OnTimerEvent() override {
    fired.fetch_add(1);
    if (onTimer) onTimer();
  }
  std::atomic<int> fired{0};
  std::function<void()> onTimer;
};

std::shared_ptr<TimedSock> OpenSock(NetManager& manager) {
  auto sock = std::make_shared<TimedSock>(manager);
  manager.AddSocketToService(sock);
  EXPECT_TRUE(sock->Open(::socket(AF_INET, SOCK_STREAM, 0)));
  return sock;
}

// Runs the table until the condition holds (at most 10 s).
bool RunUntil(TlsTimerManagerImpl& table, std::function<bool()> const& done) {
  return Eventually(
      [&] {
        (void)table.CheckAndRunAll();
        return done();
      },
      10000ms);
}

class TlsTimersTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;
  NetManager manager_{L"timers", false, false};
  TlsTimerManagerImpl table_;
};

TEST_F(TlsTimersTest, NearestTimerAndFiringOnce) {
  EXPECT_EQ(table_.CheckAndRunAll(), -1);
  auto near = OpenSock(manager_);
  auto far = OpenSock(manager_);
  ASSERT_TRUE(table_.SetTimerEvent(*far, 2000));
  ASSERT_TRUE(table_.SetTimerEvent(*near, 400));
  int const left = table_.CheckAndRunAll();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 400);
  ASSERT_TRUE(RunUntil(table_, [&] { return near->fired.load() == 1; }));
  EXPECT_EQ(far->fired.load(), 0);
  EXPECT_EQ(table_.Size(), 1u);  // the fired entry left the table
  int const rest = table_.CheckAndRunAll();
  EXPECT_GT(rest, 0);
  EXPECT_LE(rest, 2000);
  std::this_thread::sleep_for(500ms);
  (void)table_.CheckAndRunAll();
  EXPECT_EQ(near->fired.load(), 1);  // once only

  // Arming again restarts the period, with the new period.
  ASSERT_TRUE(table_.SetTimerEvent(*far, 5000));
  int const restarted = table_.CheckAndRunAll();
  EXPECT_GT(restarted, 2000);
  EXPECT_LE(restarted, 5000);
  near->Close();
  far->Close();
}

TEST_F(TlsTimersTest, ClearedEntriesStayUntilTheNextRunAndNeverFire) {
  auto sock = OpenSock(manager_);
  ASSERT_TRUE(table_.SetTimerEvent(*sock, 1));
  EXPECT_TRUE(table_.ClearTimerEvent(*sock));
  EXPECT_TRUE(table_.ClearTimerEvent(*sock));  // still there
  EXPECT_EQ(table_.Size(), 1u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(table_.CheckAndRunAll(), -1);
  EXPECT_EQ(table_.Size(), 0u);
  EXPECT_FALSE(table_.ClearTimerEvent(*sock));
  EXPECT_EQ(sock->fired.load(), 0);

  // Without a descriptor nothing is stored; an expired timer whose socket
  // lost its descriptor is dropped without a call.
  auto closed = std::make_shared<TimedSock>(manager_);
  EXPECT_FALSE(table_.SetTimerEvent(*closed, 10));
  EXPECT_EQ(table_.Size(), 0u);
  ASSERT_TRUE(table_.SetTimerEvent(*sock, 1));
  std::this_thread::sleep_for(20ms);
  sock->Close();
  EXPECT_EQ(table_.CheckAndRunAll(), -1);
  EXPECT_EQ(sock->fired.load(), 0);
  EXPECT_EQ(table_.Size(), 0u);
}

// A callback may arm a new timer for its own socket and close it.
TEST_F(TlsTimersTest, ACallbackMayRearmOrCloseItsSocket) {
  auto sock = OpenSock(manager_);
  sock->onTimer = [&] {
    if (sock->fired.load() == 1)
      EXPECT_TRUE(table_.SetTimerEvent(*sock, 1));
    else
      sock->Close();
  };
  ASSERT_TRUE(table_.SetTimerEvent(*sock, 1));
  ASSERT_TRUE(RunUntil(table_, [&] { return sock->fired.load() == 2; }));
  EXPECT_FALSE(sock->IsHandleValid());
  (void)table_.CheckAndRunAll();
  EXPECT_EQ(table_.Size(), 0u);
}

// A closed socket's entry does not stand in for the next socket that gets
// the same descriptor number: the new socket's timer runs and fires, and
// the old socket cannot clear it.
TEST_F(TlsTimersTest, AReusedDescriptorGetsATimerOfItsOwn) {
  auto old = OpenSock(manager_);
  int const fd = old->GetSystemHandle();
  ASSERT_TRUE(table_.SetTimerEvent(*old, 3000));
  EXPECT_TRUE(table_.ClearTimerEvent(*old));  // as the manager does on close
  old->Close();
  auto next = OpenSock(manager_);
  ASSERT_EQ(next->GetSystemHandle(), fd);  // the number came back
  ASSERT_TRUE(table_.SetTimerEvent(*next, 50));
  EXPECT_FALSE(table_.ClearTimerEvent(*old));
  ASSERT_TRUE(RunUntil(table_, [&] { return next->fired.load() == 1; }));
  EXPECT_EQ(old->fired.load(), 0);
  next->Close();
}

// The manager runs its table on the service thread and bounds its wait by
// the nearest timer.
TEST_F(TlsTimersTest, TheManagerFiresTimersOnItsServiceThread) {
  NetManager manager(L"timerloop", true, false);
  auto sock = OpenSock(manager);
  std::atomic<bool> onServiceThread{false};
  std::atomic<bool> called{false};  // set after the check: `fired` counts before the callback
  sock->onTimer = [&] {
    onServiceThread.store(manager.IsMyThread());
    called.store(true);
  };
  ASSERT_TRUE(manager.SetTimerEvent(*sock, 250));
  ASSERT_TRUE(Eventually([&] { return called.load(); }));
  EXPECT_EQ(sock->fired.load(), 1);
  EXPECT_TRUE(onServiceThread.load());
  sock->Close();
}

}  // namespace
