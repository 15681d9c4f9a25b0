#include "net/tls/tcp_secure_sock.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fstream>

#include "base/time/hrt.h"
#include "support/patience.h"
#include "tls_test_util.h"

namespace {

using namespace tls_test;
using Network::NetManager;
using Network::Packet;
using Network::TcpSecureSock;

// Records the connect state the socket reports inside OnConnect.
std::shared_ptr<RecordingUser> StateRecordingUser(std::atomic<int>& stateAtConnect) {
  auto user = std::make_shared<RecordingUser>();
  user->onConnect = [&stateAtConnect](Network::ITcpSock* sock) {
    stateAtConnect.store(sock->GetConnectState());
  };
  return user;
}

class TcpSecureSockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }

  TlsFolder folder_;
};

// A download of 16 MiB from openssl's own server, with either protocol
// version: the state is "connecting" until OnConnect, the bytes come whole,
// the server's end of the connection is a close, and the
// self-signed certificate is recorded but not refused.
TEST_F(TcpSecureSockTest, DownloadFromOpensslServerWithTls12And13) {
  std::size_t const total = 16u << 20;
  std::vector<std::uint8_t> const data = RandomBytes(total, 21);
  std::ofstream(folder_.Path() + "/data.bin", std::ios::binary)
      .write(reinterpret_cast<char const*>(data.data()), static_cast<std::streamsize>(total));
  for (char const* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    int const port = FreePort();
    auto server = Shell("cd '" + folder_.Path() + "' && exec openssl s_server -quiet -WWW " +
                        version + " -accept 127.0.0.1:" + std::to_string(port) + " -cert '" +
                        folder_.CertFile() + "' -key '" + folder_.KeyFile() + "' >/dev/null 2>&1");
    ASSERT_TRUE(WaitListening(port));
    NetManager manager(L"download", true, false);
    std::atomic<int> stateAtConnect{-1};
    auto user = StateRecordingUser(stateAtConnect);
    auto sock = SecureConnect(manager, port, user);
    // Connecting, unless a loaded machine let the service thread finish the
    // handshake first; that OnConnect saw the handshake done is checked below.
    int const early = sock->GetConnectState();
    EXPECT_TRUE(early == Network::kConnecting || early == Network::kConnected) << early;
    ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
    EXPECT_EQ(stateAtConnect.load(), Network::kConnected);
    EXPECT_EQ(sock->GetConnectState(), Network::kConnected);
    std::string const request = "GET /data.bin HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(sock->Send(request.data(), static_cast<unsigned>(request.size())).IsOk());
    ASSERT_TRUE(Eventually([&] { return user->Closes() == 1; }, 120s));
    std::vector<std::uint8_t> const received = user->Read([&] { return user->data; });
    std::string const head(received.begin(),
                           received.begin() + std::min<std::size_t>(received.size(), 200));
    std::size_t const body = head.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << head;
    ASSERT_EQ(received.size() - body - 4, total);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin() + body + 4));
    EXPECT_EQ(user->Errors(), 0u);
    EXPECT_NE(AsSecure(sock)->GetCertProblems() & Network::OpenSSLSessionImpl::kCertSelfSigned, 0u);
    EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  }
}

// 16 MiB through socat's TLS echo come back byte for byte.
TEST_F(TcpSecureSockTest, EchoOf16MiBThroughSocat) {
  int const port = FreePort();
  auto const socat = SocatTlsServer(port, folder_.CertFile(), folder_.KeyFile(), "EXEC:cat");
  NetManager manager(L"socat", true, false);
  std::atomic<int> stateAtConnect{-1};
  auto user = StateRecordingUser(stateAtConnect);
  user->keepData = false;
  auto sock = SecureConnect(manager, port, user);
  int const early = sock->GetConnectState();
  EXPECT_TRUE(early == Network::kConnecting || early == Network::kConnected) << early;
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  EXPECT_EQ(stateAtConnect.load(), Network::kConnected);

  SendAndExpectEveryByteBack(*sock, *user, 16u << 20, 8);
  sock->Close();
}

// The peer's close_notify ends the connection after what came before it
// was delivered, with a close and no error.
TEST_F(TcpSecureSockTest, ThePeersCloseNotifyClosesTheConnection) {
  int const port = FreePort();
  auto const socat = SocatTlsServer(port, folder_.CertFile(), folder_.KeyFile(), "EXEC:head -c 4");
  NetManager manager(L"notify", true, false);
  auto user = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(manager, port, user);
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  ASSERT_TRUE(sock->Send(MakePacket({1, 2, 3, 4, 5, 6})).IsOk());
  ASSERT_TRUE(Eventually([&] { return user->Closes() == 1; }));
  EXPECT_EQ(user->Read([&] { return user->data; }), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(user->Read([&] { return user->closes.front(); }),
            L"SSL/TLS connection closed by the peer (close_notify)");
  EXPECT_EQ(user->Errors(), 0u);
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
}

// A peer that accepts the connection and never answers: the handshake
// timer closes the socket 3 s after the start and the user hears of it.
TEST_F(TcpSecureSockTest, ASilentPeerIsClosedByTheHandshakeTimer) {
  RawListener listener;
  NetManager manager(L"silent", true, false);
  auto user = std::make_shared<RecordingUser>();
  // Taken on the service thread as the socket closes: the socket's own
  // times, whatever the load does to this thread's wake-ups.
  std::atomic<std::uint64_t> closedAt{0};
  user->onClose = [&] { closedAt.store(hrt::GetClock()); };
  test_support::Stopwatch const watch;
  auto sock = SecureConnect(manager, listener.Port(), user);
  int const peer = listener.Accept();
  ASSERT_NE(peer, -1);
  ASSERT_TRUE(Eventually([&] { return user->Closes() == 1; }));
  std::uint64_t const started =
      std::dynamic_pointer_cast<Network::TcpSecureSock>(sock)->GetHandshakeStartTime();
  ASSERT_NE(started, 0u);
  std::uint64_t const elapsedMs = hrt::GetMillisecsByClockTicks(closedAt.load() - started);
  // Due 3 s after the start; the service loop checks its timers at least
  // once a second (and is late on a loaded machine by at most what the
  // threads waited for a processor).
  EXPECT_GE(elapsedMs, 3000u);
  EXPECT_LT(elapsedMs, 4000u + static_cast<std::uint64_t>(watch.Waited().count()));
  EXPECT_EQ(user->Read([&] { return user->closes.front(); }),
            L"SSL/TLS handshake timeout (3 sec) has expired");
  EXPECT_EQ(user->Connects(), 0);
  EXPECT_TRUE(Eventually([&] { return sock->GetConnectState() == Network::kDisconnected; }));
  // The peer saw a ClientHello and then the end of the connection.
  std::vector<std::uint8_t> const seen = ReadBytes(peer, 1 << 20);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], 0x16);
  ::close(peer);
}

// A server that answers the ClientHello with a message TLS does not have:
// the handshake fails at once, the peer gets an alert, the user hears of
// the failure, and the 3 s timer is not what ends it.
TEST_F(TcpSecureSockTest, AProtocolErrorFailsTheHandshakeAtOnceWithAnAlert) {
  RawListener listener;
  NetManager manager(L"garbage", true, false);
  auto user = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(manager, listener.Port(), user);
  int const peer = listener.Accept();
  ASSERT_NE(peer, -1);
  std::vector<std::uint8_t> hello(1 << 16);
  ssize_t const got = ::recv(peer, hello.data(), hello.size(), 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(hello[0], 0x16);  // a handshake record
  test_support::Stopwatch const answered;
  // A handshake record holding a message of a type that does not exist.
  std::uint8_t const garbage[] = {0x16, 0x03, 0x03, 0x00, 0x04, 0xfe, 0x00, 0x00, 0x00};
  ASSERT_TRUE(WriteAll(peer, garbage, sizeof(garbage)));
  ASSERT_TRUE(Eventually([&] { return user->Closes() == 1 && user->Errors() == 1; }));
  EXPECT_LT(answered.Elapsed(), 2500ms + answered.Waited());
  EXPECT_EQ(user->Read([&] { return user->errors.front(); }), L"Hanshake failed");
  std::vector<std::uint8_t> const alert = ReadBytes(peer, 1 << 16);
  ASSERT_FALSE(alert.empty());
  EXPECT_EQ(alert[0], 0x15);  // an alert record, then the end
  EXPECT_EQ(user->Connects(), 0);
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  ::close(peer);
}

// A user that closes the socket inside OnConnect: nothing touches the
// session it freed (under the sanitizer a later SSL call would be caught).
TEST_F(TcpSecureSockTest, AUserMayCloseTheSocketInsideOnConnect) {
  int const port = FreePort();
  auto server =
      Shell("exec openssl s_server -quiet -tls1_3 -accept 127.0.0.1:" + std::to_string(port) +
            " -cert '" + folder_.CertFile() + "' -key '" + folder_.KeyFile() +
            "' </dev/null >/dev/null 2>&1");
  ASSERT_TRUE(WaitListening(port));
  NetManager manager(L"closer", true, false);
  auto user = std::make_shared<RecordingUser>();
  user->onConnect = [](Network::ITcpSock* sock) { sock->Close(); };
  auto sock = SecureConnect(manager, port, user);
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  EXPECT_EQ(sock->GetConnectState(), Network::kDisconnected);
  EXPECT_EQ(AsSecure(sock)->GetSSLState(), Network::kSSLStateIdle);
  EXPECT_EQ(user->Errors() + user->Closes(), 0u);
}

// An error another user left in the service thread's OpenSSL error queue
// does not pass for a failure of this connection. The peer talks by itself,
// so nothing of ours (an encryption) runs between one delivery, which
// leaves the error, and the next read.
TEST_F(TcpSecureSockTest, AnErrorLeftInTheThreadsQueueDoesNotBreakTheConnection) {
  int const port = FreePort();
  auto const socat =
      SocatTlsServer(port, folder_.CertFile(), folder_.KeyFile(),
                     "SYSTEM:for i in 1 2 3 4 5; do printf ab; sleep 0.1; done; sleep 30");
  NetManager manager(L"stale", true, false);
  auto user = std::make_shared<RecordingUser>();
  user->onData = [](Network::ITcpSock*, std::shared_ptr<Packet> const&) {
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);  // left behind on the service thread
  };
  auto sock = SecureConnect(manager, port, user);
  ASSERT_TRUE(Eventually([&] { return user->Bytes() == 10u || user->Closes() != 0; }));
  EXPECT_EQ(user->Bytes(), 10u);
  EXPECT_EQ(user->Errors() + user->Closes(), 0u);
  EXPECT_EQ(sock->GetConnectState(), Network::kConnected);
  sock->Close();
}

// What Send accepts and refuses before, during and after the handshake, and
// how it cuts bytes into packets.
TEST_F(TcpSecureSockTest, SendOnlyAfterTheHandshakeAndInPacketsOfTheSendSize) {
  int const port = FreePort();
  auto const socat = SocatTlsServer(port, folder_.CertFile(), folder_.KeyFile(), "EXEC:cat");
  NetManager manager(L"sendrules", true, false);
  auto user = std::make_shared<RecordingUser>();
  auto sock = manager.CreateTcpSecureSock();
  EXPECT_EQ(sock->Send("abc", 3).GetErrorStr(),
            L"Secure socket can't send data - SSL/TLS session is not initialized");
  EXPECT_EQ(sock->Send(MakePacket({1})).GetErrorStr(), L"TCP send failure : Socket is not open");

  // Held by the test, the socket lock keeps the handshake from going on.
  auto secure = AsSecure(sock);
  std::unique_lock<Network::BaseSock::SockMutex> held(secure->GetSockMutex());
  Network::TcpSockInfo info;
  info.PeerAddr = Loopback(port);
  info.SockManager = user;
  ASSERT_TRUE(sock->Open(info).IsOk());
  EXPECT_EQ(
      sock->Send(MakePacket({1})).GetErrorStr(),
      L"TCP send failure : Socket is not connected or SSL/TLS handshake is not completed yet");
  held.unlock();
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  // The handshake's last record may still wait in the TCP queue on a busy
  // machine; only the data below is to be counted.
  ASSERT_TRUE(Eventually([&] { return sock->GetQueueSize() == 0; }));

  held.lock();  // no encryption pass while the test looks at the queue
  std::vector<std::uint8_t> const data = RandomBytes(20000, 5);
  EXPECT_TRUE(sock->Send(data.data(), 20000).IsOk());
  EXPECT_EQ(sock->GetQueueSize(), 3u);  // 8192, 8192 and 3616 bytes
  EXPECT_TRUE(sock->Send(data.data(), 0).IsOk());
  std::shared_ptr<Packet> none[1];
  EXPECT_TRUE(sock->Send(none, 0).IsOk());
  EXPECT_EQ(sock->GetQueueSize(), 3u);
  held.unlock();
  ASSERT_TRUE(Eventually([&] { return user->Bytes() == 20000; }));
  EXPECT_EQ(user->Read([&] { return user->data; }), data);
  sock->Close();
  EXPECT_EQ(sock->Send(MakePacket({1})).GetErrorStr(), L"TCP send failure : Socket is not open");
  sock->Close();  // twice: nothing left to release
}

// A Send waiting for room in a full ring gives up with a failure when the
// socket closes meanwhile.
TEST_F(TcpSecureSockTest, ASendWaitingOnAFullRingFailsWhenTheSocketCloses) {
  int const port = FreePort();
  auto const socat = SocatTlsServer(port, folder_.CertFile(), folder_.KeyFile(), "EXEC:cat");
  NetManager manager(L"fullring", true, false);
  auto user = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(manager, port, user);
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  auto secure = AsSecure(sock);

  // Another thread holds the socket lock: neither the service thread nor
  // the sender can empty the ring.
  std::mutex gate;
  std::condition_variable changed;
  bool holding = false;
  bool release = false;
  std::thread holder([&] {
    std::lock_guard<Network::BaseSock::SockMutex> lock(secure->GetSockMutex());
    std::unique_lock<std::mutex> wait(gate);
    holding = true;
    changed.notify_all();
    changed.wait(wait, [&] { return release; });
    sock->Close();
  });
  {
    std::unique_lock<std::mutex> wait(gate);
    changed.wait(wait, [&] { return holding; });
  }
  std::vector<std::shared_ptr<Packet>> packets;
  for (unsigned i = 0; i < TcpSecureSock::kRingSlots; ++i) packets.push_back(MakePacket({1}));
  ASSERT_TRUE(sock->Send(packets.data(), static_cast<unsigned>(packets.size())).IsOk());
  EXPECT_EQ(sock->GetQueueSize(), TcpSecureSock::kRingSlots);
  std::atomic<bool> returned{false};
  ErrInfo last;
  std::thread sender([&] {
    last = sock->Send(MakePacket({2}));
    returned.store(true);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned.load());  // waiting for room
  {
    std::lock_guard<std::mutex> wait(gate);
    release = true;
  }
  changed.notify_all();
  holder.join();
  sender.join();
  EXPECT_EQ(last.GetErrorStr(), L"TCP send failure : Socket is not open");
}

}  // namespace
