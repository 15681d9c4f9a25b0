#include "net/sockets/base_sock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "../net_test_util.h"
#include "support/priority_inversion.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;

// Whether the far end of a socket pair sees the end of the stream now.
bool PeerSeesEnd(int peer) {
  ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
  char byte;
  return ::recv(peer, &byte, 1, 0) == 0;
}

TEST(BaseSockTest, CloseTellsTheManagerOnceAndShutsDownOnlyStreams) {
  ScopedTestEnvironment env;
  NetManager manager(L"base", false, false);
  struct Case {
    int type;
    bool shutdown;
  } const cases[] = {{Network::kSockTypeTcp, true},
                     {Network::kSockTypeTls, true},
                     {Network::kSockTypeUdp, false},
                     {Network::kSockTypeListen, false}};
  for (Case const& c : cases) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A second descriptor keeps the socket itself alive after close, so
    // only a shutdown ends the stream for the far end.
    int const keep = ::dup(pair[0]);
    auto sock = ServedTestSock(manager, c.type);
    ASSERT_TRUE(sock->Open(pair[0]));
    EXPECT_EQ(manager.GetNumSockets(), 1u);
    EXPECT_TRUE(sock->doClose());
    EXPECT_EQ(manager.GetNumSockets(), 0u);
    EXPECT_EQ(sock->GetServiceIndex(), -1);
    EXPECT_FALSE(sock->IsHandleValid());
    EXPECT_FALSE(sock->doClose());
    EXPECT_EQ(PeerSeesEnd(pair[1]), c.shutdown) << c.type;
    ::close(keep);
    ::close(pair[1]);
  }
  // A second close reached nobody: no consistency error was logged.
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Error:"), 0);
}

TEST(BaseSockTest, BlockingModeEventNamesAndTimes) {
  ScopedTestEnvironment env;
  NetManager manager(L"base", false, false);
  auto sock = ServedTestSock(manager);
  EXPECT_FALSE(sock->SetSocketBlockingMode(false));  // no descriptor yet
  EXPECT_EQ(sock->GetConnectTime(), 0u);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(sock->Open(pair[0]));
  EXPECT_NE(::fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(sock->SetSocketBlockingMode(true));
  EXPECT_EQ(::fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  ::close(pair[1]);

  EXPECT_EQ(Network::BaseSock::EventBitsToStr(Network::FD_READ | Network::FD_ACCEPT),
            L"FD_ACCEPT FD_READ ");
  EXPECT_EQ(Network::BaseSock::EventBitsToStr(0xFFFF),
            L"IDLE FD_ACCEPT FD_READ FD_WRITE FD_CONNECT FD_CLOSE FD_OOB SOCK_ERR ");

  // The trace lines exist only with the manager's logging on.
  env.Log().SetLogLevel(5);
  env.Log().SetLogEnabled(L"NetManager", true);
  NetManager traced(L"traced", false, false);
  auto tracedSock = ServedTestSock(traced);
  tracedSock->doLogSocketEvents(L"TCP", Network::FD_READ | Network::FD_ACCEPT);
  tracedSock->LogRecord(L"hello");
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"traced: TCP socket -1 ("), 1);
  EXPECT_EQ(CountContaining(texts, L"): handle events = FD_ACCEPT FD_READ "), 1);
  EXPECT_EQ(CountContaining(texts, L"traced: socket -1 ("), 1);
  EXPECT_EQ(CountContaining(texts, L"): hello"), 1);
}

// The manager's realtime service thread waits for a socket's lock where an
// ordinary thread holds it (a server link being opened while another link
// carries the stream): the holder runs at the waiter's priority, so a busy
// thread between the two cannot keep the service thread waiting.
TEST(BaseSockTest, ASocketsLockLendsItsWaiterItsPriority) {
  NetManager manager(L"base", false, false);
  auto sock = ServedTestSock(manager);
  Network::BaseSock::SockMutex& mutex = sock->GetSockMutex();
  test_support::Inversion const seen =
      test_support::RunInversion([&] { mutex.lock(); }, [&] { mutex.unlock(); }, 2);
  if (seen.refusal != 0)
    GTEST_SKIP() << "no realtime scheduling here: " << std::strerror(seen.refusal);
  EXPECT_TRUE(seen.middleStarted);
  EXPECT_TRUE(seen.highDone);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(seen.highWait).count(), 1000)
      << "the waiter waited for the busy thread's spin";
}

}  // namespace
