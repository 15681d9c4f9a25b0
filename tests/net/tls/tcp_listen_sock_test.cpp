#include "net/tls/tcp_listen_sock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/stats/error_state.h"
#include "support/patience.h"

#include "tls_test_util.h"

namespace {

using namespace tls_test;
using Network::NetManager;
using Network::Packet;
using Network::TcpListenSock;

class TcpListenSockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }

  TlsFolder folder_;
};

// Plain connections go to the user at once; a refused one is closed while
// the listener goes on listening.
TEST_F(TcpListenSockTest, PlainConnectionsAreHandedToTheUserOrClosed) {
  NetManager manager(L"plain", true, false);
  auto user = std::make_shared<ListenUser>();
  int port = 0;
  auto listener = Listen(manager, user, false, port);
  int const first = RawConnect(port);
  ASSERT_NE(first, -1);
  ASSERT_TRUE(Eventually([&] { return user->Accepted() == 1; }));
  EXPECT_EQ(user->Read([&] { return user->statesAtAccept.front(); }), Network::kConnected);
  ASSERT_TRUE(WriteAll(first, "ping", 4));
  EXPECT_EQ(ReadBytes(first, 4), (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));

  user->refuse = true;
  int const second = RawConnect(port);
  ASSERT_NE(second, -1);
  EXPECT_TRUE(ReadBytes(second, 1).empty());  // closed at once
  EXPECT_EQ(user->Accepted(), 2u);
  user->refuse = false;
  int const third = RawConnect(port);
  ASSERT_TRUE(Eventually([&] { return user->Accepted() == 3; }));
  ::close(first);
  ::close(second);
  ::close(third);
  listener->Close();
  listener->Close();  // twice: only the log line again
}

// Open's failures leave the listener without a descriptor and say why.
TEST_F(TcpListenSockTest, OpenFailuresSayWhyAndLeaveNoDescriptor) {
  NetManager manager(L"openfail", false, false);
  auto user = std::make_shared<ListenUser>();
  auto listener = manager.CreateTcpListenSock();
  Network::TcpListenSockInfo info;
  info.ListenManager = user;
  ErrInfo err = listener->Open(info);
  EXPECT_EQ(err.GetErrorStr(), L"server socket: undefined local address for listening");

  RawListener taken;  // the port is in use
  info.LocalAddr = Loopback(taken.Port());
  err = listener->Open(info);
  std::wstring const text = err.GetErrorStr();
  EXPECT_NE(text.find(L"bind() has failed; host = \"127.0.0.1:" + std::to_wstring(taken.Port()) +
                      L"\"; Error: "),
            std::wstring::npos)
      << text;
  EXPECT_EQ(err.GetErrorCode(), static_cast<std::uint32_t>(EADDRINUSE));
  EXPECT_FALSE(std::dynamic_pointer_cast<TcpListenSock>(listener)->IsHandleValid());
  EXPECT_EQ(manager.GetNumSockets(), 0u);

  TcpListenSock loose(manager);  // not owned by a shared pointer
  EXPECT_THROW(loose.SharedFromThis(), std::bad_weak_ptr);
}

// The event bits without FD_ACCEPT change nothing; a listener whose user is
// gone takes each waiting connection and closes it, so the service thread
// is not woken for it again and again.
// Listening again moves the listener: the first port no longer takes
// connections, and after Close neither does the second.
TEST_F(TcpListenSockTest, OpenedTwiceTheListenerKeepsOnlyItsNewDescriptor) {
  NetManager manager(L"twice", true, false);
  auto user = std::make_shared<ListenUser>();
  int first = 0;
  auto listener = Listen(manager, user, false, first);
  Network::TcpListenSockInfo info;
  int const second = FreePort();
  info.LocalAddr = Loopback(second);
  info.ListenManager = user;
  ASSERT_TRUE(listener->Open(info).IsOk());
  EXPECT_EQ(RawConnect(first), -1);
  int const client = RawConnect(second);
  ASSERT_NE(client, -1);
  ASSERT_TRUE(Eventually([&] { return user->Accepted() == 1; }));
  ::close(client);
  listener->Close();
  EXPECT_EQ(RawConnect(first), -1);
  EXPECT_EQ(RawConnect(second), -1);
  // The accepted connection ends with its peer; nothing else is left.
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
}

TEST_F(TcpListenSockTest, AListenerWithoutItsUserAcceptsAndCloses) {
  NetManager manager(L"orphan", true, false);
  auto user = std::make_shared<ListenUser>();
  int port = 0;
  auto listener = Listen(manager, user, false, port);
  auto raw = std::dynamic_pointer_cast<TcpListenSock>(listener);
  EXPECT_EQ(raw->HandleSocketEvents(0), 0);
  EXPECT_EQ(raw->HandleSocketEvents(Network::FD_CLOSE), 0);
  EXPECT_TRUE(raw->IsHandleValid());

  user.reset();
  int const client = RawConnect(port);
  ASSERT_NE(client, -1);
  EXPECT_TRUE(ReadBytes(client, 1).empty());  // accepted and closed
  std::uint64_t const passes = manager.GetPassCount();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(manager.GetPassCount() - passes, 20u);
  ::close(client);
  EXPECT_EQ(manager.GetNumSockets(), 1u);  // the listener alone
}

// TLS clients of other makes complete their handshakes with the server side;
// the user hears of each connection only then, already connected, and a
// peer that never starts a handshake is never reported and is closed by the
// handshake timer.
TEST_F(TcpListenSockTest, TlsConnectionsAreReportedOnlyAfterTheirHandshake) {
  NetManager manager(L"server", true, false);
  auto user = std::make_shared<ListenUser>();
  int port = 0;
  auto listener = Listen(manager, user, true, port);

  int const silent = RawConnect(port);
  ASSERT_NE(silent, -1);
  // The client's input stays open until the echo is in its output, a file
  // of its own (at most a minute): ending it after a fixed time lost the
  // echo on a loaded machine, where the client alone may take seconds to
  // start.
  auto const command = [&](std::string const& out, std::string const& client) {
    return "(printf hello; for i in $(seq 600); do grep -q hello '" + out +
           "' 2>/dev/null && break; sleep 0.1; done) | timeout 90 " + client + " > '" + out +
           "' 2>/dev/null";
  };
  struct Client {
    char const* name;
    std::string out;
    std::string command;
  };
  std::string const openssl = folder_.Path() + "/openssl.txt";
  std::string const gnutls = folder_.Path() + "/gnutls.txt";
  Client const clients[] = {
      {"openssl s_client", openssl,
       command(openssl,
               "openssl s_client -quiet -no_ign_eof -connect 127.0.0.1:" + std::to_string(port))},
      {"gnutls-cli", gnutls,
       command(gnutls, "gnutls-cli --insecure -p " + std::to_string(port) + " 127.0.0.1")},
  };
  std::size_t expected = 0;
  for (auto const& client : clients) {
    SCOPED_TRACE(client.name);
    auto const result = test_support::RunCommand(client.command);
    ++expected;
    ASSERT_EQ(user->Accepted(), expected);
    EXPECT_EQ(user->Read([&] { return user->statesAtAccept.back(); }), Network::kConnected);
    std::string const echoed = test_support::ReadAll(client.out);
    EXPECT_NE(echoed.find("hello"), std::string::npos) << echoed;
  }
  EXPECT_TRUE(ReadBytes(silent, 1).empty());  // closed by the timer, never reported
  EXPECT_EQ(user->Accepted(), expected);
  ::close(silent);
}

// A TLS connection that its user closes inside OnAccept, and one whose
// listening user is gone by the time its handshake completes, are closed
// after the handshake, and nothing touches their sessions afterwards (the
// sanitizers would see it).
TEST_F(TcpListenSockTest, TheAcceptJobMayCloseOrDropTheConnection) {
  NetManager manager(L"acceptjob", true, false);
  auto user = std::make_shared<ListenUser>();
  user->onAccept = [](std::shared_ptr<Network::ITcpSock> const& sock) { sock->Close(); };
  int port = 0;
  auto listener = Listen(manager, user, true, port);

  NetManager clients(L"acceptjobclients", true, false);
  auto client = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(clients, port, client);
  ASSERT_TRUE(Eventually([&] { return user->Accepted() == 1u; }));
  auto const closed = user->Read([&] { return user->sockets.front(); });
  EXPECT_EQ(closed->GetConnectState(), Network::kDisconnected);
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 1u; }));  // the listener
  EXPECT_TRUE(Eventually([&] { return client->Closes() + client->Errors() >= 1u; }));

  // The peer connects, waits until the listening user is gone, and only then
  // starts its handshake.
  std::string const script =
      "import socket,ssl,time,os\n"
      "s=socket.create_connection(('127.0.0.1'," +
      std::to_string(port) +
      "))\n"
      "while not os.path.exists('" +
      folder_.Path() +
      "/go'): time.sleep(0.05)\n"
      "c=ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
      "c.check_hostname=False\n"
      "c.verify_mode=ssl.CERT_NONE\n"
      "t=c.wrap_socket(s)\n"
      "t.settimeout(20)\n"
      "try: t.recv(1)\n"
      "except Exception: pass\n"
      "open('" +
      folder_.Path() + "/done','w').close()\n";
  Peer python({"python3", "-c", script});
  ASSERT_TRUE(Eventually([&] { return manager.GetNumSockets() == 2u; }));
  user.reset();
  std::ofstream(folder_.Path() + "/go").put('1');
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(folder_.Path() + "/done"); }));
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 1u; }));
}

constexpr wchar_t kHandshakeTimeout[] = L"SSL/TLS handshake timeout (3 sec) has expired";

// The first user of a secure listener's connections: hears how each one
// that never completed its handshake ended, one entry a connection, with
// the client's address.
class UnfinishedHandshakes : public Network::ITcpSockManager {
 public:
  struct End {
    std::uint32_t client = 0;  // the peer's address, host order
    bool byTheBound = false;   // the handshake timer ended it
  };

  void OnConnect(Network::ITcpSock*) override {}
  void OnDataReceived(Network::ITcpSock*, std::shared_ptr<Packet> const&) override {}
  void OnError(Network::ITcpSock* sock, ErrInfo const& error) override { Note(sock, error); }
  void OnClose(Network::ITcpSock* sock, ErrInfo const& error) override { Note(sock, error); }

  std::vector<End> Ends() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<End> ends;
    for (auto const& [sock, end] : ends_) ends.push_back(end);
    return ends;
  }

 private:
  void Note(Network::ITcpSock* sock, ErrInfo const& error) {
    bool const byTheBound = error.GetErrorStr() == kHandshakeTimeout;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [held, end] : ends_)
      if (held.get() == dynamic_cast<Network::BaseSock*>(sock)) {
        end.byTheBound = end.byTheBound || byTheBound;
        return;
      }
    // Held, so that no later connection is taken for this one.
    ends_.emplace_back(dynamic_cast<Network::BaseSock&>(*sock).SharedFromThis(),
                       End{ntohl(sock->GetTcpSockInfo().PeerAddr.GetIPasBin()), byTheBound});
  }

  std::mutex mutex_;
  std::vector<std::pair<std::shared_ptr<Network::BaseSock>, End>> ends_;
};

// Client n connects from 127.0.1.n+1, so the server side tells its
// connections from the others'.
constexpr std::uint32_t kFirstClientAddress = 0x7f000101;

Network::SockAddr ClientAddress(int client) {
  std::uint32_t const address = kFirstClientAddress + static_cast<std::uint32_t>(client);
  std::wstring const text =
      std::to_wstring(address >> 24) + L"." + std::to_wstring((address >> 16) & 0xff) + L"." +
      std::to_wstring((address >> 8) & 0xff) + L"." + std::to_wstring(address & 0xff);
  return Network::SockAddr(text.c_str(), 0);
}

// A TLS client that says its number once connected and is served when the
// echo comes back. An attempt that ends before that is followed by another,
// as a real client would make it: after a pause that doubles with each
// failure and differs a little from client to client, so that the retries
// do not all meet the server at once again.
struct EchoClient {
  int id = 0;
  std::shared_ptr<RecordingUser> user;  // the current attempt's
  std::shared_ptr<Network::ITcpSock> sock;
  int attempts = 0;
  int ownTimeouts = 0;    // attempts its own handshake bound ended
  int endedByServer = 0;  // attempts the server ended
  bool served = false;
  bool pausing = false;
  std::chrono::steady_clock::time_point retryAt;

  void Connect(NetManager& manager, int port) {
    user = std::make_shared<RecordingUser>();
    // By value: a late callback may come after the client is gone.
    user->onConnect = [number = static_cast<std::uint8_t>(id)](Network::ITcpSock* connected) {
      ErrInfo sent = connected->Send(&number, 1);
      sent.Silent();
    };
    sock = SecureConnect(manager, port, user, ClientAddress(id));
    ++attempts;
  }
  // Follows the current attempt: served, going on, or ended (and told),
  // when the next one is due; true once served.
  bool Follow(NetManager& manager, int port) {
    if (served || user->Bytes() != 0) return served = true;
    auto const now = std::chrono::steady_clock::now();
    if (pausing) {
      if (now < retryAt) return false;
      pausing = false;
      Connect(manager, port);
      return false;
    }
    if (sock->GetConnectState() != Network::kDisconnected) return false;
    auto const [closes, errors] =
        user->Read([&] { return std::make_pair(user->closes, user->errors); });
    if (closes.empty() && errors.empty()) return false;  // not told yet
    if (std::find(closes.begin(), closes.end(), kHandshakeTimeout) != closes.end())
      ++ownTimeouts;
    else
      ++endedByServer;
    auto const pause = 100ms * (1 << std::min(attempts - 1, 5));  // up to 3.2 s
    retryAt = now + pause + pause * (id % 10) / 10;
    pausing = true;
    return false;
  }
};

// Fifty TLS clients connect at once. On a loaded machine some handshakes
// outlast the 3 s bound, on the client's side or on the server's; each of
// those ends, is reported as ended by the bound (or as the peer's giving
// up, on the other side), and its client connects again. In the end every
// client is served, every connection the server took was either handed to
// its user or ended and reported, and no attempt failed for another reason.
TEST_F(TcpListenSockTest, FiftyConcurrentTlsClientsAreServedOrEndedByTheHandshakeBound) {
  NetManager server(L"server50", true, false);
  NetManager clientManager(L"clients50", true, false);
  auto user = std::make_shared<ListenUser>();
  auto unfinished = std::make_shared<UnfinishedHandshakes>();
  int port = 0;
  auto listener = Listen(server, user, true, port, unfinished);
  constexpr int kClients = 50;
  std::vector<EchoClient> clients(kClients);
  test_support::Stopwatch const watch;
  for (int i = 0; i < kClients; ++i) {
    clients[i].id = i;
    clients[i].Connect(clientManager, port);
  }
  auto const accepted = [&] {
    std::vector<int> count(kClients);
    user->Read([&] {
      for (auto const& sock : user->sockets) {
        std::uint32_t const from = ntohl(sock->GetTcpSockInfo().PeerAddr.GetIPasBin());
        if (from - kFirstClientAddress < kClients) ++count[from - kFirstClientAddress];
      }
      return 0;
    });
    return count;
  };
  struct ServerSide {
    int accepted = 0;
    int byTheBound = 0;
    int otherEnds = 0;
  };
  auto const serverSides = [&] {
    std::vector<ServerSide> sides(kClients);
    std::vector<int> const taken = accepted();
    for (int i = 0; i < kClients; ++i) sides[i].accepted = taken[i];
    for (auto const& end : unfinished->Ends()) {
      if (end.client - kFirstClientAddress >= kClients) continue;
      ServerSide& side = sides[end.client - kFirstClientAddress];
      ++(end.byTheBound ? side.byTheBound : side.otherEnds);
    }
    return sides;
  };
  auto const describe = [&] {
    std::vector<ServerSide> const sides = serverSides();
    int served = 0, attempts = 0, own = 0, byServer = 0, taken = 0, bound = 0, other = 0;
    std::ostringstream unusual;
    for (int i = 0; i < kClients; ++i) {
      EchoClient const& c = clients[i];
      served += c.served ? 1 : 0;
      attempts += c.attempts;
      own += c.ownTimeouts;
      byServer += c.endedByServer;
      taken += sides[i].accepted;
      bound += sides[i].byTheBound;
      other += sides[i].otherEnds;
      if (!c.served || c.attempts != 1)
        unusual << "\n  client " << i << (c.served ? " served" : " not served") << " after "
                << c.attempts << " attempt(s): " << c.ownTimeouts << " ended by its bound, "
                << c.endedByServer << " by the server; the server accepted " << sides[i].accepted
                << ", ended " << sides[i].byTheBound << " by its bound and " << sides[i].otherEnds
                << " otherwise";
    }
    std::ostringstream text;
    text << served << " of " << kClients << " clients served in " << attempts << " attempts ("
         << own << " ended by the client's handshake bound, " << byServer
         << " by the server); the server accepted " << taken << ", ended " << bound
         << " handshakes by its bound and " << other << " otherwise; " << watch.Elapsed().count()
         << " ms, of which the threads waited " << watch.Waited().count() << " ms for a processor"
         << unusual.str();
    return text.str();
  };

  test_support::Patience serving(getpid());
  int served = 0;
  while (served < kClients && !serving.Over()) {
    served = 0;
    for (auto& client : clients) served += client.Follow(clientManager, port) ? 1 : 0;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(served, kClients) << describe();
  for (auto const& client : clients) {
    EXPECT_EQ(client.user->Read([&] { return client.user->data; }),
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(client.id)})
        << client.id;
  }

  // Every connection the server took is accounted for: handed to the user,
  // or ended before its handshake completed.
  test_support::Patience accounting(getpid());
  auto const accounted = [&] {
    std::vector<ServerSide> const sides = serverSides();
    for (int i = 0; i < kClients; ++i)
      if (sides[i].accepted + sides[i].byTheBound + sides[i].otherEnds != clients[i].attempts)
        return false;
    return true;
  };
  while (!accounted() && !accounting.Over()) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(accounted()) << describe();
  // An attempt the server ended was ended by its bound; a connection that
  // ended otherwise on the server was one its client gave up on by its own.
  std::vector<ServerSide> const sides = serverSides();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_LE(clients[i].endedByServer, sides[i].byTheBound) << i << ": " << describe();
    EXPECT_LE(sides[i].otherEnds, clients[i].ownTimeouts) << i << ": " << describe();
  }
  // The served connections stay up; the others are gone from the server.
  for (auto const& client : clients)
    EXPECT_EQ(client.user->Errors() + client.user->Closes(), 0u) << client.id;
  EXPECT_TRUE(Eventually([&] { return server.GetNumSockets() == kClients + 1u; }))
      << server.GetNumSockets() << "; " << describe();
  std::cout << "[ figures  ] " << describe() << "\n";
}

// Forwards two loopback connections and flips one byte of the client's
// stream once `flipAfter` bytes have passed.
class FlippingProxy {
 public:
  FlippingProxy(int target, std::size_t flipAfter) : target_(target), flipAfter_(flipAfter) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FlippingProxy() {
    stop_.store(true);
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  bool Flipped() const { return flipped_.load(); }

 private:
  void Run() {
    int const client = listener_.Accept();
    int const server = RawConnect(target_);
    if (client == -1 || server == -1) return;
    std::size_t passed = 0;
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_.load()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if ((fds[side].revents & (POLLIN | POLLHUP)) == 0) continue;
        ssize_t const n = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          ::close(client);
          ::close(server);
          return;
        }
        if (side == 0) {
          if (!flipped_.load() && passed + static_cast<std::size_t>(n) > flipAfter_) {
            buffer[static_cast<std::size_t>(n) / 2] ^= 0x40;
            flipped_.store(true);
          }
          passed += static_cast<std::size_t>(n);
        }
        if (!WriteAll(side == 0 ? server : client, buffer.data(), static_cast<std::size_t>(n))) {
          ::close(client);
          ::close(server);
          return;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  RawListener listener_;
  int target_;
  std::size_t flipAfter_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flipped_{false};
  std::thread thread_;
};

// One byte changed on the way makes the record fail its check: that
// connection fails and closes (its user told), the other connection of the
// same server manager goes on.
TEST_F(TcpListenSockTest, AFlippedByteClosesOnlyThatConnection) {
  NetManager server(L"flipserver", true, false);
  NetManager clients(L"flipclients", true, false);
  auto user = std::make_shared<ListenUser>();
  int port = 0;
  auto listener = Listen(server, user, true, port);
  FlippingProxy proxy(port, 16 * 1024);
  auto spoiled = std::make_shared<RecordingUser>();
  auto healthy = std::make_shared<RecordingUser>();
  spoiled->keepData = healthy->keepData = false;
  auto a = SecureConnect(clients, proxy.Port(), spoiled);
  auto b = SecureConnect(clients, port, healthy);
  ASSERT_TRUE(Eventually([&] { return spoiled->Connects() == 1 && healthy->Connects() == 1; }));
  ASSERT_TRUE(Eventually([&] { return user->Accepted() == 2; }));

  std::vector<std::uint8_t> const data = RandomBytes(256 * 1024, 3);
  // The connection may fail while the later pieces are queued.
  ErrInfo sent = a->Send(data.data(), static_cast<unsigned>(data.size()));
  sent.Silent();
  // The client hears of it as the server's alert, its close, or a reset
  // when the server closed with the rest of the data unread.
  ASSERT_TRUE(Eventually([&] {
    return spoiled->Closes() + spoiled->Errors() >= 1 &&
           a->GetConnectState() == Network::kDisconnected;
  })) << spoiled->Closes() << " " << spoiled->Errors() << " " << proxy.Flipped() << " "
      << spoiled->Bytes();
  EXPECT_TRUE(proxy.Flipped());
  EXPECT_LT(spoiled->Bytes(), data.size());
  // The server side of that connection failed and told its user. It sends
  // its alert first and tells its user after, so the client may hear of the
  // end before the server's user does.
  const auto failedUser = [&] {
    return user->Read([&] {
      for (std::size_t i = 0; i < user->sockets.size(); ++i)
        if (user->users[i]->Errors() != 0 && user->users[i]->Closes() != 0)
          return user->users[i];
      return std::shared_ptr<RecordingUser>();
    });
  };
  ASSERT_TRUE(Eventually([&] { return failedUser() != nullptr; }))
      << "no server connection told its user of the failure";
  std::shared_ptr<RecordingUser> const failed = failedUser();
  EXPECT_EQ(failed->Read([&] { return failed->errors.front(); }),
            L"ProcessReceivedBytes failed with SSL");
  EXPECT_EQ(failed->Closes(), 1u);

  ASSERT_TRUE(b->Send(data.data(), static_cast<unsigned>(data.size())).IsOk());
  ASSERT_TRUE(Eventually([&] { return healthy->Bytes() == data.size(); }));
  EXPECT_EQ(healthy->Read([&] { return healthy->hash; }), Fnv(data.data(), data.size()));
  EXPECT_EQ(healthy->Errors() + healthy->Closes(), 0u);
  EXPECT_TRUE(Eventually([&] { return server.GetNumSockets() == 2; }));  // listener and b
}

// The server's user echoes from its callback: a burst of more records than
// the plaintext ring holds, arriving in one pass, is echoed whole and in
// order instead of leaving the service thread waiting for itself; the
// client's batch larger than the ring goes out in order as well.
TEST_F(TcpListenSockTest, EchoFromTheServiceThreadOutgrowsTheRing) {
  NetManager server(L"ringserver", true, false);
  NetManager clients(L"ringclient", true, false);
  auto user = std::make_shared<ListenUser>();
  std::atomic<bool> first{true};
  user->makeUser = [&first] {
    auto echo = std::make_shared<EchoUser>();
    auto send = echo->onData;
    // The first packet waits, so that the rest piles up for one pass.
    echo->onData = [send, &first](Network::ITcpSock* sock, std::shared_ptr<Packet> const& p) {
      if (first.exchange(false)) std::this_thread::sleep_for(300ms);
      send(sock, p);
    };
    return echo;
  };
  int port = 0;
  auto listener = Listen(server, user, true, port);
  auto client = std::make_shared<RecordingUser>();
  auto sock = SecureConnect(clients, port, client);
  ASSERT_TRUE(Eventually([&] { return client->Connects() == 1; }));

  constexpr unsigned kPackets = 5000;
  std::vector<std::shared_ptr<Packet>> packets;
  std::vector<std::uint8_t> expected;
  for (unsigned i = 0; i < kPackets; ++i) {
    expected.push_back(static_cast<std::uint8_t>(i * 7));
    packets.push_back(MakePacket({expected.back()}));
  }
  ASSERT_TRUE(sock->Send(packets.data(), kPackets).IsOk());
  ASSERT_TRUE(Eventually([&] { return client->Bytes() == kPackets; })) << client->Bytes();
  EXPECT_EQ(client->Read([&] { return client->data; }), expected);
  EXPECT_EQ(client->Errors() + client->Closes(), 0u);
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count - 1;  // the listing's own
}

// The sanitizer's check of a virtual call tests the memory it reads through
// a pipe the first time it meets a class: without descriptors that fails and
// passes for a broken object. So the calls the listener makes while out of
// descriptors are made once before: an error logged, an error state, the
// listener's timer armed and fired, its event mask changed, a statistics
// record.
void WarmUpChecksOfTheBackOff(NetManager& manager, Network::BaseSock& listener) {
  {
    ErrInfo logged("WarmUp", __FILE__, __LINE__);
    logged.ApiError(EMFILE, "warm-up");
    ErrorState state(L"warm-up");
    state.SetState(logged);
    ErrInfo ok("WarmUp", __FILE__, __LINE__);
    state.SetState(ok);
  }
  // Through the interfaces the listener uses.
  Network::INetManagerImpl& impl = manager;
  Network::ITLSTimerManager& timers = impl;
  impl.NotifyEventMaskChanged(listener);
  listener.OnTimerEvent();
  ASSERT_TRUE(timers.SetTimerEvent(listener, 1));
  std::uint64_t const passes = manager.GetPassCount();
  manager.KickOutOfWaiting();
  ASSERT_TRUE(Eventually([&] { return manager.GetPassCount() >= passes + 3; }));
  manager.LogStatistics();
}

// Out of descriptors (a limit of 32), a listener with connections waiting
// rests instead of being woken for them again at once; the service thread
// stays nearly idle, and once descriptors are free again the waiting
// connections are taken.
TEST_F(TcpListenSockTest, OutOfDescriptorsTheListenerBacksOff) {
  NetManager manager(L"emfile", true, false);
  auto user = std::make_shared<ListenUser>();
  int port = 0;
  auto listener = Listen(manager, user, false, port);
  WarmUpChecksOfTheBackOff(manager, *std::dynamic_pointer_cast<TcpListenSock>(listener));
  ASSERT_LT(OpenDescriptors(), 24);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  // The peer inherits the limit and lifts it for itself.
  std::string const script =
      "import resource,socket,time\n"
      "soft,hard=resource.getrlimit(resource.RLIMIT_NOFILE)\n"
      "resource.setrlimit(resource.RLIMIT_NOFILE,(min(1024,hard),hard))\n"
      "s=[socket.create_connection(('127.0.0.1'," +
      std::to_string(port) +
      ")) for _ in range(40)]\n"
      "time.sleep(60)\n";
  Peer python({"python3", "-c", script});
  ASSERT_TRUE(Eventually([&] {
    return CountContaining(folder_.Log().Texts(), L"server socket: accept failed") >= 1;
  }));
  std::size_t const acceptedWhileLow = user->Accepted();
  EXPECT_LT(acceptedWhileLow, 40u);
  // Counted in the service thread's passes, not in CPU time, which a loaded
  // machine shares out as it likes: resting 200 ms at a time makes a few
  // dozen passes in 2 s, a listener woken again at once thousands even when
  // it gets little of a processor.
  std::uint64_t const before = manager.GetPassCount();
  std::this_thread::sleep_for(2s);
  std::uint64_t const passes = manager.GetPassCount() - before;
  long const failuresLogged =
      CountContaining(folder_.Log().Texts(), L"server socket: accept failed");

  ::setrlimit(RLIMIT_NOFILE, &saved);  // the checks' messages may need descriptors
  EXPECT_LT(passes, 200u);
  EXPECT_LE(failuresLogged, 2) << "logged once, not once per wake-up";
  EXPECT_TRUE(Eventually([&] { return user->Accepted() == 40; })) << user->Accepted();
}

}  // namespace
