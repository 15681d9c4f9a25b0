#include "net/manager/net_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "../net_test_util.h"
#include "net/manager/net_factory.h"
#include "support/allocation_counter.h"
#include "support/lock_reports_off.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;

// A pipe whose read end a TestSock serves; writing makes it readable.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    if (fds[1] >= 0) ::close(fds[1]);
  }
  int TakeReadEnd() {
    int const fd = fds[0];
    fds[0] = -1;
    return fd;
  }
  void Poke() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  int fds[2] = {-1, -1};
};

TEST(NetManagerTest, EpollBitsBecomeHandlerBits) {
  using namespace Network;
  struct Case {
    std::uint32_t events;
    int type;
    unsigned bits;
  } const cases[] = {
      {EPOLLIN, kSockTypeTcp, FD_READ},
      {EPOLLRDNORM, kSockTypeTcp, FD_READ},
      {EPOLLIN, kSockTypeListen, FD_READ | FD_ACCEPT},
      {EPOLLOUT | EPOLLWRNORM, kSockTypeTcp, FD_WRITE},
      {EPOLLHUP, kSockTypeTcp, FD_CLOSE},
      {EPOLLRDHUP | EPOLLIN, kSockTypeTcp, FD_CLOSE | FD_READ},
      {EPOLLERR, kSockTypeUdp, SOCK_ERR},
      {EPOLLPRI, kSockTypeTcp, FD_OOB},
      {EPOLLRDBAND, kSockTypeTcp, FD_OOB},
  };
  for (Case const& c : cases)
    EXPECT_EQ(HandlerBitsForEpollEvents(c.events, c.type), c.bits) << std::hex << c.events;

  unsigned const tcp = FD_READ | FD_WRITE | FD_OOB | FD_CLOSE;
  EXPECT_EQ(EpollMaskForHandlerMask(tcp, false), EPOLLIN | EPOLLPRI | EPOLLHUP | EPOLLRDHUP);
  EXPECT_EQ(EpollMaskForHandlerMask(tcp, true),
            EPOLLIN | EPOLLOUT | EPOLLPRI | EPOLLHUP | EPOLLRDHUP);
  EXPECT_EQ(EpollMaskForHandlerMask(tcp | FD_CONNECT, false) & EPOLLOUT, EPOLLOUT);
  EXPECT_EQ(EpollMaskForHandlerMask(FD_ACCEPT, true), static_cast<std::uint32_t>(EPOLLIN));

  EXPECT_EQ(EpollMaskToStr(0), L"");
  EXPECT_EQ(EpollMaskToStr(EPOLLOUT | EPOLLIN), L":EPOLLIN:EPOLLOUT");
  EXPECT_EQ(EpollMaskToStr(EPOLLET | EPOLLRDHUP | EPOLLERR), L":EPOLLERR:EPOLLRDHUP:EPOLLET");
  EXPECT_TRUE(InitWinSocks());
}

TEST(NetManagerTest, StartStopAndEverySocketClosedAfterStop) {
  ScopedTestEnvironment env;
  NetManager idle(L"idle", false, false);
  EXPECT_FALSE(idle.IsStarted());
  idle.Stop();  // never started: nothing to do
  EXPECT_TRUE(idle.IsOsSetupOk());

  auto manager = Network::NetFactory::CreateNetManager(L"svc", true, 0, false);
  auto* impl = dynamic_cast<NetManager*>(manager.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_TRUE(manager->IsStarted());
  EXPECT_TRUE(manager->Start());

  auto user = std::make_shared<RecordingUser>();
  std::vector<Connection> connections;
  for (int i = 0; i < 3; ++i) connections.push_back(AdoptedConnection(*impl, user));
  auto unopened = manager->CreateTcpSock();
  EXPECT_EQ(manager->GetNumSockets(), 4u);
  EXPECT_EQ(manager->GetLoadFactor(), 4000u);

  manager->Stop();
  EXPECT_FALSE(manager->IsStarted());
  EXPECT_EQ(manager->GetNumSockets(), 0u);
  for (auto& c : connections) {
    EXPECT_FALSE(c.sock->IsHandleValid());
    EXPECT_EQ(c.sock->GetConnectState(), Network::kDisconnected);
    EXPECT_EQ(ReadBytes(c.peer, 1).size(), 0u);  // the peer sees the end
    ::close(c.peer);
  }
  EXPECT_EQ(user->Closes() + user->Errors(), 0u);  // closing by Stop tells no user

  // Started again, the manager serves new sockets.
  EXPECT_TRUE(manager->Start());
  Connection again = AdoptedConnection(*impl, user);
  ASSERT_TRUE(again.sock);
  ASSERT_TRUE(WriteAll(again.peer, "ping", 4));
  EXPECT_TRUE(Eventually([&] { return user->Bytes() == 4; }));
  manager.reset();
  ::close(again.peer);
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"NetManager \"svc\" ended"), 2);
  EXPECT_EQ(CountContaining(texts, L"NetManager \"svc\" destroyed"), 1);
}

TEST(NetManagerTest, SendsQueuedFromOtherThreadsRunOnTheServiceThread) {
  ScopedTestEnvironment env;
  NetManager manager(L"svc", true, false);
  Pipe pipe;
  auto sock = ServedTestSock(manager);
  ASSERT_TRUE(sock->Open(pipe.TakeReadEnd()));
  std::atomic<bool> onServiceThread{false};
  sock->OnEvents([&](unsigned bits) {
    if (bits == Network::IDLE) {
      onServiceThread = manager.IsMyThread();
      sock->readyToSend = false;
    }
  });
  EXPECT_FALSE(manager.IsMyThread());
  sock->readyToSend = true;
  manager.NotifyPacketsReadyToSend(*sock);
  EXPECT_TRUE(Eventually([&] { return !sock->readyToSend.load(); }));
  EXPECT_TRUE(onServiceThread.load());
}

// Bursts of sends queued from another thread while the service thread is
// draining its wake-up pipe: a wake-up lost there would leave every later
// burst waiting for the one-second time-out.
TEST(NetManagerTest, NoWakeUpIsLostUnderBurstsOfSends) {
  ScopedTestEnvironment env;
  NetManager manager(L"kicks", true, false);
  Pipe pipe;
  auto sock = ServedTestSock(manager);
  ASSERT_TRUE(sock->Open(pipe.TakeReadEnd()));
  std::atomic<int> handled{0};
  sock->OnEvents([&](unsigned bits) {
    if ((bits & Network::IDLE) != 0) {
      sock->readyToSend = false;
      ++handled;
    }
  });
  auto const start = std::chrono::steady_clock::now();
  for (int burst = 0; burst < 200; ++burst) {
    int const before = handled.load();
    for (int i = 0; i < 50; ++i) {
      sock->readyToSend = true;
      manager.NotifyPacketsReadyToSend(*sock);
    }
    ASSERT_TRUE(Eventually([&] { return handled.load() > before && !sock->readyToSend.load(); }));
    // About a millisecond a burst; a lost wake-up costs a second a burst.
    ASSERT_LT(std::chrono::steady_clock::now() - start, 60s) << burst;
  }
}

// A socket with data to send that notes, as the service thread sends it,
// that thread's allocation count; it allocates nothing itself.
class CountingSendSock : public TestSock {
 public:
  using TestSock::TestSock;
  int HandleSocketEvents(unsigned bits) override {
    if ((bits & Network::IDLE) != 0) {
      allocations.store(test_support::ThreadAllocations());
      readyToSend = false;
      sent.fetch_add(1);
    }
    return 1;
  }
  std::atomic<std::uint64_t> allocations{0};
  std::atomic<int> sent{0};
};

// A socket whose read event holds the service thread until released.
class HoldingSock : public TestSock {
 public:
  using TestSock::TestSock;
  int HandleSocketEvents(unsigned bits) override {
    if ((bits & Network::FD_READ) == 0) return 1;
    char byte = 0;
    (void)::read(GetSystemHandle(), &byte, 1);
    entered.set_value();
    (void)released.wait_for(kPatience);
    return 1;
  }
  std::promise<void> entered;
  std::shared_future<void> released;
};

// The service thread's pass over the sockets with data to send allocates
// nothing in steady state, however many of them it finds ready at once: a
// pass that has only ever found one ready meets three (the thread was held
// in another socket's handler while they were queued, as a loaded machine
// holds it).
TEST(NetManagerTest, APassThatFindsEverySocketReadyAtOnceAllocatesNothing) {
  ScopedTestEnvironment env;
  test_support::LockReportsOff const quiet;  // a report of a stretched lock allocates
  NetManager manager(L"sends", true, false);
  std::vector<Pipe> pipes(4);
  std::vector<std::shared_ptr<CountingSendSock>> senders;
  for (std::size_t i = 0; i < 3; ++i) {
    senders.push_back(std::make_shared<CountingSendSock>(manager));
    manager.AddSocketToService(senders.back());
    ASSERT_TRUE(senders.back()->Open(pipes[i].TakeReadEnd()));
  }
  std::promise<void> release;
  auto holder = std::make_shared<HoldingSock>(manager);
  holder->released = release.get_future().share();
  manager.AddSocketToService(holder);
  ASSERT_TRUE(holder->Open(pipes[3].TakeReadEnd()));

  CountingSendSock& first = *senders[0];
  for (int i = 1; i <= 50; ++i) {
    first.readyToSend = true;
    manager.NotifyPacketsReadyToSend(first);
    ASSERT_TRUE(Eventually([&] { return first.sent.load() == i; })) << "send " << i;
  }
  std::uint64_t const steady = first.allocations.load();

  pipes[3].Poke();
  ASSERT_EQ(holder->entered.get_future().wait_for(kPatience), std::future_status::ready)
      << "the service thread never entered the holding handler";
  for (auto& sender : senders) {
    sender->readyToSend = true;
    manager.NotifyPacketsReadyToSend(*sender);
  }
  release.set_value();
  for (auto& sender : senders)
    ASSERT_TRUE(Eventually([&] { return !sender->readyToSend.load(); })) << "a send never ran";
  std::uint64_t latest = 0;
  for (auto& sender : senders) latest = std::max(latest, sender->allocations.load());
  EXPECT_EQ(latest - steady, 0u) << "allocations by the service thread for the pass with three "
                                    "sockets ready";
  for (auto& sender : senders) sender->Close();
  holder->Close();
}

class FakeTimers : public Network::ITlsTimerTable {
 public:
  bool SetTimerEvent(Network::BaseSock&, unsigned int) override { return true; }
  bool ClearTimerEvent(Network::BaseSock&) override { return false; }
  int CheckAndRunAll() override {
    ++runs;
    return next.load();
  }
  std::atomic<int> next{-1};
  std::atomic<int> runs{0};
};

TEST(NetManagerTest, TheNearestTimerBoundsTheWait) {
  ScopedTestEnvironment env;
  NetManager manager(L"timers", false, false);
  auto timers = std::make_unique<FakeTimers>();
  FakeTimers* table = timers.get();
  auto sock = ServedTestSock(manager);
  EXPECT_FALSE(manager.SetTimerEvent(*sock, 3000));  // no table yet
  manager.SetTlsTimerTable(std::move(timers));
  EXPECT_TRUE(manager.SetTimerEvent(*sock, 3000));
  EXPECT_FALSE(manager.ClearTimerEvent(*sock));

  struct Case {
    int nearest;
    std::uint64_t waitMs;
  } const cases[] = {{250, 250}, {1, 1}, {999, 999}, {-1, 1000}, {0, 1000}, {5000, 1000}};
  ASSERT_TRUE(manager.Start());
  for (Case const& c : cases) {
    table->next = c.nearest;
    int const runs = table->runs.load();
    // Two passes later the wait in force is the one this answer gives.
    ASSERT_TRUE(Eventually([&] { return table->runs.load() >= runs + 2; }));
    EXPECT_EQ(manager.GetLastWaitMs(), c.waitMs) << c.nearest;
    manager.KickOutOfWaiting();
  }
}

TEST(NetManagerTest, ConnectCompletionAndListenerAccept) {
  ScopedTestEnvironment env;
  NetManager manager(L"bits", false, false);
  // A descriptor that is readable and writable at once: a connecting
  // socket gets FD_CONNECT alone, a listening one FD_READ with FD_ACCEPT.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  auto connecting = ServedTestSock(manager);
  connecting->connecting = true;
  connecting->mask = Network::FD_READ | Network::FD_WRITE | Network::FD_CONNECT;
  ASSERT_TRUE(connecting->Open(pair[0]));
  connecting->OnEvents([&](unsigned) { connecting->connecting = false; });

  Pipe pipe;
  auto listening = ServedTestSock(manager, Network::kSockTypeListen);
  listening->mask = Network::FD_ACCEPT;
  ASSERT_TRUE(listening->Open(pipe.TakeReadEnd()));
  pipe.Poke();
  listening->OnEvents([&](unsigned) {
    char byte;
    (void)!::read(listening->GetSystemHandle(), &byte, 1);
  });

  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([&] { return !connecting->Handled().empty(); }));
  EXPECT_EQ(connecting->Handled().front(), Network::FD_CONNECT);
  ASSERT_TRUE(Eventually([&] { return !listening->Handled().empty(); }));
  EXPECT_EQ(listening->Handled().front(), Network::FD_READ | Network::FD_ACCEPT);
  manager.Stop();
  ::close(pair[1]);
}

TEST(NetManagerTest, StaleEventsNeverReachALaterRegistration) {
  ScopedTestEnvironment env;
  NetManager manager(L"stale", false, false);
  // Both sockets are readable before the thread runs, so their events come
  // in one batch; whichever is handled first closes the other and opens it
  // again on a fresh, silent descriptor.
  Pipe first;
  Pipe second;
  auto a = ServedTestSock(manager);
  auto b = ServedTestSock(manager);
  ASSERT_TRUE(a->Open(first.TakeReadEnd()));
  ASSERT_TRUE(b->Open(second.TakeReadEnd()));
  first.Poke();
  second.Poke();
  Pipe spareA;
  Pipe spareB;
  std::atomic<int> reopened{0};
  auto reopen = [&](TestSock& self, TestSock& other, Pipe& spare) {
    char byte;
    (void)!::read(self.GetSystemHandle(), &byte, 1);
    if (reopened.exchange(1) != 0) return;
    other.Close();
    EXPECT_TRUE(other.Open(spare.TakeReadEnd()));
  };
  a->OnEvents([&](unsigned) { reopen(*a, *b, spareB); });
  b->OnEvents([&](unsigned) { reopen(*b, *a, spareA); });
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(Eventually([&] { return reopened.load() == 1; }));
  // Let a few passes go by.
  std::uint64_t const passes = manager.GetPassCount();
  manager.KickOutOfWaiting();
  ASSERT_TRUE(Eventually([&] { return manager.GetPassCount() >= passes + 2; }));
  manager.Stop();
  // One of the two was handled; the reopened one never saw the old event.
  EXPECT_EQ(a->Handled().size() + b->Handled().size(), 1u);
}

TEST(NetManagerTest, AnExceptionFromAHandlerIsLoggedAndServiceGoesOn) {
  ScopedTestEnvironment env;
  NetManager manager(L"throw", true, false);
  Pipe bad;
  Pipe good;
  auto thrower = ServedTestSock(manager);
  auto fine = ServedTestSock(manager);
  std::atomic<int> throws{0};
  thrower->OnEvents([&](unsigned) {
    char byte;
    (void)!::read(thrower->GetSystemHandle(), &byte, 1);
    ++throws;
    throw std::runtime_error("user callback failed");
  });
  std::atomic<int> fineEvents{0};
  fine->OnEvents([&](unsigned) {
    char byte;
    (void)!::read(fine->GetSystemHandle(), &byte, 1);
    ++fineEvents;
  });
  ASSERT_TRUE(thrower->Open(bad.TakeReadEnd()));
  ASSERT_TRUE(fine->Open(good.TakeReadEnd()));
  bad.Poke();
  ASSERT_TRUE(Eventually([&] { return throws.load() == 1; }));
  good.Poke();
  bad.Poke();
  ASSERT_TRUE(Eventually([&] { return fineEvents.load() == 1 && throws.load() == 2; }));
  manager.Stop();
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"NetManager \"throw\": exception in a socket handler: user callback "
                            L"failed"),
            2);
}

TEST(NetManagerTest, APersistentWaitFailureBacksOffInsteadOfSpinning) {
  ScopedTestEnvironment env;
  NetManager manager(L"broken", true, false);
  ASSERT_TRUE(Eventually([&] { return manager.GetPassCount() >= 1; }));
  // The epoll descriptor now names a pipe: every wait fails with EINVAL.
  Pipe pipe;
  ASSERT_GE(::dup2(pipe.fds[0], manager.GetEpollHandle()), 0);
  manager.KickOutOfWaiting();
  std::uint64_t const before = manager.GetPassCount();
  std::this_thread::sleep_for(1500ms);
  std::uint64_t const passes = manager.GetPassCount() - before;
  // A spin turns many thousand times in that time; the back-off waits up to
  // a second per pass.
  EXPECT_LT(passes, 20u) << passes;
  auto const start = std::chrono::steady_clock::now();
  manager.Stop();  // the back-off wait ends with the wake-up
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Logged once; a repeat comes at most once per wall-clock minute, and a
  // minute may begin within the wait.
  long const logged = CountContaining(env.Log().Texts(), L"NetManager: epoll_wait() failure");
  EXPECT_GE(logged, 1);
  EXPECT_LE(logged, 2);
}

TEST(NetManagerTest, StopOnTheServiceThreadIsRefused) {
  ScopedTestEnvironment env;
  NetManager manager(L"self", true, false);
  Pipe pipe;
  auto sock = ServedTestSock(manager);
  std::atomic<bool> called{false};
  sock->OnEvents([&](unsigned) {
    char byte;
    (void)!::read(sock->GetSystemHandle(), &byte, 1);
    manager.Stop();
    called = true;
  });
  ASSERT_TRUE(sock->Open(pipe.TakeReadEnd()));
  pipe.Poke();
  ASSERT_TRUE(Eventually([&] { return called.load(); }));
  EXPECT_TRUE(manager.IsStarted());
  manager.Stop();
  EXPECT_FALSE(manager.IsStarted());
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Stop called on its own thread; ignored"), 1);
}

TEST(NetManagerTest, StatisticsRecordListsOnlyWhatHappened) {
  ScopedTestEnvironment env;
  NetManager manager(L"stat", false, false);
  auto sock = ServedTestSock(manager);
  manager.NotifyStatCounter(Network::INetManagerImpl::TcpRecvBytes, 100);
  manager.NotifyStatCounter(Network::INetManagerImpl::TcpRecvBytes, 23);
  manager.NotifyStatistics(Network::INetManagerImpl::TcpSend, 1000, 4000);
  manager.LogStatistics();
  manager.LogStatistics();
  std::vector<std::wstring> texts;
  for (auto const& text : env.Log().Texts())  // a loaded machine may add lock reports
    if (text.starts_with(L"STATISTICS: ")) texts.push_back(text);
  ASSERT_EQ(texts.size(), 2u);
  std::wstring const separator = env.Log().lineSeparator;
  EXPECT_EQ(texts[0], L"STATISTICS: stat: IoStat: Sockets=1 TcpRecvBytes=123" + separator +
                          L"STATISTICS: stat: TcpSend (mks): steps=1" +
                          texts[0].substr(texts[0].find(L" max=")));
  EXPECT_EQ(texts[1], L"STATISTICS: stat: IoStat: Sockets=1");

  // Switched off by its stream, nothing is counted.
  env.Log().SetLogEnabled(L"NetManager-quiet-Stat", false);
  NetManager quiet(L"quiet", false, false);
  quiet.NotifyStatCounter(Network::INetManagerImpl::TcpRecvBytes, 100);
  EXPECT_EQ(quiet.GetStatCounter(Network::INetManagerImpl::TcpRecvBytes), 0u);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"\"quiet\" created; statistic is OFF"), 1);
}

}  // namespace
