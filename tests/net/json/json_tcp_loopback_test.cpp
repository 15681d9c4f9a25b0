// JSON messaging against a python peer and between two of our own
// managers on loopback, plain and over TLS.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../tls/tls_test_util.h"
#include "base/thread/realtime_notes.h"
#include "json_test_util.h"
#include "net/json/json_message_xchange.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "net/sockets/tcp_sock.h"
#include "support/allocation_counter.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace {

using namespace json_test;
using namespace std::chrono_literals;

// What the application's handlers heard.
struct Heard {
  std::mutex mutex;
  std::vector<std::wstring> events;
  std::vector<std::shared_ptr<Network::JsonMsg>> msgs;
  std::shared_ptr<Network::IJsonTcpConnect> last;

  void Add(std::wstring event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
  }
  long Count(std::wstring const& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::count_if(events.begin(), events.end(),
                         [&](std::wstring const& e) { return e.rfind(prefix, 0) == 0; });
  }
  long Containing(std::wstring const& part) {
    std::lock_guard<std::mutex> lock(mutex);
    return net_test::CountContaining(events, part);
  }
  Network::JsonMessageXchangeInfo Handlers(Network::IJsonMsgFactory* factory,
                                           Network::JsonTcpKeepAliveSettings keepAlive) {
    Network::JsonMessageXchangeInfo info;
    info.msgFactory = factory;
    info.keepAlive = keepAlive;
    info.connectHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>& connect, unsigned) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        last = connect;
      }
      Add(L"connect");
    };
    info.msgHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>&,
                             std::shared_ptr<Network::JsonMsg> const& msg) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        msgs.push_back(msg);
      }
      Add(L"msg:" + msg->name);
    };
    info.disconnectHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>&,
                                    std::wstring const* error) {
      Add(error ? L"error:" + *error : std::wstring(L"disconnect"));
    };
    return info;
  }
};

struct PacketSizeTaker : Network::IPacketPipeReceiver {
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
    std::lock_guard<std::mutex> lock(mutex);
    sizes.push_back(packet->GetDataSize());
    packet.reset();
  }
  std::vector<std::uint32_t> Sizes() {
    std::lock_guard<std::mutex> lock(mutex);
    return sizes;
  }
  std::mutex mutex;
  std::vector<std::uint32_t> sizes;
};

std::vector<std::string> ReadLines(std::string const& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long LinesStarting(std::vector<std::string> const& lines, std::string const& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](std::string const& l) { return l.rfind(prefix, 0) == 0; });
}

std::string PeerScript() { return std::string(NODE_TEST_DATA_DIR) + "/json_peer.py"; }

class JsonLoopbackTest : public ::testing::Test {
 protected:
  // A python peer on a port of its own; the log in the temp folder.
  std::unique_ptr<net_test::Peer> StartPeer(std::string const& mode, int& port,
                                            std::string const& extra = "") {
    port = net_test::FreePort();
    std::vector<std::string> argv = {"python3", PeerScript(), "--port", std::to_string(port),
                                     "--log",   LogPath(),    "--mode", mode};
    if (!extra.empty()) {
      std::istringstream words(extra);
      for (std::string w; words >> w;) argv.push_back(w);
    }
    auto peer = std::make_unique<net_test::Peer>(argv);
    EXPECT_TRUE(net_test::WaitListening(port));
    return peer;
  }
  std::string LogPath() const { return dir_.path() + "/peer.log"; }

  std::unique_ptr<Network::IJsonMessageXchange> Exchange(
      Heard& heard, Network::JsonTcpKeepAliveSettings keepAlive, wchar_t const* id = L"Client") {
    std::unique_ptr<Network::IJsonMessageXchange> x(Network::CreateJsonMessageXchange(id, 0));
    EXPECT_TRUE(x->Init(*net_, heard.Handlers(&catalogue_, keepAlive)).IsOk());
    return x;
  }

  // A link to `listener` (made with small system buffers), its own send
  // buffer as small, accepted as `peer`: what the queue holds stays there
  // once the system buffers are full.
  void ConnectWithSmallBuffers(Network::IJsonMessageXchange& x, Heard& heard,
                               net_test::RawListener& listener,
                               std::shared_ptr<Network::IJsonTcpConnect>& connect, int& peer) {
    ASSERT_TRUE(
        x.ConnectToJsonServer(connect, L"127.0.0.1", listener.Port(), L"frames", false).IsOk());
    peer = listener.Accept();
    ASSERT_NE(peer, -1);
    ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"connect") == 1; }));
    int const sendBuffer = 4096;
    ASSERT_EQ(::setsockopt(std::dynamic_pointer_cast<Network::TcpSock>(connect->GetTcpSocket())
                               ->GetSystemHandle(),
                           SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)),
              0);
  }

  ScopedTestEnvironment env_;
  test_support::TempDir dir_;
  Catalogue catalogue_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
};

TEST_F(JsonLoopbackTest, RequestsGetRepliesOrTimeOutWhileKeepAliveFlows) {
  int port = 0;
  auto peer = StartPeer("serve", port, "--idle 0.5");
  Heard heard;
  auto x = Exchange(heard, {10000, 1000});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"server", false).IsOk());
  ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"connect") == 1; }));

  std::shared_ptr<Network::JsonMsg> reply;
  HelloMsg hello;
  EXPECT_TRUE(connect->Send(hello, reply).IsOk());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->name, L"ok");
  EXPECT_EQ(reply->ackMsgId, hello.msgId);
  HelloMsg fail(L"fail");
  ErrInfo failed = connect->Send(fail, reply);
  EXPECT_EQ(failed.GetErrorStr(), L"failed on request");
  failed.Silent();
  EXPECT_EQ(reply->name, L"error");

  // Binary frames: the largest goes out with its header and comes back.
  Network::PacketPipeManager pipes;
  connect->SetRecvBinPipe(pipes, L"rx");
  auto rx = pipes.GetPipe(L"rx", 1);
  PacketSizeTaker taker;
  rx->AddReceiver(1, &taker);
  std::shared_ptr<Network::Packet> largest = PacketOf(Bytes(65535, 0x33));
  EXPECT_TRUE(connect->Post(largest).IsOk());
  std::shared_ptr<Network::Packet> tooBig = PacketOf(Bytes(65536, 0x33));
  ErrInfo refused = connect->Post(tooBig);
  EXPECT_FALSE(refused.IsOk());
  refused.Silent();
  EXPECT_TRUE(net_test::Eventually([&] { return taker.Sizes().size() == 1; }));
  EXPECT_EQ(taker.Sizes(), std::vector<std::uint32_t>{65535});

  test_support::Stopwatch const watch;
  HelloMsg quiet(L"quiet");
  ErrInfo timedOut = connect->Send(quiet, reply);
  auto const waited = watch.Elapsed();
  EXPECT_EQ(timedOut.GetErrorStr(), L"Reply timeout");
  timedOut.Silent();
  EXPECT_GE(waited, 9900ms);
  EXPECT_LT(waited, 30s + watch.Waited());

  auto const lines = ReadLines(LogPath());
  EXPECT_EQ(LinesStarting(lines, "B 65535 ff00ffff"), 1);
  EXPECT_EQ(LinesStarting(lines, "B "), 1);
  // About one keep-alive a second while the request waited: "idle" is
  // posted once a second has passed without a send.
  long const idles = LinesStarting(lines, "J idle");
  EXPECT_GE(idles, 4);
  EXPECT_LE(idles, 14);
  EXPECT_EQ(heard.Count(L"disconnect") + heard.Count(L"error:"), 0);
  EXPECT_EQ(heard.Count(L"msg:idle"), 0);
  rx->Release(1);
  connect->ClearBinPipes();
  x->Stop();
  EXPECT_EQ(heard.Count(L"disconnect"), 1);
}

// A request made on the service thread could never read its reply there:
// it is refused at once instead of holding every connection for 10 s.
TEST_F(JsonLoopbackTest, ARequestOnTheServiceThreadIsRefusedAtOnce) {
  int port = 0;
  auto peer = StartPeer("serve", port);
  Heard heard;
  auto info = heard.Handlers(&catalogue_, {10000, 1000});
  // The answer, how long the send took and how long of it the process's
  // threads stood ready to run without a processor.
  std::promise<std::tuple<std::wstring, std::chrono::milliseconds, std::chrono::milliseconds>>
      result;
  info.connectHandler = [&](std::shared_ptr<Network::IJsonTcpConnect>& connect, unsigned) {
    test_support::Stopwatch const watch;
    HelloMsg hello;
    std::shared_ptr<Network::JsonMsg> reply;
    ErrInfo sent = connect->Send(hello, reply);
    sent.Silent();
    result.set_value({sent.GetErrorStr(), watch.Elapsed(), watch.Waited()});
  };
  std::unique_ptr<Network::IJsonMessageXchange> x(Network::CreateJsonMessageXchange(L"X", 0));
  ASSERT_TRUE(x->Init(*net_, info).IsOk());
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"server", false).IsOk());
  auto answer = result.get_future();
  ASSERT_EQ(answer.wait_for(test_support::kPatience), std::future_status::ready);
  auto const [text, took, waited] = answer.get();
  EXPECT_NE(text.find(L"service thread"), std::wstring::npos) << text;
  EXPECT_LT(took, 5s + waited);  // before: the whole reply time (10 s)
  // The same request from another thread is answered.
  HelloMsg hello;
  std::shared_ptr<Network::JsonMsg> reply;
  EXPECT_TRUE(connect->Send(hello, reply).IsOk());
  x->Stop();
}

TEST_F(JsonLoopbackTest, APeerSilentForTenSecondsIsDroppedOnce) {
  int port = 0;
  auto peer = StartPeer("mute", port);
  Heard heard;
  auto x = Exchange(heard, {10000, 1000});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  test_support::Stopwatch const watch;
  ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"server", false).IsOk());
  // The keep-alives follow its own first message.
  ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"connect") == 1; }));
  ASSERT_TRUE(connect->Post(HelloMsg()).IsOk());
  ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"disconnect") == 1; }));
  auto const took = watch.Elapsed();
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 30s + watch.Waited());
  EXPECT_TRUE(
      net_test::Eventually([&] { return LinesStarting(ReadLines(LogPath()), "EOF") == 1; }));
  std::this_thread::sleep_for(1500ms);  // the next idle passes add nothing
  x->Stop();
  EXPECT_EQ(heard.Count(L"disconnect"), 1);
  EXPECT_EQ(heard.Count(L"error:"), 0);
  EXPECT_GE(LinesStarting(ReadLines(LogPath()), "J idle"), 5);
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The highest heap use seen while it runs, above the heap at its start.
class HeapPeak {
 public:
  HeapPeak()
      : base_(net_test::HeapBytesInUse()), thread_([this] {
          while (!done_.load()) {
            std::size_t const now = net_test::HeapBytesInUse();
            if (now > base_ && now - base_ > peak_.load()) peak_.store(now - base_);
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~HeapPeak() { Stop(); }
  std::size_t Stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::size_t const base_;
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

// Random and mutated streams, then streams that reach each limit of the
// reader: the connection ends each time, and our heap never holds much
// more than the limits allow (a 1 MiB text, a tree of 128 Ki values, one
// frame, and the few connections kept after their end).
TEST_F(JsonLoopbackTest, AFuzzingPeerNeverCrashesUsNorGrowsOurMemory) {
  Heard heard;
  auto x = Exchange(heard, {10000, 1000});
  HeapPeak peak;
  std::vector<std::string> const runs = {"--seed 1",     "--seed 2",       "--seed 3",
                                         "--seed 4",     "--seed 5",       "--seed 6",
                                         "--reach text", "--reach values", "--reach attachment"};
  for (std::string const& run : runs) {
    int port = 0;
    auto peer = StartPeer("fuzz", port, run);
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"fuzzed", false).IsOk());
    // The connection ends by a violation or when the peer is done.
    auto const ours = std::dynamic_pointer_cast<Network::JsonTcpConnect>(connect);
    ASSERT_TRUE(net_test::Eventually([&] { return !ours->IsConnected(); })) << run;
  }
  std::size_t const heapPeak = peak.Stop();
  EXPECT_EQ(heard.Count(L"disconnect") + heard.Count(L"error:"), 9);
  // Each limit was reached (the random streams meet some of them too).
  EXPECT_GE(heard.Containing(L"JSON text longer than the limit of 1048576 bytes"), 1);
  EXPECT_GE(heard.Containing(L"JSON text of more than 131072 values"), 1);
  EXPECT_GE(heard.Containing(L"above the limit of 67108864 bytes"), 1);
  EXPECT_LT(heapPeak, std::size_t{8} << 20);
  RecordProperty("heap_peak_bytes", std::to_string(heapPeak));
  x->Stop();
}

TEST_F(JsonLoopbackTest, TheSameOverTlsBetweenOurOwnServerAndClient) {
  Network::PacketPipeManager pipes;  // outlives every connection that joined it
  tls_test::TlsFolder folder;
  ASSERT_TRUE(folder.Made());
  ASSERT_TRUE(folder.Initialized().IsOk());
  Heard serverHeard, clientHeard;
  PacketSizeTaker serverTaker;
  auto serverRx = pipes.GetPipe(L"server-rx", 1);
  serverRx->AddReceiver(1, &serverTaker);

  std::unique_ptr<Network::IJsonMessageXchange> server(
      Network::CreateJsonMessageXchange(L"Server", 1));
  auto serverInfo = serverHeard.Handlers(&catalogue_, {10000, 1000});
  serverInfo.loginHandler = [](std::shared_ptr<Network::IJsonTcpConnect>&,
                               std::shared_ptr<Network::JsonMsg> const& msg, unsigned index) {
    EXPECT_EQ(index, 1u);
    return msg->name == L"login" ? std::wstring(L"device-7") : std::wstring();
  };
  auto const plainConnect = serverInfo.connectHandler;
  serverInfo.connectHandler = [&](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                  unsigned index) {
    connect->SetRecvBinPipe(pipes, L"server-rx");
    connect->SetPreprocessingFilter(
        [](std::shared_ptr<Network::JsonMsg> const& msg) { return msg->name == L"drop"; });
    plainConnect(connect, index);
  };
  auto const plainMsg = serverInfo.msgHandler;
  serverInfo.msgHandler = [&](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                              std::shared_ptr<Network::JsonMsg> const& msg) {
    EXPECT_EQ(connect->GetId(), L"device-7");
    Network::JsonMsgOk ok;
    ok.ackMsgId = msg->msgId;
    ErrInfo posted = connect->Post(ok);
    EXPECT_TRUE(posted.IsOk());
    plainMsg(connect, msg);
  };
  std::unique_ptr<Network::INetManager> serverNet =
      Network::NetFactory::CreateNetManager(L"Server", true, 0, false);
  ASSERT_TRUE(server->Init(*serverNet, serverInfo).IsOk());
  int const port = net_test::FreePort();
  ASSERT_TRUE(server->StartJsonServer(L"127.0.0.1", port, true).IsOk());
  EXPECT_TRUE(server->StartJsonServer(L"127.0.0.1", port, true).IsOk());  // already listening

  auto client = Exchange(clientHeard, {10000, 1000});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  ASSERT_TRUE(client->ConnectToJsonServer(connect, L"127.0.0.1", port, L"server", true).IsOk());
  ASSERT_TRUE(net_test::Eventually([&] { return clientHeard.Count(L"connect") == 1; }));
  ASSERT_TRUE(net_test::Eventually([&] { return serverHeard.Count(L"connect") == 1; }));

  HelloMsg login(L"login"), dropped(L"drop"), hello;
  EXPECT_TRUE(connect->Post(login).IsOk());
  EXPECT_TRUE(connect->Post(dropped).IsOk());
  std::shared_ptr<Network::JsonMsg> reply;
  EXPECT_TRUE(connect->Send(hello, reply).IsOk());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->name, L"ok");
  EXPECT_EQ(serverHeard.Count(L"msg:"), 1);  // neither the login nor the dropped one

  std::shared_ptr<Network::Packet> largest = PacketOf(Bytes(65535, 0x44));
  EXPECT_TRUE(connect->Post(largest).IsOk());
  EXPECT_TRUE(net_test::Eventually([&] { return serverTaker.Sizes().size() == 1; }));
  EXPECT_EQ(serverTaker.Sizes(), std::vector<std::uint32_t>{65535});

  connect->Disconnect();
  EXPECT_TRUE(net_test::Eventually([&] { return serverHeard.Count(L"disconnect") == 1; }));
  EXPECT_EQ(clientHeard.Count(L"disconnect"), 1);
  client->Stop();
  server->Stop();
  serverRx->Release(1);
  EXPECT_EQ(serverHeard.Count(L"disconnect") + serverHeard.Count(L"error:"), 1);
}

// A TLS server that stays connected but stops reading: the JSON units
// waiting for it are capped as over plain TCP, the ciphertext waiting in
// the socket included, and the connection ends with a log record; frames
// are refused once the socket's queue is long.
TEST_F(JsonLoopbackTest, OverTlsAPeerThatStopsReadingMeetsTheSendCaps) {
  tls_test::TlsFolder folder;
  ASSERT_TRUE(folder.Made());
  std::uint64_t const cap = 1 << 20;
  for (bool frames : {false, true}) {
    int port = 0;
    auto peer =
        StartPeer("stall", port, "--cert " + folder.CertFile() + " --key " + folder.KeyFile());
    Heard heard;
    auto x = Exchange(heard, {0, 0});  // no keep-alive: only the test sends
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"stall", true).IsOk());
    ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"connect") == 1; }));
    auto const ours = std::dynamic_pointer_cast<Network::JsonTcpConnect>(connect);
    ours->SetMaxQueuedJsonBytes(cap);
    // Far more than the kernel's buffers take in: without a cap it would
    // all wait in our memory.
    std::uint64_t const limit = 48u << 20;
    std::uint64_t posted = 0;
    if (!frames) {
      HelloMsg msg;
      msg.attData.assign(4000, 7);
      while (ours->IsConnected() && posted < limit) {
        ErrInfo err = connect->Post(msg);
        err.Silent();
        posted += msg.attData.size();
      }
      EXPECT_FALSE(ours->IsConnected());
      EXPECT_LT(posted, 16u << 20);  // the cap and what the kernel took
      EXPECT_EQ(heard.Count(L"error:"), 1);
      EXPECT_EQ(heard.Containing(L"JSON send queue of "), 1);
      // Written to whichever test log is the process's now.
      EXPECT_TRUE(net_test::Eventually([&] {
        return net_test::CountContaining(folder.Log().Texts(), L"stall: connection closed: ") +
                   net_test::CountContaining(env_.Log().Texts(), L"stall: connection closed: ") ==
               1;
      }));
    } else {
      std::wstring refusal;
      while (refusal.empty() && posted < limit) {
        std::shared_ptr<Network::Packet> frame = PacketOf(Bytes(4000, 9));
        ErrInfo err = connect->Post(frame);
        err.Silent();
        if (!err.IsOk()) refusal = err.GetErrorStr();
        posted += 4000;
      }
      EXPECT_NE(refusal.find(L"queue size is too big"), std::wstring::npos) << refusal;
      EXPECT_LT(posted, 16u << 20);
      EXPECT_TRUE(ours->IsConnected());
    }
    x->Stop();
  }
}

// Not a CI test: a soak for the record. For SOAK_SECONDS (60) a client keeps
// posting 4 KiB messages to a TLS server that stays connected but stops
// reading, reconnecting whenever its connection ends; once a second it
// prints the resident size, the heap in use, the connections ended at the
// send cap and the log records of those ends. Run it alone:
//   test_net --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Soak*'
// (under ASan with ASAN_OPTIONS=quarantine_size_mb=0, so that freed memory
// does not count as resident).
TEST_F(JsonLoopbackTest, DISABLED_SoakTlsServerThatStopsReading) {
  tls_test::TlsFolder folder;
  ASSERT_TRUE(folder.Made());
  char const* seconds = std::getenv("SOAK_SECONDS");
  int const duration = seconds != nullptr ? std::atoi(seconds) : 60;
  int port = 0;
  std::unique_ptr<net_test::Peer> peer;
  Heard heard;
  auto x = Exchange(heard, {0, 0});
  HelloMsg msg;
  msg.attData.assign(4000, 7);
  auto const start = std::chrono::steady_clock::now();
  auto nextReport = start;
  std::shared_ptr<Network::JsonTcpConnect> ours;
  long connections = 0;
  std::uint64_t posted = 0;
  std::printf("   s  rss_kib  heap_kib  connections  ended_at_cap  end_records  posted_mib\n");
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(duration)) {
    if (!ours || !ours->IsConnected()) {
      // The server serves one connection at a time: a new one each time.
      peer = StartPeer("stall", port, "--cert " + folder.CertFile() + " --key " + folder.KeyFile());
      std::shared_ptr<Network::IJsonTcpConnect> connect;
      ASSERT_TRUE(x->ConnectToJsonServer(connect, L"127.0.0.1", port, L"stall", true).IsOk());
      ++connections;
      ASSERT_TRUE(net_test::Eventually([&] { return heard.Count(L"connect") == connections; }));
      ours = std::dynamic_pointer_cast<Network::JsonTcpConnect>(connect);
    }
    ErrInfo err = ours->Post(msg);
    err.Silent();
    if (err.IsOk()) posted += msg.attData.size();
    auto const now = std::chrono::steady_clock::now();
    if (now >= nextReport) {
      nextReport = now + 1s;
      long const records = net_test::CountContaining(folder.Log().Texts(), L"connection closed: ") +
                           net_test::CountContaining(env_.Log().Texts(), L"connection closed: ");
      std::printf("%4lld %8ld %9zu %12ld %13ld %12ld %11.1f\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                  RssKiB(), net_test::HeapBytesInUse() / 1024, connections,
                  heard.Containing(L"JSON send queue of "), records,
                  static_cast<double>(posted) / (1 << 20));
      std::fflush(stdout);
    }
  }
  x->Stop();
}

// The binary frames' queue limits on a real socket whose peer stops
// reading, then reads again: refused past 2000 queued packets, refused
// while more than 10 are left, taken again after that, and every frame
// that was taken arrives whole.
TEST_F(JsonLoopbackTest, FramesForAPeerThatStopsReadingMeetTheQueueLimits) {
  // Small system buffers on both ends, filled before the queue is: what the
  // queue holds then stays there, however fast the service thread writes
  // against the posting (the system would otherwise take megabytes more,
  // sooner or later, and empty the queue under the test's eyes).
  net_test::RawListener listener(4096);
  Heard heard;
  auto x = Exchange(heard, {0, 0});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  int peer = -1;
  ConnectWithSmallBuffers(*x, heard, listener, connect, peer);
  ASSERT_FALSE(HasFatalFailure());
  auto const sock = connect->GetTcpSocket();
  std::size_t const body = 4000;
  std::uint64_t taken = 0;
  auto post = [&] {
    std::shared_ptr<Network::Packet> frame = PacketOf(Bytes(body, 0x5A));
    ErrInfo err = connect->Post(frame);
    err.Silent();
    if (err.IsOk()) ++taken;
    return err.IsOk() ? std::wstring() : err.GetErrorStr();
  };
  // A frame at a time until the system buffers are full: frames stay
  // queued, and no more leave.
  ASSERT_TRUE(net_test::Eventually([&] {
    if (!post().empty()) return false;
    unsigned const before = sock->GetQueueSize();
    std::this_thread::sleep_for(50ms);
    return before > 0 && sock->GetQueueSize() == before;
  }));
  std::wstring refusal;
  while (refusal.empty() && taken < 100000) refusal = post();
  EXPECT_NE(refusal.find(L"queue size is too big, starting to drain"), std::wstring::npos)
      << refusal;
  EXPECT_GT(sock->GetQueueSize(), Network::JsonTcpConnect::kQueueDrainStart);
  EXPECT_NE(post().find(L"queue draining in progress"), std::wstring::npos);

  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      ssize_t const n = ::recv(peer, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      received += static_cast<std::uint64_t>(n);
    }
  });
  ASSERT_TRUE(net_test::Eventually([&] { return sock->GetQueueSize() <= 10; }));
  EXPECT_EQ(post(), L"");  // draining is over
  std::uint64_t const expected = taken * (body + 4);
  EXPECT_TRUE(net_test::Eventually([&] { return received.load() == expected; }))
      << received.load() << " of " << expected;
  x->Stop();
  reader.join();
  ::close(peer);
}

// The same limits for frames from the realtime audio thread (a thread with
// realtime notes): filling the queue, the refusal past 2000 packets and
// those while it drains cost that thread no allocation, and the refusal is
// recorded all the same, by the notes' writer, as is the end of the
// refusals once the queue has drained. A frame is refused while the queue
// drains, below the limit; every frame taken reaches the peer, whole and
// in order, and none refused does.
TEST_F(JsonLoopbackTest, FramesFromARealtimeThreadAllocateNothingAtTheQueueLimits) {
  using Network::JsonTcpConnect;
  using Network::SharedOffer;
  net_test::RawListener listener(4096);
  // Through the link's send pipe, as the RTP sender sends: made before the
  // link, which leaves it as it ends.
  Network::PacketPipeManager pipes;
  Heard heard;
  auto x = Exchange(heard, {0, 0});
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  int peer = -1;
  ConnectWithSmallBuffers(*x, heard, listener, connect, peer);
  ASSERT_FALSE(HasFatalFailure());
  auto const sock = connect->GetTcpSocket();
  // Its own packets made beforehand, as its pool's.
  connect->SetSendBinPipe(pipes, L"unit.to_tcp");
  std::shared_ptr<Network::PacketPipe> const pipe = pipes.GetPipe(L"unit.to_tcp", 1);
  constexpr std::uint32_t kBody = 500;
  std::vector<std::shared_ptr<Network::Packet>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(PacketOf(Bytes(kBody, std::uint8_t(i))));
  os::RealtimeNotes notes;
  std::uint64_t allocations = 0;
  // What became of each frame, and the queue just before and just after it.
  // The service thread writes what the small system buffers take, before
  // the limit is reached or only after it, as the threads happen to run:
  // the queue seen around each frame, which only the realtime thread grows,
  // tells what the limit saw whatever that order.
  constexpr std::size_t kFrames = 3000;
  std::vector<SharedOffer> offers(kFrames, SharedOffer::kDeclined);
  std::vector<unsigned> queuedBefore(kFrames, 0), queuedAfter(kFrames, 0);
  std::thread realtime([&] {
    os::ThreadNotesScope const scope(notes);
    test_support::AllocationCounter const counter;
    for (std::size_t i = 0; i < kFrames; ++i) {
      queuedBefore[i] = sock->GetQueueSize();
      offers[i] = pipe->SendShared(frames[i % frames.size()]);
      queuedAfter[i] = sock->GetQueueSize();
    }
    allocations = counter.Count();
  });
  realtime.join();
  EXPECT_EQ(allocations, 0u) << "allocations by the realtime thread for " << kFrames << " frames";
  // Taken up to the limit, refused once past it, and refused from then on:
  // the peer reads nothing, so the queue stays far above the drain's end.
  auto const refused = static_cast<std::size_t>(
      std::find_if(offers.begin(), offers.end(),
                   [](SharedOffer offer) { return offer != SharedOffer::kTaken; }) -
      offers.begin());
  ASSERT_LT(refused, kFrames) << "no frame refused of " << kFrames;
  EXPECT_GT(queuedBefore[refused], JsonTcpConnect::kQueueDrainStart)
      << "queued before frame " << refused << ", the first refused";
  // A frame taken at the limit puts its header and its body past it.
  for (std::size_t i = 0; i < refused; ++i)
    ASSERT_LE(queuedAfter[i], JsonTcpConnect::kQueueDrainStart + 2)
        << "queued after frame " << i << ", taken";
  EXPECT_EQ(std::size_t(std::count(offers.begin() + std::ptrdiff_t(refused), offers.end(),
                                   SharedOffer::kLost)),
            kFrames - refused)
      << "frames lost of the " << kFrames - refused << " after the first refused";
  notes.WriteWaiting();
  auto const logged = [&](std::wstring const& part, std::wstring const& also = L"") {
    auto const texts = env_.Log().Texts();
    return std::count_if(texts.begin(), texts.end(), [&](std::wstring const& text) {
      return text.find(part) != std::wstring::npos && text.find(also) != std::wstring::npos;
    });
  };
  // One run of refusals, begun by the drain's start: a frame the socket
  // dropped would have ended the run (it counts as sent), and a second
  // start of the drain would have needed a frame taken.
  EXPECT_EQ(logged(L"Can not send: queue size is too big, starting to drain"), 1)
      << env_.Log().Dump();
  EXPECT_EQ(logged(L"ErrState: Ok->Error"), 1) << env_.Log().Dump();

  // The peer reads the first 200 frames: the queue falls under the limit,
  // far above the drain's end, and stays there. A frame is refused there
  // only because the queue drains.
  std::vector<std::uint8_t> received;
  auto const receive = [&](std::size_t bytes) {
    std::vector<std::uint8_t> buffer(1 << 16);
    while (received.size() < bytes) {
      pollfd ready{peer, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(net_test::kPatience.count())) <= 0) return false;
      ssize_t const n =
          ::recv(peer, buffer.data(), std::min(buffer.size(), bytes - received.size()), 0);
      if (n <= 0) return false;
      received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
    return true;
  };
  ASSERT_TRUE(receive(200 * (4 + kBody))) << received.size() << " bytes read";
  ASSERT_TRUE(net_test::Eventually(
      [&] { return sock->GetQueueSize() <= JsonTcpConnect::kQueueDrainStart; }))
      << sock->GetQueueSize() << " packets queued";
  SharedOffer whileDraining = SharedOffer::kTaken;
  unsigned queuedBeforeDraining = 0, queuedAfterDraining = 0;
  std::thread draining([&] {
    os::ThreadNotesScope const scope(notes);
    queuedBeforeDraining = sock->GetQueueSize();
    whileDraining = pipe->SendShared(frames[0]);
    queuedAfterDraining = sock->GetQueueSize();
  });
  draining.join();
  EXPECT_EQ(whileDraining, SharedOffer::kLost)
      << "a frame while " << queuedBeforeDraining << " packets were queued";
  EXPECT_LE(queuedBeforeDraining, JsonTcpConnect::kQueueDrainStart);
  EXPECT_GT(queuedAfterDraining, JsonTcpConnect::kQueueDrainEnd);

  std::atomic<std::size_t> receivedBytes{received.size()};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      ssize_t const n = ::recv(peer, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      received.insert(received.end(), buffer.begin(), buffer.begin() + n);
      receivedBytes += static_cast<std::size_t>(n);
    }
  });
  ASSERT_TRUE(net_test::Eventually([&] { return sock->GetQueueSize() <= 10; }));
  SharedOffer again = SharedOffer::kDeclined;
  std::thread after([&] {
    os::ThreadNotesScope const scope(notes);
    again = pipe->SendShared(frames[0]);  // taken: the refusals end
  });
  after.join();
  EXPECT_EQ(again, SharedOffer::kTaken);
  notes.WriteWaiting();
  std::size_t const refusals = kFrames - refused + 1;
  EXPECT_EQ(logged(L"ErrState: Error->OK"), 1) << env_.Log().Dump();
  EXPECT_EQ(logged(L"ErrState: Error->OK", L"ErrCount = " + std::to_wstring(refusals)), 1)
      << "the refusals counted are not the " << refusals << " frames refused\n"
      << env_.Log().Dump();

  std::vector<std::uint8_t> expected;
  auto const expect = [&](Network::Packet const& frame) {
    expected.insert(expected.end(), {0xFF, 0x00, kBody & 0xFF, kBody >> 8});
    expected.insert(expected.end(), frame.GetDataPtr(), frame.GetDataPtr() + frame.GetDataSize());
  };
  for (std::size_t i = 0; i < refused; ++i) expect(*frames[i % frames.size()]);
  expect(*frames[0]);
  EXPECT_TRUE(net_test::Eventually([&] { return receivedBytes.load() >= expected.size(); }))
      << receivedBytes.load() << " bytes of " << expected.size();
  pipe->Release(1);
  connect->ClearBinPipes();
  x->Stop();
  reader.join();
  ::close(peer);
  ASSERT_EQ(received.size(), expected.size()) << "bytes at the peer";
  auto const differ = std::mismatch(received.begin(), received.end(), expected.begin());
  EXPECT_TRUE(differ.first == received.end())
      << "the peer's stream differs at byte " << differ.first - received.begin() << " of "
      << received.size() << " (frame " << (differ.first - received.begin()) / (4 + kBody) << ")";
}

// Connects, sends and disconnects from several threads against our own
// server while the idle check runs, for the thread sanitizer.
TEST_F(JsonLoopbackTest, RacingConnectsSendsAndDisconnectsEndEveryConnectionOnce) {
  Heard serverHeard, clientHeard;
  std::unique_ptr<Network::IJsonMessageXchange> server(
      Network::CreateJsonMessageXchange(L"Server", 1));
  auto serverInfo = serverHeard.Handlers(&catalogue_, {10000, 1000});
  serverInfo.msgHandler = [&](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                              std::shared_ptr<Network::JsonMsg> const& msg) {
    Network::JsonMsgOk ok;
    ok.ackMsgId = msg->msgId;
    ErrInfo posted = connect->Post(ok);
    posted.Silent();
    serverHeard.Add(L"msg");
  };
  std::unique_ptr<Network::INetManager> serverNet =
      Network::NetFactory::CreateNetManager(L"Server", true, 0, false);
  ASSERT_TRUE(server->Init(*serverNet, serverInfo).IsOk());
  int const port = net_test::FreePort();
  ASSERT_TRUE(server->StartJsonServer(L"127.0.0.1", port, false).IsOk());
  auto client = Exchange(clientHeard, {10000, 1000});

  std::atomic<bool> done{false};
  std::thread idle([&] {
    while (!done.load()) {
      client->IdleBackground();
      server->IdleBackground();
      std::this_thread::sleep_for(1ms);
    }
  });
  std::atomic<int> made{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::shared_ptr<Network::IJsonTcpConnect> connect;
        ErrInfo err = client->ConnectToJsonServer(connect, L"127.0.0.1", port,
                                                  L"c" + std::to_wstring(t), false);
        if (!err.IsOk() || !connect) {
          err.Silent();
          continue;
        }
        ++made;
        net_test::Eventually([&] { return connect->GetConnectState() == 2; }, 5000ms);
        HelloMsg hello;
        std::shared_ptr<Network::JsonMsg> reply;
        ErrInfo sent = (i % 2 == 0) ? connect->Send(hello, reply) : connect->Post(hello);
        sent.Silent();
        if (i % 3 != 0) connect->Disconnect();  // the others end with Stop
      }
    });
  }
  for (auto& w : workers) w.join();
  done.store(true);
  idle.join();
  client->Stop();
  EXPECT_TRUE(net_test::Eventually([&] {
    return serverHeard.Count(L"disconnect") + serverHeard.Count(L"error:") ==
           serverHeard.Count(L"connect");
  }));
  server->Stop();
  EXPECT_EQ(made.load(), 40);
  EXPECT_EQ(clientHeard.Count(L"disconnect") + clientHeard.Count(L"error:"), 40);
  EXPECT_EQ(serverHeard.Count(L"disconnect") + serverHeard.Count(L"error:"),
            serverHeard.Count(L"connect"));
}

}  // namespace
