// No descriptor of the network layer survives an exec: the reboot command
// or any other child the device starts must not hold its links, listeners
// or the managers' wake-up pipes open.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "../net_test_util.h"
#include "../tls/tls_test_util.h"
#include "net/sockets/udp_sock.h"
#include "net/tls/tcp_listen_sock.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;

// F_GETFD answers -1 for a descriptor that is not open, and -1 has every bit set. Without the
// first comparison, a closed or missing descriptor would count as marked.
bool CloseOnExec(int fd) {
  int const flags = ::fcntl(fd, F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// Gives -1 when the pointer is null or holds another kind of socket, so a failed cast shows up
// below as a failed EXPECT_GE with the row's name and not as a crash.
int HandleOf(std::shared_ptr<Network::ITcpSock> const& sock) {
  auto const tcp = std::dynamic_pointer_cast<Network::TcpSock>(sock);
  return tcp ? tcp->GetSystemHandle() : -1;
}

TEST(CloseOnExecTest, EveryDescriptorOfTheLayerIsClosedOnExec) {
  ScopedTestEnvironment env;
  tls_test::TlsFolder folder;
  ASSERT_TRUE(folder.Made());
  Network::NetManager manager(L"cloexec", true, false);

  auto listenUser = std::make_shared<tls_test::ListenUser>();
  int port = 0;
  auto listener = tls_test::Listen(manager, listenUser, false, port);
  auto user = std::make_shared<RecordingUser>();
  auto plain = manager.CreateTcpSock();
  Network::TcpSockInfo info;
  info.PeerAddr = Loopback(port);
  info.SockManager = user;
  ASSERT_TRUE(plain->Open(info).IsOk());
  // The accepted socket reaches the user some time after Open returns. The table below takes
  // sockets.front(), which needs the list to hold it already.
  ASSERT_TRUE(Eventually([&] { return listenUser->Accepted() == 1; }));
  RawListener silent;  // holds the TLS handshake open while the test looks
  auto secure = manager.CreateTcpSecureSock();
  info.PeerAddr = Loopback(silent.Port());
  info.IsSecure = true;
  ASSERT_TRUE(secure->Open(info).IsOk());
  auto udp = manager.CreateUdpSock();
  Network::UdpSockInfo udpInfo;
  udpInfo.RecvAddr = Loopback(0);
  ASSERT_TRUE(udp->Open(udpInfo).IsOk());

  struct Case {
    char const* what;
    int fd;
  };
  // The handles are read while each socket is still open and before Stop, since a closed one would
  // have no descriptor left to ask about.
  std::vector<Case> const cases = {
      {"epoll", manager.GetEpollHandle()},
      {"wake-up pipe, read end", manager.GetWakeReadHandle()},
      {"wake-up pipe, write end", manager.GetWakeWriteHandle()},
      {"listener", std::dynamic_pointer_cast<Network::TcpListenSock>(listener)->GetSystemHandle()},
      {"accepted connection",
       HandleOf(listenUser->Read([&] { return listenUser->sockets.front(); }))},
      {"TCP connection", HandleOf(plain)},
      {"TLS connection", HandleOf(secure)},
      {"UDP socket", udp->GetUdpSockPtr()->GetSystemHandle()},
  };
  // EXPECT rather than ASSERT, so one bad descriptor does not hide the state of those after it.
  for (Case const& c : cases) {
    EXPECT_GE(c.fd, 0) << c.what;
    EXPECT_TRUE(CloseOnExec(c.fd)) << c.what;
  }
  manager.Stop();
}

}  // namespace
