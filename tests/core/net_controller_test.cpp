// Boost.Asio runs handlers behind memory fences, which the thread sanitizer
// does not model; its queue's mutex orders them already.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "core/network/net_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/throw_exception.hpp>

#include "base/text/text.h"
#include "brain_test_util.h"
#include "core/network/net_interface_events.h"
#include "core/network/net_monitor.h"
#include "core_test_util.h"
#include "net_controller_test_util.h"
#include "netlink_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace netlink_test;
using Core::NetworkInterfaceMap;

// Makes each monitor over a fake transport and lets the test post kernel
// datagrams to the latest one.
class FakeKernel {
 public:
  Core::NetController::MonitorFactory Factory() {
    return [this](boost::asio::io_context& context) {
      auto shared = std::make_shared<FakeTransport::Shared>();
      {
        std::lock_guard lock(mutex_);
        shared_ = shared;
        context_ = &context;
      }
      return std::make_unique<Network::NetMonitor>(std::make_unique<FakeTransport>(shared));
    };
  }

  // Waits for the monitor's request number `count` (from 1) and returns its
  // sequence number.
  std::uint32_t AwaitRequest(std::size_t count) {
    std::uint32_t seq = 0;
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex_);
      if (!shared_) return false;
      std::lock_guard requests(shared_->mutex);
      if (shared_->requests.size() < count) return false;
      seq = Decode(shared_->requests[count - 1]).seq;
      return true;
    }));
    return seq;
  }

  // Forgets the last monitor: the next requests are awaited from a new one.
  void Forget() {
    std::lock_guard lock(mutex_);
    shared_.reset();
    context_ = nullptr;
  }

  void Send(Bytes bytes) {
    std::lock_guard lock(mutex_);
    FakeTransport::Post(*context_, shared_, std::move(bytes));
  }

  // lo and eth0 (index 2, 192.168.1.10/24).
  void Enumerate() {
    std::uint32_t seq = AwaitRequest(1);
    Send(Join(
        {LoLink(RTM_NEWLINK, seq, kPort), EthLink(RTM_NEWLINK, seq, kPort, 2, "eth0"), Done(seq)}));
    seq = AwaitRequest(2);
    Send(Join({V4Addr(RTM_NEWADDR, seq, kPort, 2, 10), Done(seq)}));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<FakeTransport::Shared> shared_;
  boost::asio::io_context* context_ = nullptr;
};

class NetControllerTest : public ::testing::Test {
 protected:
  NetControllerTest() {
    env_.Log().SetLogEnabled(L"NetworkController", true);
    env_.Log().SetLogLevel(4);
    controller_ = std::make_unique<Core::NetController>(brain_, store_, kernel_.Factory());
    controller_->SetSettleTime(std::chrono::milliseconds(0));
    EXPECT_TRUE(brain_.Init().IsOk());
  }
  ~NetControllerTest() override {
    brain_.Stop();
    brain_.Deinit();
  }

  std::vector<std::wstring> Logged(std::wstring const& part) const {
    std::vector<std::wstring> found;
    for (auto const& text : env_.Log().Texts())
      if (text.find(part) != std::wstring::npos) found.push_back(text);
    return found;
  }

  mutable ScopedTestEnvironment env_;
  TestBrain brain_;
  EventLog events_{brain_};
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  FakeKernel kernel_;
  std::unique_ptr<Core::NetController> controller_;
};

TEST_F(NetControllerTest, TheFirstEnumerationBecomesTheStateAndEarlierChangesAreDropped) {
  ASSERT_TRUE(brain_.Start().IsOk());
  std::uint32_t seq = kernel_.AwaitRequest(1);
  // The link dump announces lo and eth0 before the enumeration is complete:
  // nothing is written, no event.
  kernel_.Send(Join(
      {LoLink(RTM_NEWLINK, seq, kPort), EthLink(RTM_NEWLINK, seq, kPort, 2, "eth0"), Done(seq)}));
  seq = kernel_.AwaitRequest(2);
  kernel_.Send(V4Addr(RTM_NEWADDR, seq, kPort, 2, 10));
  ASSERT_TRUE(Barrier(brain_));
  EXPECT_TRUE(events_.Events().empty());
  ASSERT_EQ(store_->Writes().size(), 1u);  // the deletion at start
  EXPECT_TRUE(store_->Writes()[0].deleted);
  EXPECT_EQ(store_->Writes()[0].tag, L"");

  kernel_.Send(Done(seq));
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 1; }));
  EXPECT_EQ(events_.Events(), std::vector<std::string>{"110021"});
  ASSERT_EQ(store_->Writes().size(), 2u);
  EXPECT_FALSE(store_->Writes()[1].deleted);
  EXPECT_EQ(store_->Writes()[1].tag, L"");
  auto const state = store_->State();
  ASSERT_TRUE(state);
  ASSERT_EQ(state->size(), 2u);
  Network::NetInterface const& eth0 = state->at(L"eth0");
  EXPECT_EQ(eth0.GetIndex(), 2);
  EXPECT_EQ(eth0.GetMtu(), 1500u);
  EXPECT_EQ(eth0.GetState(), Network::InterfaceState::Running);
  EXPECT_TRUE(eth0.HasAddress("192.168.1.10"));
  EXPECT_EQ(state->at(L"lo").GetType(), Network::InterfaceType::Loopback);

  EXPECT_EQ(Logged(L"NetworkController: Start").size(), 2u);  // "Starting", "Start ... runnning"
  EXPECT_EQ(Logged(L"Start monitoring thread successful, thread is runnning").size(), 1u);
}

TEST_F(NetControllerTest, AddedAndRemovedFollowNamesAndAlwaysRaiseTheirEvents) {
  ASSERT_TRUE(brain_.Start().IsOk());
  kernel_.Enumerate();
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 1; }));
  std::size_t const writesBefore = store_->Writes().size();

  // A new link under a name already stored: the entry stays as it was, the
  // value is written all the same and the event carries the new record.
  kernel_.Send(EthLink(RTM_NEWLINK, 0, 0, 5, "eth0", 1400, 2 /* down */, 0x1003));
  // It is renamed without any other change: the monitor says nothing.
  kernel_.Send(
      Message(RTM_NEWLINK, 0, 0,
              LinkBody(5, ARPHRD_ETHER, 0x1003,
                       {Text(IFLA_IFNAME, "eth5"), U32(IFLA_MTU, 1400), U8(IFLA_OPERSTATE, 2)})));
  // Removing it: "eth5" is not stored, nothing is written, the event comes.
  kernel_.Send(Message(RTM_DELLINK, 0, 0, LinkBody(5, ARPHRD_ETHER, 0, {})));
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 4; }));
  EXPECT_EQ(events_.Events(),
            (std::vector<std::string>{"110021", "110024 eth0/5 NoCarrier",
                                      "110022 eth0/5 NoCarrier", "110023 eth5/5 NoCarrier"}));
  auto const tags = store_->Tags();
  EXPECT_EQ(std::vector<std::wstring>(tags.begin() + writesBefore, tags.end()),
            (std::vector<std::wstring>{L"NetController::InterfaceStateChanged",
                                       L"NetController::InterfaceAdded"}));
  auto const state = store_->State();
  EXPECT_EQ(state->at(L"eth0").GetIndex(), 2);
  EXPECT_EQ(state->at(L"eth0").GetMtu(), 1500u);
  // The state change reached the stored eth0, which has that name.
  EXPECT_EQ(state->at(L"eth0").GetState(), Network::InterfaceState::NoCarrier);
  EXPECT_EQ(state->size(), 2u);
  EXPECT_EQ(Logged(L"NetworkController: Network interface eth5 was removed").size(), 1u);
  EXPECT_EQ(Logged(L"NetworkController: Network interface eth0 was added").size(), 1u);

  // Removing a stored one erases its entry.
  kernel_.Send(Message(RTM_DELLINK, 0, 0, LinkBody(2, ARPHRD_ETHER, 0, {})));
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 5; }));
  EXPECT_EQ(store_->Tags().back(), L"NetController::InterfaceRemoved");
  EXPECT_EQ(store_->State()->count(L"eth0"), 0u);
}

TEST_F(NetControllerTest, StateAndAddressChangesReachTheEntryOfTheirName) {
  ASSERT_TRUE(brain_.Start().IsOk());
  kernel_.Enumerate();
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 1; }));

  // eth0 goes down.
  kernel_.Send(EthLink(RTM_NEWLINK, 0, 0, 2, "eth0", 1500, 2 /* down */, 0x1002));
  // Renamed to eth9 and up again: a state change of an interface that is
  // not stored adds it.
  kernel_.Send(EthLink(RTM_NEWLINK, 0, 0, 2, "eth9"));
  kernel_.Send(V4Addr(RTM_NEWADDR, 0, 0, 2, 44));
  kernel_.Send(V4Addr(RTM_DELADDR, 0, 0, 2, 10));
  ASSERT_TRUE(Eventually([&] {
    return !store_->Tags().empty() &&
           store_->Tags().back() == L"NetController::InterfaceAddressRemoved";
  }));
  ASSERT_TRUE(Barrier(brain_));
  EXPECT_EQ(events_.Events(),
            (std::vector<std::string>{"110021", "110024 eth0/2 Down", "110024 eth9/2 Running"}));
  auto const state = store_->State();
  EXPECT_EQ(state->at(L"eth0").GetState(), Network::InterfaceState::Down);
  Network::NetInterface const& eth9 = state->at(L"eth9");
  EXPECT_EQ(eth9.GetState(), Network::InterfaceState::Running);
  EXPECT_TRUE(eth9.HasAddress("192.168.1.44"));
  EXPECT_FALSE(eth9.HasAddress("192.168.1.10"));
  EXPECT_TRUE(state->at(L"eth0").HasAddress("192.168.1.10"));  // another entry
  auto const tags = store_->Tags();
  EXPECT_EQ(
      std::vector<std::wstring>(tags.end() - 4, tags.end()),
      (std::vector<std::wstring>{
          L"NetController::InterfaceStateChanged", L"NetController::InterfaceStateChanged",
          L"NetController::InterfaceAddressAdded", L"NetController::InterfaceAddressRemoved"}));
  EXPECT_EQ(Logged(L"NetworkController: Network interface eth0 changed state from Running to Down")
                .size(),
            1u);
  EXPECT_EQ(
      Logged(L"NetworkController: Network address 192.168.1.44 was added to interface eth9").size(),
      1u);
  EXPECT_EQ(
      Logged(L"NetworkController: Network address 192.168.1.10 was removed from interface eth9")
          .size(),
      1u);
}

TEST_F(NetControllerTest, StopEndsTheThreadAndAStartAfterItEnumeratesAfresh) {
  ASSERT_TRUE(brain_.Start().IsOk());
  kernel_.Enumerate();
  ASSERT_TRUE(Eventually([&] { return events_.Events().size() == 1; }));
  brain_.Stop();  // 110003 runs Deinit here
  EXPECT_TRUE(Logged(L"ASIO service could not be stopped").empty());
  EXPECT_EQ(Logged(L"NetworkController: Stopping monitoring thread").size(), 1u);
  std::size_t const writes = store_->Writes().size();

  // A new start makes a new context and monitor.
  kernel_.Forget();
  EXPECT_TRUE(controller_->Init().IsOk());
  kernel_.Enumerate();
  ASSERT_TRUE(Eventually([&] { return store_->Writes().size() == writes + 2; }));
  EXPECT_TRUE(store_->Writes()[writes].deleted);
  EXPECT_EQ(store_->State()->size(), 2u);
  controller_->Deinit();
  EXPECT_TRUE(Logged(L"ASIO service could not be stopped").empty());
}

// Init and Deinit at once, again and again: Deinit must find the context
// to stop even when the thread has not begun.
TEST(NetController, ADeinitRightAfterInitNeverWaitsForever) {
  ScopedTestEnvironment env;
  TestBrain brain;
  FakeKernel kernel;
  Core::NetController controller(brain, std::make_shared<MemoryStore>(), kernel.Factory());
  controller.SetSettleTime(std::chrono::milliseconds(0));
  auto done = std::async(std::launch::async, [&] {
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(controller.Init().IsOk());
      controller.Deinit();
    }
  });
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "Deinit waits for a monitoring thread that never stops";
    std::fflush(stdout);
    std::_Exit(1);  // the stuck thread cannot be joined
  }
  EXPECT_TRUE(CountContaining(env.Log().Texts(), L"could not be stopped") == 0);
}

TEST(NetController, AMonitorThatCannotStartEndsTheThreadWithItsText) {
  ScopedTestEnvironment env;
  env.Log().SetLogEnabled(L"NetworkController", true);
  TestBrain brain;
  Core::NetController controller(
      brain, std::make_shared<MemoryStore>(),
      [](boost::asio::io_context&) -> std::unique_ptr<Network::NetMonitor> {
        boost::throw_exception(
            Network::INetMonitor::Error("Cannot create netlink socket (Permission denied)"));
      });
  controller.SetSettleTime(std::chrono::milliseconds(0));
  EXPECT_TRUE(controller.Init().IsOk());
  ASSERT_TRUE(Eventually([&] {
    return CountContaining(env.Log().Texts(),
                           L"NetworkController: NetController exception: "
                           L"Cannot create netlink socket (Permission denied)") == 1;
  }));
  // The thread ended without saying it stopped: Deinit waits its second,
  // says so and joins the ended thread.
  auto const start = std::chrono::steady_clock::now();
  controller.Deinit();
  EXPECT_GE(MillisecondsSince(start), 900);
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"NetworkController: ASIO service could not be stopped during last 1 "
                            L"second"),
            1);
}

TEST(NetController, DeinitWithoutAStartSettlesForASecond) {
  ScopedTestEnvironment env;
  TestBrain brain;
  Core::NetController controller(brain, std::make_shared<MemoryStore>());
  auto const start = std::chrono::steady_clock::now();
  controller.Deinit();
  EXPECT_GE(MillisecondsSince(start), 990);
  EXPECT_TRUE(env.Log().Texts().empty());  // logging is off by default
}

}  // namespace
