#include "net/json/json_tcp_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text/text.h"
#include "json_test_util.h"
#include "net/json/json_message_xchange_impl.h"
#include "support/patience.h"
#include "support/test_environment.h"
#include "support/thread_state.h"

namespace {

using namespace json_test;
using namespace std::chrono_literals;
using Network::JsonTcpConnect;

class JsonTcpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Log().SetLogEnabled(L"JsonTcpManager", true);
    env_.Log().SetLogLevel(2);
    manager_ = Network::JsonTcpManager::Create({L"Test"}, 0, net_, nullptr);
  }
  void Init(Network::JsonTcpKeepAliveSettings keepAlive,
            Network::IJsonTcpReceiver* receiver = nullptr) {
    Network::JsonTcpManagerInfo info;
    info.keepAlive = keepAlive;
    info.receiver = receiver != nullptr ? receiver : &receiver_;
    info.msgFactory = &catalogue_;
    ASSERT_TRUE(manager_->Init(info).IsOk());
    ASSERT_TRUE(manager_->Start().IsOk());
  }
  std::shared_ptr<JsonTcpConnect> Connect(std::shared_ptr<FakeSock>& sock, int state) {
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    EXPECT_TRUE(
        manager_->CreateClientConnect(connect, {}, net_test::Loopback(9), L"c", false).IsOk());
    sock = net_.made.back();
    sock->state.store(state);
    return std::dynamic_pointer_cast<JsonTcpConnect>(connect);
  }

  ScopedTestEnvironment env_;
  FakeNetManager net_;
  RecordingReceiver receiver_;
  Catalogue catalogue_;
  std::shared_ptr<Network::JsonTcpManager> manager_;
};

TEST_F(JsonTcpManagerTest, TheKeepAlivePeriodIsAtMostHalfTheTimeout) {
  struct Case {
    std::uint64_t timeout, period, stored;
  };
  for (Case const& c : std::vector<Case>{
           {1000, 500, 500}, {1000, 600, 500}, {10000, 1000, 1000}, {0, 600, 600}, {1000, 0, 0}}) {
    Init({c.timeout, c.period});
    EXPECT_EQ(manager_->KeepAlive().keepAlivePeriodMs, c.stored) << c.timeout << "/" << c.period;
    EXPECT_EQ(manager_->KeepAlive().idleTimeoutMs, c.timeout);
  }
}

TEST_F(JsonTcpManagerTest, FailedClientConnectsLeaveNothingBehind) {
  Init({0, 0});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  net_.noSockets = true;
  for (bool secure : {false, true}) {
    ErrInfo err = manager_->CreateClientConnect(connect, {}, net_test::Loopback(9), L"c", secure);
    EXPECT_EQ(err.GetErrorStr(),
              secure ? L"Can not create TCP secure socket" : L"Can not create TCP socket");
    err.Silent();
  }
  net_.noSockets = false;
  net_.failOpen = true;
  ErrInfo refused = manager_->CreateClientConnect(connect, {}, net_test::Loopback(9), L"c", false);
  EXPECT_FALSE(refused.IsOk());
  refused.Silent();
  EXPECT_FALSE(connect);
  EXPECT_EQ(manager_->ConnectCount(), 0u);
  EXPECT_TRUE(receiver_.Events().empty());
}

// The idle check or a Stop running while a new connection's socket is
// opened (here: inside Open): the idle check leaves the connection alone; a
// connection ended meanwhile is not handed out, and its socket is closed.
TEST_F(JsonTcpManagerTest, AConnectionBeingOpenedIsNeitherDroppedNorHandedOutEnded) {
  Init({10000, 1000});
  net_.onOpen = [this] { manager_->IdleBackground(); };
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  ErrInfo opened = manager_->CreateClientConnect(connect, {}, net_test::Loopback(9), L"c", false);
  EXPECT_TRUE(opened.IsOk());
  ASSERT_TRUE(connect);
  EXPECT_TRUE(std::dynamic_pointer_cast<JsonTcpConnect>(connect)->IsConnected());
  EXPECT_EQ(net_.made.back()->closes.load(), 0);
  EXPECT_EQ(manager_->ConnectCount(), 1u);
  EXPECT_EQ(receiver_.Count(L"disconnect"), 0);

  net_.onOpen = [this] { manager_->Stop(); };
  std::shared_ptr<Network::IJsonTcpConnect> ended;
  ErrInfo refused = manager_->CreateClientConnect(ended, {}, net_test::Loopback(9), L"d", false);
  EXPECT_FALSE(refused.IsOk());
  refused.Silent();
  EXPECT_FALSE(ended);
  EXPECT_EQ(net_.made.back()->state.load(), 0);  // its descriptor closed
  EXPECT_EQ(manager_->ConnectCount(), 0u);
}

// The service thread may run the new socket's events before Open has
// returned: a peer that connects and closes at once, or a connection that
// is refused. Its receiver has heard how the connection ended, so the
// caller gets the connection, ended, and no error of its own: the end is
// told once.
TEST_F(JsonTcpManagerTest, AConnectionEndedWhileItWasOpenedIsHandedOutEnded) {
  Init({0, 0});
  struct Case {
    char const* what;
    std::function<void(FakeSock&)> events;
    wchar_t const* report;
  } const cases[] = {
      {"connected and closed",
       [](FakeSock& s) {
         s.Connected();
         s.PeerCloses();
       },
       L"disconnect"},
      {"refused", [](FakeSock& s) { s.Fails(); }, L"error:"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    net_.onOpened = c.events;
    long const before = receiver_.Count(c.report);
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    ErrInfo opened = manager_->CreateClientConnect(connect, {}, net_test::Loopback(9), L"c", false);
    EXPECT_TRUE(opened.IsOk()) << opened.GetErrorStr();
    opened.Silent();
    ASSERT_TRUE(connect);
    EXPECT_FALSE(std::dynamic_pointer_cast<JsonTcpConnect>(connect)->IsConnected());
    EXPECT_EQ(receiver_.Count(c.report), before + 1);
    EXPECT_EQ(net_.made.back()->state.load(), 0);  // its descriptor closed
    EXPECT_EQ(manager_->ConnectCount(), 0u);
  }
}

TEST_F(JsonTcpManagerTest, TheIdleCheckPingsQuietPeersAndDropsSilentOnesOnce) {
  Init({0, 0});
  std::shared_ptr<FakeSock> s1, s2, s3, s4, s5;
  auto silent1 = Connect(s1, 2);
  auto silent2 = Connect(s2, 2);
  auto connecting = Connect(s3, 1);
  auto unwatched = Connect(s4, 0);
  auto quiet = Connect(s5, 2);
  for (auto const& c : {silent1, silent2, connecting}) c->SetKeepAliveSettings({100, 40});
  quiet->SetKeepAliveSettings({0, 600000});  // not due in this pass, however slow it is
  ASSERT_TRUE(quiet->Post(HelloMsg()).IsOk());  // its owner has spoken
  std::this_thread::sleep_for(150ms);
  manager_->IdleBackground();
  EXPECT_EQ(receiver_.Count(L"disconnect"), 2);
  EXPECT_FALSE(silent1->IsConnected());
  EXPECT_FALSE(silent2->IsConnected());
  EXPECT_TRUE(connecting->IsConnected());
  EXPECT_TRUE(unwatched->IsConnected());
  EXPECT_EQ(s5->sendCalls.load(), 1);  // its own message alone
  EXPECT_EQ(manager_->ReleaseListSize(), 2u);
  EXPECT_EQ(net_test::CountContaining(env_.Log().Texts(),
                                      L"127.0.0.1:9 : Disconnect peer. Peer idle timeout"),
            2);

  quiet->SetKeepAliveSettings({0, 40});
  std::this_thread::sleep_for(60ms);
  manager_->IdleBackground();
  EXPECT_EQ(receiver_.Count(L"disconnect"), 2);
  EXPECT_TRUE(connecting->IsConnected());  // connecting time is not silence
  Bytes const sent = s5->Sent();
  EXPECT_NE(std::string(sent.begin(), sent.end()).find("\"msg\":\"idle\""), std::string::npos);
  EXPECT_EQ(s3->sendCalls.load(), 0);
}

// The names of the JSON units in the bytes sent, in order.
std::vector<std::string> UnitNames(Bytes const& sent) {
  std::vector<std::string> names;
  auto begin = sent.begin();
  for (auto end = std::find(begin, sent.end(), 0); end != sent.end();
       begin = end + 1, end = std::find(begin, sent.end(), 0)) {
    JSON::Value unit;
    EXPECT_TRUE(JSON::Value::Parse(std::string(begin, end), unit));
    names.push_back(text::UTF16_UTF8(unit.TryGet<std::wstring>(L"msg", L"?")));
  }
  return names;
}

std::string Joined(std::vector<std::string> const& names) {
  std::string text;
  for (std::string const& name : names) text += name + " ";
  return text;
}

// A keep-alive keeps a conversation going and never opens one: however
// long the owner takes to send its first message (the device's "login",
// posted by a late event-queue thread), the peer hears nothing before it,
// and "idle" follows it once the link is quiet again. An outgoing and an
// accepted connection alike, each due for a keep-alive at every pass.
TEST_F(JsonTcpManagerTest, NoKeepAliveGoesOutBeforeTheOwnersFirstMessage) {
  Init({0, 1});
  struct Case {
    char const* what;
    std::function<std::shared_ptr<JsonTcpConnect>(std::shared_ptr<FakeSock>&)> make;
  } const cases[] = {
      {"outgoing", [this](std::shared_ptr<FakeSock>& sock) { return Connect(sock, 2); }},
      {"accepted",
       [this](std::shared_ptr<FakeSock>& sock) {
         sock = std::make_shared<FakeSock>(net_);
         sock->state.store(2);
         return std::dynamic_pointer_cast<JsonTcpConnect>(manager_->OnAccept(nullptr, sock).lock());
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<FakeSock> sock;
    std::shared_ptr<JsonTcpConnect> const connect = c.make(sock);
    ASSERT_TRUE(connect);
    for (int pass = 0; pass < 3; ++pass) {
      std::this_thread::sleep_for(5ms);  // past the period: every pass finds it quiet
      manager_->IdleBackground();
    }
    EXPECT_EQ(UnitNames(sock->Sent()), std::vector<std::string>())
        << "before the owner's first message the peer heard: " << Joined(UnitNames(sock->Sent()));
    ASSERT_TRUE(connect->Post(HelloMsg(L"login")).IsOk());
    std::this_thread::sleep_for(5ms);
    manager_->IdleBackground();
    EXPECT_EQ(UnitNames(sock->Sent()), (std::vector<std::string>{"login", "idle"}))
        << Joined(UnitNames(sock->Sent()));
    EXPECT_TRUE(connect->IsConnected());
  }
}

TEST_F(JsonTcpManagerTest, AcceptedSocketsAreTakenOnlyWhileStarted) {
  auto sock = std::make_shared<FakeSock>(net_);
  EXPECT_TRUE(manager_->OnAccept(nullptr, sock).expired());
  Init({0, 0});
  auto taken = manager_->OnAccept(nullptr, sock).lock();
  ASSERT_TRUE(taken);
  EXPECT_EQ(receiver_.Events(), std::vector<std::wstring>{L"accept"});
  EXPECT_EQ(manager_->ConnectCount(), 1u);
  manager_->Stop();
  EXPECT_TRUE(manager_->OnAccept(nullptr, std::make_shared<FakeSock>(net_)).expired());
  EXPECT_EQ(manager_->ConnectCount(), 0u);
  EXPECT_EQ(receiver_.Count(L"disconnect"), 1);
}

// Keeps the thread that reports an error inside the report until released,
// or runs a step of the test there.
class HoldingReceiver : public RecordingReceiver {
 public:
  void OnError(std::shared_ptr<Network::IJsonTcpConnect> connect, ErrInfo error) override {
    if (inside) inside();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, test_support::kPatience, [this] { return released_; });
    }
    RecordingReceiver::OnError(std::move(connect), std::move(error));
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::function<void()> inside;  // set before the report

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// The service thread may be telling the receiver of a connection's end
// when the receiver's owner stops the manager in order to destroy the
// receiver (the program's own stop did, and the report ran on freed
// memory). Stop returns only once that report is over; a report that stops
// the manager itself does not wait for itself.
TEST_F(JsonTcpManagerTest, StopReturnsOnlyOnceNoReportRunsOnAnotherThread) {
  {
    HoldingReceiver held;
    Init({0, 0}, &held);
    std::shared_ptr<FakeSock> sock;
    auto const connect = Connect(sock, 2);
    std::thread service([&] { sock->Fails(); });
    ASSERT_TRUE(held.WaitEntered());
    std::atomic<pid_t> stopper{0};
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
      stopper.store(test_support::CurrentThreadId());
      manager_->Stop();
      stopped.store(true);
    });
    bool const waited = test_support::WaitUntilBlocked(stopper, [&] { return stopped.load(); });
    held.Release();
    stopping.join();
    service.join();
    EXPECT_TRUE(waited) << "Stop returned while the receiver was still being told of an end";
    EXPECT_EQ(held.Count(L"error:"), 1);
  }
  auto held = std::make_shared<HoldingReceiver>();
  Init({0, 0}, held.get());
  std::shared_ptr<FakeSock> sock;
  auto const connect = Connect(sock, 2);
  auto const manager = manager_;
  auto const done = std::make_shared<std::atomic<bool>>(false);
  held->inside = [manager] { manager->Stop(); };
  held->Release();
  // Holds what it uses: on a failure it is left behind, blocked.
  std::thread service([held, sock, done] {
    sock->Fails();
    done->store(true);
  });
  if (!net_test::Eventually([&] { return done->load(); })) {
    service.detach();
    FAIL() << "a report that stops the manager waited for itself";
  }
  service.join();
  EXPECT_FALSE(manager_->IsStarted());
}

TEST(JsonMessageXchangeTest, ServerAndConnectBeforeInitFail) {
  ScopedTestEnvironment env;
  std::unique_ptr<Network::IJsonMessageXchange> x(Network::CreateJsonMessageXchange(L"X", 4));
  EXPECT_EQ(x->GetIndex(), 4u);
  EXPECT_EQ(x->GetId(), L"X");
  ErrInfo server = x->StartJsonServer(L"127.0.0.1", 1, false);
  std::wstring const serverText = server.GetErrorStr();
  EXPECT_TRUE(serverText.ends_with(L"Wrong call to StartJsonServer() before Init()")) << serverText;
  server.Silent();
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  ErrInfo client = x->ConnectToJsonServer(connect, L"127.0.0.1", 1, L"id", false);
  std::wstring const clientText = client.GetErrorStr();
  EXPECT_TRUE(clientText.ends_with(L"Wrong call to ConnectToJsonServer() before Init()"))
      << clientText;
  client.Silent();
  EXPECT_FALSE(connect);
}

// A quiet connection gets "idle" on every tick, so its sends count the
// ticks; Stop, also from inside a tick, ends them.
TEST(JsonMessageXchangeTest, TheIdleCheckRunsEverySecondUntilStopped) {
  ScopedTestEnvironment env;
  for (bool stopInsideTick : {false, true}) {
    FakeNetManager net;
    auto x = std::make_unique<Network::JsonMessageXchange>(L"X", 0);
    Network::JsonMessageXchangeInfo info;
    info.keepAlive = {0, 1};
    ASSERT_TRUE(x->Init(net, info).IsOk());
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", 9, L"id", false).IsOk());
    std::shared_ptr<FakeSock> const sock = net.made.back();
    // Its owner speaks first: the ticks' keep-alives follow.
    ASSERT_TRUE(connect->Post(HelloMsg()).IsOk());
    sock->sendCalls.store(0);
    std::atomic<int> stops{0};
    if (stopInsideTick) {
      sock->onSend = [&] {
        if (stops.fetch_add(1) == 0) x->Stop();
      };
    }
    sock->Connected();
    auto const start = std::chrono::steady_clock::now();
    ASSERT_TRUE(net_test::Eventually([&] { return sock->sendCalls.load() >= 1; }));
    if (!stopInsideTick) {
      ASSERT_TRUE(net_test::Eventually([&] { return sock->sendCalls.load() >= 3; }));
      EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
      x->Stop();
    }
    // The tick that ran into Stop does not arm the timer again.
    EXPECT_TRUE(
        net_test::Eventually([&] { return x->IdleTimerState() != cmn::SimpleTimer::Running; }));
    EXPECT_EQ(x->IdleTimerState(), cmn::SimpleTimer::Idle) << stopInsideTick;
    int const atStop = sock->sendCalls.load();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(sock->sendCalls.load(), atStop) << stopInsideTick;
  }
}

}  // namespace
