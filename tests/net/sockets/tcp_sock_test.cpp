#include "net/sockets/tcp_sock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "../net_test_util.h"
#include "support/allocation_counter.h"
#include "support/lock_reports_off.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;
using Network::Packet;
using Network::TcpSock;

std::shared_ptr<Packet> MakePacket(std::vector<std::uint8_t> const& bytes) {
  auto packet = std::make_shared<Packet>(static_cast<std::uint32_t>(bytes.size()));
  packet->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return packet;
}

// Opens an outgoing connection from `manager` to the port.
std::shared_ptr<Network::ITcpSock> Connect(NetManager& manager, int port,
                                           std::shared_ptr<RecordingUser> const& user,
                                           ErrInfo* result = nullptr) {
  auto sock = manager.CreateTcpSock();
  Network::TcpSockInfo info;
  info.PeerAddr = Loopback(port);
  info.SockManager = user;
  ErrInfo err = sock->Open(info);
  err.Silent();
  if (result != nullptr) *result = err;
  return sock;
}

class TcpSockTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;
};

// 64 MiB through an echo peer come back whole and in order, sent from the
// test thread in pieces while the service thread writes and reads.
TEST_F(TcpSockTest, EchoOf64MiBThroughSocatKeepsEveryByte) {
  int const port = FreePort();
  Peer socat(
      {"socat", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,bind=127.0.0.1", "EXEC:cat"});
  ASSERT_TRUE(socat.Running());
  ASSERT_TRUE(WaitListening(port));
  NetManager manager(L"echo", true, false);
  auto user = std::make_shared<RecordingUser>();
  user->keepData = false;
  auto sock = Connect(manager, port, user);
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));

  SendAndExpectEveryByteBack(*sock, *user, 64u << 20, 7);
  sock->Close();
}

// A peer that reads slowly makes the kernel refuse writes (EAGAIN) again
// and again; one shared packet queued on two connections reaches both whole
// and is itself left as it was.
TEST_F(TcpSockTest, ThrottledReadersGetASharedPacketWholeAndItStaysUnchanged) {
  int const port = FreePort();
  std::string const script =
      "import socket,time,sys\n"
      "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
      "s.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
      "s.bind(('127.0.0.1'," +
      std::to_string(port) +
      "));s.listen(4)\n"
      "for _ in range(2):\n"
      "  c,_=s.accept()\n"
      "  import threading\n"
      "  def echo(c):\n"
      "    while True:\n"
      "      d=c.recv(16384)\n"
      "      if not d: break\n"
      "      c.sendall(d);time.sleep(0.001)\n"
      "  threading.Thread(target=echo,args=(c,),daemon=True).start()\n"
      "time.sleep(600)\n";
  Peer python({"python3", "-c", script});
  ASSERT_TRUE(WaitListening(port));
  NetManager manager(L"slow", true, false);
  auto first = std::make_shared<RecordingUser>();
  auto second = std::make_shared<RecordingUser>();
  first->keepData = second->keepData = false;
  auto a = Connect(manager, port, first);
  auto b = Connect(manager, port, second);
  ASSERT_TRUE(Eventually([&] { return first->Connects() == 1 && second->Connects() == 1; }));

  std::vector<std::uint8_t> const data = RandomBytes(8u << 20, 11);
  std::shared_ptr<Packet> const shared = MakePacket(data);
  std::shared_ptr<Packet> tail = MakePacket({1, 2, 3});
  ASSERT_TRUE(a->Send(shared).IsOk());
  ASSERT_TRUE(b->Send(shared).IsOk());
  ASSERT_TRUE(a->Send(tail).IsOk());
  EXPECT_TRUE(Eventually([&] { return a->GetQueueSize() > 0; }));
  std::uint64_t const expected = Fnv(data.data(), data.size());
  std::uint64_t const expectedWithTail = Fnv(tail->GetDataPtr(), 3, expected);
  ASSERT_TRUE(Eventually([&] { return first->Bytes() == data.size() + 3; }, 120s));
  ASSERT_TRUE(Eventually([&] { return second->Bytes() == data.size(); }, 120s));
  EXPECT_EQ(first->Read([&] { return first->hash; }), expectedWithTail);
  EXPECT_EQ(second->Read([&] { return second->hash; }), expected);
  EXPECT_EQ(shared->GetDataSize(), data.size());
  EXPECT_EQ(Fnv(shared->GetDataPtr(), shared->GetDataSize()), expected);
  a->Close();
  b->Close();
}

TEST_F(TcpSockTest, ConnectToAClosedPortFailsAndNeverConnects) {
  int const port = FreePort();  // nothing listens there
  NetManager manager(L"refused", true, false);
  // The user does not close on the error: the socket must not turn the
  // lingering writability of the dead descriptor into a connect.
  auto user = std::make_shared<RecordingUser>();
  ErrInfo opened;
  auto sock = Connect(manager, port, user, &opened);
  if (opened.IsOk()) {
    ASSERT_TRUE(Eventually([&] { return user->Errors() == 1; }));
    EXPECT_EQ(user->Read([&] { return user->errors.front(); }),
              L"NetManager: non-blocking connect() failure");
    EXPECT_EQ(opened.GetErrorCode(), 0u);
  } else {
    EXPECT_NE(opened.GetErrorStr().find(L"connect() has failed"), std::wstring::npos);
  }
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  std::uint64_t const passes = manager.GetPassCount();
  manager.KickOutOfWaiting();
  ASSERT_TRUE(Eventually([&] { return manager.GetPassCount() >= passes + 3; }));
  EXPECT_EQ(user->Connects(), 0);
  EXPECT_EQ(sock->GetConnectState(), Network::kDisconnected);
}

// With and without receive post-processing (where the data reaches the
// user on another thread, after the socket has closed).
TEST_F(TcpSockTest, DataThenHalfCloseDeliversTheDataThenTheClose) {
  for (bool async : {false, true}) {
    NetManager manager(L"halfclose", true, async);
    auto user = std::make_shared<RecordingUser>();
    std::vector<std::uint8_t> const data = RandomBytes(100 * 1000, 3);
    // The peer has written and shut down before the socket is served, so
    // the first event brings both readability and the hang-up.
    Connection c = AdoptedConnection(manager, user, 8192, [&](int peer) {
      ASSERT_TRUE(WriteAll(peer, data.data(), data.size()));
      ::shutdown(peer, SHUT_WR);
      std::this_thread::sleep_for(20ms);
    });
    ASSERT_TRUE(c.sock);
    ASSERT_TRUE(Eventually([&] { return user->Closes() == 1; })) << async;
    EXPECT_EQ(user->Read([&] { return user->data; }), data) << async;
    EXPECT_EQ(user->Read([&] { return user->events.back(); }), L"close");
    EXPECT_EQ(user->Read([&] { return user->events.front(); }), L"data");
    // The socket closes itself right after telling its user.
    EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
    ::close(c.peer);
  }
}

// A bind failure names the local address it could not bind, not the peer.
TEST_F(TcpSockTest, ABindFailureNamesTheLocalAddress) {
  NetManager manager(L"bind", false, false);
  RawListener taken;
  auto sock = manager.CreateTcpSock();
  Network::TcpSockInfo info;
  info.LocalAddr = Loopback(taken.Port());
  info.PeerAddr = Loopback(9);
  ErrInfo err = sock->Open(info);
  std::wstring const text = err.GetErrorStr();
  err.Silent();
  EXPECT_NE(text.find(L"bind() has failed : host = \"127.0.0.1:" + std::to_wstring(taken.Port())),
            std::wstring::npos)
      << text;
  EXPECT_EQ(text.find(L"127.0.0.1:9\""), std::wstring::npos) << text;
}

TEST_F(TcpSockTest, SendOnlyOnAConnectedSocketAndInPacketsOfTheSendSize) {
  RawListener listener;
  NetManager manager(L"early", false, false);  // not started: nothing completes
  auto user = std::make_shared<RecordingUser>();
  auto sock = manager.CreateTcpSock();
  ErrInfo err = sock->Send("abc", 3);
  EXPECT_EQ(err.GetErrorStr(), L"TCP send failure : Socket is not open");
  err = sock->Send(MakePacket({1}));
  EXPECT_EQ(err.GetErrorStr(), L"TCP send failure : Socket is not open");
  Network::TcpSockInfo info;
  info.PeerAddr = Loopback(listener.Port());
  info.SockManager = user;
  ASSERT_TRUE(sock->Open(info).IsOk());
  EXPECT_EQ(sock->GetConnectState(), Network::kConnecting);
  err = sock->Send("abc", 3);
  EXPECT_EQ(err.GetErrorStr(), L"TCP send failure : Socket is not connected yet");
  EXPECT_EQ(sock->GetQueueSize(), 0u);

  // An accepted socket is connected from the start and queues at once.
  int const incoming = listener.Accept();  // the outgoing socket's connection
  Connection c = AdoptedConnection(manager, user);
  int const peer = c.peer;
  auto accepted = c.sock;
  EXPECT_EQ(accepted->GetConnectState(), Network::kConnected);
  std::vector<std::uint8_t> const data = RandomBytes(20000, 5);
  EXPECT_TRUE(accepted->Send(data.data(), 20000).IsOk());
  EXPECT_EQ(accepted->GetQueueSize(), 3u);  // 8192, 8192 and 3616 bytes
  EXPECT_TRUE(accepted->Send(data.data(), 0).IsOk());
  EXPECT_EQ(accepted->GetQueueSize(), 3u);

  // Open on a socket that is still open changes nothing and fails.
  Network::TcpSockInfo other;
  other.PeerAddr = Loopback(1);
  err = accepted->Open(other);
  EXPECT_EQ(err.GetErrorStr(), L"outgoing TCP connection: can not open socket");
  EXPECT_EQ(accepted->GetQueueSize(), 3u);
  EXPECT_FALSE(accepted->GetTcpSockInfo().SockManager.expired());
  EXPECT_EQ(accepted->GetConnectState(), Network::kConnected);

  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(ReadBytes(peer, 20000), data);
  EXPECT_EQ(user->Connects(), 1);  // the outgoing one; never the accepted one
  accepted->Close();
  EXPECT_EQ(accepted->GetQueueSize(), 0u);
  EXPECT_EQ(accepted->GetConnectState(), Network::kDisconnected);
  ::close(peer);
  if (incoming >= 0) ::close(incoming);
}

// A binary frame goes into the send queue only where the queue, as it is,
// has room for its header and its body: otherwise, as without a header, it
// is dropped and counted (TcpSendDrops), and the sending thread (the
// realtime one over a server link) neither grows the queue nor allocates.
// A socket that is not connected takes none. What was queued goes out in
// order.
TEST_F(TcpSockTest, AFrameTakesOnlyTheRoomTheQueueHasOrIsDroppedAndCounted) {
  using FrameSend = Network::ITcpSock::FrameSend;
  NetManager manager(L"frames", false, false);  // not started: the queue keeps what it takes
  auto user = std::make_shared<RecordingUser>();
  std::shared_ptr<Packet> const header = MakePacket({0xFF, 0x00, 0x01, 0x00});
  std::shared_ptr<Packet> const body = MakePacket({0x42});
  EXPECT_EQ(manager.CreateTcpSock()->SendFrame(header, body), FrameSend::kNotConnected);
  Connection c = AdoptedConnection(manager, user);
  ASSERT_NE(c.sock, nullptr);
  std::shared_ptr<Packet> const unit = MakePacket({0x01});
  for (std::size_t i = 0; i + 2 < TcpSock::kQueueSlots; ++i) ASSERT_TRUE(c.sock->Send(unit).IsOk());
  {
    // A report of the socket lock, held past its threshold by a loaded
    // machine, would allocate: a record of the stall, not of the queue.
    test_support::LockReportsOff const quiet;
    test_support::AllocationCounter const counter;
    EXPECT_EQ(c.sock->SendFrame(nullptr, body), FrameSend::kDropped);
    EXPECT_EQ(c.sock->SendFrame(header, body), FrameSend::kQueued);
    EXPECT_EQ(c.sock->SendFrame(header, body), FrameSend::kDropped);
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_EQ(c.sock->GetQueueSize(), TcpSock::kQueueSlots);
  EXPECT_EQ(manager.GetStatCounter(Network::INetManagerImpl::TcpSendDrops), 2u);

  ASSERT_TRUE(manager.Start());
  std::vector<std::uint8_t> expected(TcpSock::kQueueSlots - 2, 0x01);
  expected.insert(expected.end(), {0xFF, 0x00, 0x01, 0x00, 0x42});
  EXPECT_EQ(ReadBytes(c.peer, expected.size()), expected);
  c.sock->Close();
  ::close(c.peer);
}

TEST_F(TcpSockTest, APacketQueuedInsideOnConnectGoesOutAtOnce) {
  RawListener listener;
  NetManager manager(L"hello", true, false);
  auto user = std::make_shared<RecordingUser>();
  user->onConnect = [](Network::ITcpSock* sock) { EXPECT_TRUE(sock->Send("hello", 5).IsOk()); };
  auto sock = Connect(manager, listener.Port(), user);
  int const peer = listener.Accept();
  auto const got = ReadBytes(peer, 5);
  EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
  ::close(peer);
}

TEST_F(TcpSockTest, ACallbackMayCloseItsSocketAndDropIt) {
  NetManager manager(L"selfclose", true, false);
  auto user = std::make_shared<RecordingUser>();
  std::mutex heldMutex;
  std::shared_ptr<Network::TcpSock> held;
  user->onData = [&](Network::ITcpSock* sock, std::shared_ptr<Packet> const&) {
    sock->Close();
    std::lock_guard<std::mutex> lock(heldMutex);
    held.reset();  // the last reference of the user
  };
  Connection c = AdoptedConnection(manager, user);
  {
    std::lock_guard<std::mutex> lock(heldMutex);
    held = c.sock;
  }
  c.sock.reset();
  // Enough for several reads: the socket must stop at the first.
  std::vector<std::uint8_t> const data = RandomBytes(1 << 20, 9);
  (void)WriteAll(c.peer, data.data(), data.size());
  // The socket leaves the manager at its Close, before the callback drops
  // the last reference: the wait is for both.
  auto const dropped = [&] {
    std::lock_guard<std::mutex> lock(heldMutex);
    return held == nullptr;
  };
  ASSERT_TRUE(Eventually([&] { return dropped() && manager.GetNumSockets() == 0; }))
      << "the callback dropped its socket: " << dropped()
      << "; sockets left in the manager: " << manager.GetNumSockets();
  EXPECT_EQ(user->Read([&] { return user->chunks; }), 1u);
  EXPECT_EQ(user->Closes() + user->Errors(), 0u);
  EXPECT_EQ(CountContaining(env_.Log().Texts(), L"receive error"), 0);
  ::close(c.peer);
}

TEST_F(TcpSockTest, AThrowingCallbackIsLoggedAndTheConnectionGoesOn) {
  NetManager manager(L"throwing", true, false);
  auto user = std::make_shared<RecordingUser>();
  std::atomic<int> calls{0};
  user->onData = [&](Network::ITcpSock*, std::shared_ptr<Packet> const&) {
    if (calls++ == 0) throw std::runtime_error("bad message");
  };
  Connection c = AdoptedConnection(manager, user);
  ASSERT_TRUE(WriteAll(c.peer, "one", 3));
  ASSERT_TRUE(Eventually([&] { return calls.load() == 1; }));
  ASSERT_TRUE(WriteAll(c.peer, "two", 3));
  ASSERT_TRUE(Eventually([&] { return user->Bytes() == 6; }));
  EXPECT_EQ(CountContaining(env_.Log().Texts(), L"exception in a socket handler: bad message"), 1);
  ::close(c.peer);
}

TEST_F(TcpSockTest, AClosedSocketCanBeOpenedAgain) {
  RawListener listener;
  NetManager manager(L"reopen", true, false);
  auto user = std::make_shared<RecordingUser>();
  auto sock = Connect(manager, listener.Port(), user);
  int first = listener.Accept();
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 1; }));
  sock->Close();
  EXPECT_EQ(manager.GetNumSockets(), 0u);
  Network::TcpSockInfo info;
  info.PeerAddr = Loopback(listener.Port());
  info.SockManager = user;
  ASSERT_TRUE(sock->Open(info).IsOk());
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  int const second = listener.Accept();
  ASSERT_TRUE(Eventually([&] { return user->Connects() == 2; }));
  ASSERT_TRUE(WriteAll(second, "again", 5));
  EXPECT_TRUE(Eventually([&] { return user->Bytes() == 5; }));
  ::close(first);
  ::close(second);
}

TEST_F(TcpSockTest, UrgentDataNeitherSpinsTheThreadNorStopsTheStream) {
  NetManager manager(L"urgent", true, false);
  auto user = std::make_shared<RecordingUser>();
  Connection c = AdoptedConnection(manager, user);
  // The first pass has read the socket dry: from now on only an event brings it to read.
  ASSERT_TRUE(Eventually([&] { return !c.sock->IsWriteWatched(); }));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::send(c.peer, "!", 1, MSG_OOB), 1);
  std::this_thread::sleep_for(300ms);
  std::uint64_t const before = manager.GetPassCount();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(manager.GetPassCount() - before, 50u);  // idle: about one pass a second
  ASSERT_TRUE(WriteAll(c.peer, "after", 5));
  ASSERT_TRUE(Eventually([&] { return user->Bytes() == 5; }));
  auto const got = user->Read([&] { return user->data; });
  EXPECT_EQ(std::string(got.begin(), got.end()), "after");
  ::close(c.peer);
}

// One peer that never stops sending must not keep the service thread from
// the other connections.
TEST_F(TcpSockTest, AFloodingPeerDoesNotStarveTheOthers) {
  NetManager manager(L"flood", true, false);
  auto flooded = std::make_shared<RecordingUser>();
  flooded->keepData = false;
  // A slow consumer: the sender keeps the socket readable all the time.
  flooded->onData = [](Network::ITcpSock*, std::shared_ptr<Packet> const&) {
    std::this_thread::sleep_for(100us);
  };
  auto quiet = std::make_shared<RecordingUser>();
  Connection flood = AdoptedConnection(manager, flooded);
  Connection other = AdoptedConnection(manager, quiet);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::vector<std::uint8_t> block(1 << 16, 0x55);
    while (!stop.load() && WriteAll(flood.peer, block.data(), block.size())) {
    }
  });
  ASSERT_TRUE(Eventually([&] { return flooded->Bytes() > (1u << 20); }));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(WriteAll(other.peer, "x", 1));
    ASSERT_TRUE(Eventually([&] { return quiet->Bytes() == static_cast<std::uint64_t>(i + 1); }))
        << i;
  }
  stop = true;
  flood.sock->Close();
  sender.join();
  ::close(flood.peer);
  ::close(other.peer);
}

TEST_F(TcpSockTest, DataForAUserThatIsGoneIsDroppedAndLogged) {
  NetManager manager(L"nouser", true, false);
  auto user = std::make_shared<RecordingUser>();
  Connection c = AdoptedConnection(manager, user);
  user.reset();
  ASSERT_TRUE(WriteAll(c.peer, "lost", 4));
  EXPECT_TRUE(Eventually([&] {
    return CountContaining(env_.Log().Texts(),
                           L"SockManager is not initialized; can't call OnDataReceived()") >= 1;
  }));
  ::close(c.peer);
}

// With post-processing the users' data callbacks run on the second thread,
// in order; a read burst that outruns the consumer waits for room without
// holding the socket lock the consumer needs.
TEST_F(TcpSockTest, PostProcessingDeliversInOrderAndSurvivesAFullRing) {
  NetManager manager(L"async", true, true);
  auto user = std::make_shared<RecordingUser>();
  std::atomic<bool> onPostThread{true};
  user->onData = [&](Network::ITcpSock*, std::shared_ptr<Packet> const&) {
    if (manager.IsMyThread()) onPostThread = false;
  };
  // One byte per receive packet: a burst of many more jobs than the ring holds.
  Connection c = AdoptedConnection(manager, user, 1);
  std::vector<std::uint8_t> const data = RandomBytes(48 * 1024, 21);
  ASSERT_TRUE(WriteAll(c.peer, data.data(), data.size()));
  ASSERT_TRUE(Eventually([&] { return user->Bytes() == data.size(); }, 120s)) << user->Bytes();
  EXPECT_EQ(user->Read([&] { return user->data; }), data);
  EXPECT_TRUE(onPostThread.load());
  ::close(c.peer);
}

}  // namespace
