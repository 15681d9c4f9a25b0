// The device against tools/server_peer on loopback: it logs in on each
// connection that comes up, takes the server's "connect", answers
// "get_metrics" and keeps what it was told on disk; it tells one server
// when the other goes, retries a lost server no sooner than five seconds
// later, logs in first on every link a server keeps ending and never
// reports a link as down on that link, and speaks TLS when the stored
// server list says so.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"
#include "support/python_process.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::Named;
using apptest::ProgramRun;
using apptest::Received;
using apptest::ServerPeerRun;
using test_support::PythonProcess;
using namespace std::chrono_literals;

// The device's log with its server-message lines on.
constexpr char kServerLogSettings[] =
    R"({"LogFolderPath": ".", "LogStates": [{"ServerMessageController": true}]})";

// The "setup" units that report the gain the server sets below.
std::size_t SetupReportsOfTheGain(std::vector<Received> const& units) {
  std::size_t count = 0;
  for (Received const& setup : Named(units, "setup"))
    count += setup.body.Find(L"gain-out-0") != nullptr ? 1 : 0;
  return count;
}

class ServerLinkTest : public ::testing::Test {
 protected:
  ServerPeerRun& StartPeer(std::vector<std::string> hosts = {"127.0.0.1"},
                           std::vector<std::string> options = {}, bool secure = false) {
    peer_ = std::make_unique<ServerPeerRun>(folder_.path(), hosts, options);
    EXPECT_TRUE(peer_->Ready()) << peer_->Process().Describe();
    folder_.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer_->Port(), secure));
    return *peer_;
  }
  // The times (seconds of the peer's clock) of its lines "WORD listener ...".
  std::vector<double> PeerTimes(std::string const& word, int listener) {
    std::vector<double> times;
    for (std::string const& line :
         peer_->Process().LinesStartingWith(word + " " + std::to_string(listener) + " "))
      times.push_back(std::stod(line.substr(line.rfind(' ') + 1)));
    return times;
  }

  DeviceFolder folder_{kServerLogSettings};
  std::unique_ptr<ServerPeerRun> peer_;
};

TEST_F(ServerLinkTest, LoginConnectSetupAndMetrics) {
  StartPeer();
  ProgramRun run(folder_, {});
  ASSERT_TRUE(peer_->WaitFor("setup")) << run.Out() << run.Err();
  std::vector<Received> units = peer_->Units();
  ASSERT_GE(units.size(), 3u);
  // Login first, with what the device says of itself.
  ASSERT_EQ(units.front().name, "login");
  JSON::Value const& login = units.front().body;
  EXPECT_EQ(login.TryGet<std::uint32_t>(L"num-chans", 0), 17u);
  EXPECT_EQ(login.TryGet<std::uint32_t>(L"protocol-version", 0), 5u);
  EXPECT_EQ(login.TryGet<std::uint32_t>(L"gpo-amount", 0), 4u);
  EXPECT_EQ(login.TryGet<std::wstring>(L"peer-type", L""), L"QN24");
  EXPECT_FALSE(login.TryGet<std::wstring>(L"guid", L"").empty());
  EXPECT_FALSE(login.TryGet<std::wstring>(L"peer-id", L"").empty());
  JSON::Value const* capabilities = login.Find(L"capabilities");
  ASSERT_NE(capabilities, nullptr);
  EXPECT_TRUE(capabilities->TryGet<bool>(L"rtp-over-tcp", false));
  // A1 up, the other three configured but down.
  std::vector<Received> const states = Named(units, "connections_state");
  ASSERT_FALSE(states.empty());
  JSON::Value const& state = states.back().body;
  EXPECT_EQ(state.TryGet<std::uint32_t>(L"ConnectionStateA1", 9), 1u);
  for (wchar_t const* key : {L"ConnectionStateA2", L"ConnectionStateB1", L"ConnectionStateB2"})
    EXPECT_EQ(state.TryGet<std::uint32_t>(key, 9), 0u) << text::UTF16_UTF8(key);
  // The connect is answered by the error list alone, not by an echo of
  // what the server has just set.
  JSON::Value const setup = Named(units, "setup").front().body;
  EXPECT_NE(setup.Find(L"errors"), nullptr);
  EXPECT_EQ(setup.Find(L"device-name"), nullptr);
  EXPECT_EQ(setup.Find(L"chan-name-0"), nullptr);

  // The same setup a hundred times: nothing to report.
  for (int i = 0; i < 100; ++i)
    peer_->Command(R"(send 0 {"msg": "setup", "gain-out-0": 2.5, "max-chans": 1})");
  auto const wallMicroseconds = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  long long const asked = wallMicroseconds();
  peer_->Command(R"(send 0 {"msg": "get_metrics"})");
  ASSERT_TRUE(peer_->WaitFor("metrics"));
  long long const answered = wallMicroseconds();
  units = peer_->Units();
  // The device's own warnings (a simulated DMA falling behind on a loaded
  // machine) travel as error lists in "setup" too, so it is the gain that
  // must not come back.
  EXPECT_EQ(SetupReportsOfTheGain(units), 0u);
  // Its clock when it answered: between the question and the answer, however
  // long the machine kept either side waiting (a second's slack for the
  // stamp's rounding).
  long long const clientTime =
      Named(units, "metrics").front().body.TryGet<long long>(L"ClientTime", 0LL);
  EXPECT_GE(clientTime, asked - 1'000'000) << clientTime;
  EXPECT_LE(clientTime, answered + 1'000'000) << clientTime;
  // Every message of the device has a new id.
  std::uint32_t last = 0;
  for (Received const& unit : units) {
    std::uint32_t const id = unit.body.TryGet<std::uint32_t>(L"msg_id", 0);
    if (unit.name == "idle") continue;
    EXPECT_GT(id, last) << unit.name;
    last = id;
  }

  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0);
  std::string const data = test_support::ReadAll(folder_ / "storage/DeviceData-DeviceData0.json");
  EXPECT_NE(data.find("E2E text"), std::string::npos) << data;
}

// The last "connections_state" the device sent to `listener` gives A1 and B1 as wanted.
bool StatesAre(std::vector<Received> const& units, std::uint32_t a1, std::uint32_t b1) {
  std::vector<Received> const states = Named(units, "connections_state");
  if (states.empty()) return false;
  JSON::Value const& state = states.back().body;
  return state.TryGet<std::uint32_t>(L"ConnectionStateA1", 9) == a1 &&
         state.TryGet<std::uint32_t>(L"ConnectionStateB1", 9) == b1;
}

TEST_F(ServerLinkTest, ALostServerIsReportedToTheOtherAndRetriedAfterFiveSeconds) {
  StartPeer({"127.0.0.1", "127.0.0.2"});
  ProgramRun run(folder_, {});
  ASSERT_TRUE(peer_->WaitUntil([](auto const& units) { return StatesAre(units, 1, 1); }, 1))
      << run.Out() << run.Err();
  ASSERT_TRUE(peer_->WaitFor("login", 1, 0));

  // A goes: B hears of it.
  auto const waitedAtTheClose = test_support::RunQueueWait(run.Pid());
  peer_->Command("close 0");
  ASSERT_TRUE(peer_->WaitUntil([](auto const& units) { return StatesAre(units, 0, 1); }, 1));
  // B goes too: nobody admits the device any more.
  peer_->Command("close 1");
  // Both come back. The client tries an entry again no sooner than five
  // seconds after its last attempt, which is when the lost connection was
  // made, not when it went: so the pause is counted from the peer's accept
  // of it (its accept of the new one may come later on a loaded machine,
  // never much sooner: the slack is that of the first accept).
  ASSERT_TRUE(peer_->WaitFor("login", 2, 0));
  ASSERT_TRUE(peer_->WaitFor("login", 2, 1));
  // A loaded machine may keep the device from its retry for as long as its
  // threads stood ready to run without a processor.
  double const waited =
      std::chrono::duration<double>(test_support::RunQueueWait(run.Pid()) - waitedAtTheClose)
          .count();
  for (int listener : {0, 1}) {
    std::vector<double> const accepts = PeerTimes("accept", listener);
    std::vector<double> const eofs = PeerTimes("eof", listener);
    ASSERT_GE(accepts.size(), 2u);
    ASSERT_GE(eofs.size(), 1u);
    EXPECT_GE(accepts[1] - accepts[0], 4.9) << "listener " << listener;
    EXPECT_GT(accepts[1], eofs[0]) << "listener " << listener;
    EXPECT_LT(accepts[1] - eofs[0], 20.0 + waited) << "listener " << listener;
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
  int cleanups = 0;
  for (std::string const& text : folder_.LogTexts())
    cleanups += text.find("Do KVS update: Connection CLEANUP") != std::string::npos;
  EXPECT_GE(cleanups, 1);
}

// One link as the peer recorded it: the units the device sent on it, in
// order, and the listener (so the slot) it came in on.
struct Link {
  int listener = -1;
  std::vector<Received> units;
};

// The peer's record ("--record"): one JSON line per unit, with the peer's
// number of the link (the device's port may come again in a long run).
std::vector<Link> LinksOf(std::string const& record) {
  std::vector<Link> links;
  std::map<int, std::size_t> byLink;
  for (std::string const& line : DeviceFolder::Lines(test_support::ReadAll(record))) {
    JSON::Value entry;
    if (!JSON::Value::Parse(line, entry)) continue;
    JSON::Value const* msg = entry.Find(L"msg");
    if (msg == nullptr) continue;  // a binary frame
    auto [at, made] = byLink.emplace(entry.TryGet<int>(L"link", -1), links.size());
    if (made) links.push_back({entry.TryGet<int>(L"listener", -1), {}});
    Received unit;
    unit.body = *msg;
    unit.name = text::UTF16_UTF8(msg->TryGet<std::wstring>(L"msg", L""));
    links[at->second].units.push_back(std::move(unit));
  }
  return links;
}

// The peer listens on 127.0.0.1 to .4: server A's first and B's first
// network, then A's second and B's second (apptest::ConnectionInfoJson).
constexpr wchar_t const* kStateOfListener[] = {L"ConnectionStateA1", L"ConnectionStateB1",
                                               L"ConnectionStateA2", L"ConnectionStateB2"};

// The server ends every link 5 to 5.5 s after its accept, on all four
// networks: the device opens each again as soon as the old one has gone
// (its last attempt is 5 s old), while the old link's end is still on its
// way to be handled and the other links are up and hear of it. On every
// link the login comes first, and no connection state the device reports
// on a link names that very link as down.
TEST_F(ServerLinkTest, EveryReopenedLinkHearsItsLoginFirstAndItselfReportedUp) {
  std::string const record = folder_ / "peer_units.jsonl";
  StartPeer({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"},
            {"--link-lifetime", "5,5.5", "--record", record});
  ProgramRun run(folder_, {});
  // Five rounds of the four links; each reopening is a chance of the race.
  constexpr std::size_t kLinks = 20;
  test_support::Patience patience(run.Pid());
  std::size_t accepted = 0;
  while ((accepted = peer_->Process().LinesStartingWith("accept ").size()) < kLinks &&
         !patience.Over())
    peer_->Process().WaitLine([](std::string const& line) { return line.starts_with("accept "); },
                              peer_->Process().LineCount(), 1s);
  ASSERT_GE(accepted, kLinks) << run.Out() << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
  std::vector<Link> const links = LinksOf(record);
  std::size_t reports = 0;
  for (Link const& link : links) {
    ASSERT_TRUE(link.listener >= 0 && link.listener < 4) << link.listener;
    ASSERT_FALSE(link.units.empty());
    std::string seen;
    for (Received const& unit : link.units) seen += unit.name + " ";
    EXPECT_EQ(link.units.front().name, "login") << "listener " << link.listener << ": " << seen;
    for (Received const& state : Named(link.units, "connections_state")) {
      ++reports;
      EXPECT_EQ(state.body.TryGet<std::uint32_t>(kStateOfListener[link.listener], 9), 1u)
          << "listener " << link.listener << ": " << seen;
    }
  }
  std::cout << "[ churn    ] " << links.size() << " links with units, " << reports
            << " connection-state reports\n";
  EXPECT_GE(links.size(), kLinks - 4);
}

// Whether `server` accepts connections on the loopback port: tried until it
// does, until its output has ended (it exited), or until the patience bound
// of its own run time has passed (openssl started through python takes a
// while; on a loaded machine, a long while).
bool Listening(int port, PythonProcess& server) {
  test_support::Patience patience(server.Pid());
  while (!patience.Over() && !server.OutputEnded()) {
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(ServerLinkTest, AHostileServerLosesOnlyItsOwnConnectionAndOnlyToAnOversizedText) {
  StartPeer({"127.0.0.1", "127.0.0.2"});
  ProgramRun run(folder_, {});
  ASSERT_TRUE(peer_->WaitUntil([](auto const& units) { return StatesAre(units, 1, 1); }, 1))
      << run.Out() << run.Err();
  // Malformed units: none is answered or kept, the connection stays and the
  // "get_metrics" after them is answered.
  peer_->Command("hostile 0");
  ASSERT_TRUE(peer_->WaitFor("metrics", 1, 0));
  EXPECT_TRUE(PeerTimes("eof", 0).empty());
  // A text past every limit: that connection goes, B hears of it and stays,
  // A comes back.
  peer_->Command("huge 0");
  ASSERT_TRUE(peer_->WaitUntil([](auto const& units) { return StatesAre(units, 0, 1); }, 1));
  ASSERT_TRUE(peer_->WaitFor("login", 2, 0));
  ASSERT_TRUE(peer_->WaitUntil([](auto const& units) { return StatesAre(units, 1, 1); }, 1));
  EXPECT_TRUE(PeerTimes("eof", 1).empty());
  peer_->Command(R"(send 1 {"msg": "get_metrics"})");
  EXPECT_TRUE(peer_->WaitFor("metrics", 2, 1));
  EXPECT_TRUE(peer_->WaitFor("metrics", 2, 0));
  // The program is still there to stop.
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
  int drops = 0;
  for (std::string const& text : folder_.LogTexts())
    drops += text.find("JSON server disconnected") != std::string::npos;
  EXPECT_GE(drops, 1);
}

// A self-signed certificate and its key in `folder`.
bool MakeCertificate(DeviceFolder const& folder) {
  return test_support::RunCommand(
             "openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
             "-keyout '" +
             folder / "key.pem" + "' -out '" + folder / "cert.pem" +
             "' -days 1 -subj /CN=node-test 2>&1")
             .status == 0;
}

TEST_F(ServerLinkTest, OverTlsTheDeviceLogsInToThePeerAndToOpenssl) {
  ASSERT_TRUE(MakeCertificate(folder_));
  StartPeer({"127.0.0.1"}, {"--cert", folder_ / "cert.pem", "--key", folder_ / "key.pem"}, true);
  {
    ProgramRun run(folder_, {});
    ASSERT_TRUE(peer_->WaitFor("setup")) << run.Out() << run.Err();
    // The first unit on the connection is the login.
    std::vector<std::string> const received = peer_->Process().LinesStartingWith("recv 0 ");
    ASSERT_FALSE(received.empty());
    EXPECT_NE(received.front().find("\"msg\":\"login\""), std::string::npos) << received.front();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait().exitCode, 0);
  }
  peer_.reset();

  // openssl's own server names what was agreed and shows the login. It
  // serves every connection that comes until the test ends it: the probe
  // that finds it listening, then the device. Held stopped from then until
  // the device has given up its first handshake (at its 3 s bound), it is
  // what a server starved on a loaded machine is: the device comes again.
  int const port = test_support::FreePort();
  folder_.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(port, true));
  PythonProcess server(
      {"-c", "import os, sys; os.dup2(1, 2); os.execvp('openssl', ['openssl'] + sys.argv[1:])",
       "s_server", "-brief", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
       folder_ / "cert.pem", "-key", folder_ / "key.pem"});
  ASSERT_GT(server.Pid(), 0);
  ASSERT_TRUE(Listening(port, server)) << server.Describe();
  ::kill(server.Pid(), SIGSTOP);
  ProgramRun run(folder_, {});
  std::string const dropped = "addr=127.0.0.1:" + std::to_string(port) + " ";
  auto const gaveUp = [&] {
    for (std::string const& text : folder_.LogTexts())
      if (text.find("JSON server disconnected") != std::string::npos &&
          text.find(dropped) != std::string::npos)
        return true;
    return false;
  };
  test_support::Patience patience(run.Pid());
  while (!gaveUp() && !patience.Over() && run.Running()) std::this_thread::sleep_for(20ms);
  ::kill(server.Pid(), SIGCONT);
  auto const seen = [&] {
    std::string text = server.Describe() + "\nthe device's log:";
    for (std::string const& record : folder_.LogTexts()) text += "\n  " + record;
    return text;
  };
  ASSERT_TRUE(gaveUp()) << "the device kept its first handshake with a stopped server\n" << seen();
  std::optional<std::string> const protocol = server.WaitLine("Protocol version: TLSv1.");
  std::optional<std::string> const cipher = server.WaitLine("Ciphersuite: ");
  ASSERT_TRUE(protocol && cipher) << seen();
  std::cout << "[ openssl  ] " << *protocol << ", " << *cipher << "\n";
  // The login follows the handshake at once; what openssl prints of it ends
  // its line only when the device has gone, so the unfinished line counts.
  EXPECT_TRUE(server.WaitText("\"msg\":\"login\"")) << seen();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
  ::kill(server.Pid(), SIGTERM);
}

// The first connection `device` makes to `listener`, held until the device
// ends it: for how long, and for how much of that the device's threads and
// this test's thread stood ready to run without a processor.
struct Hold {
  bool came = false;
  bool ended = false;
  double seconds = 0;
  double deviceWaited = 0;
  double testWaited = 0;  // from the connection's arrival to its accept
};

// Both waits are bounded by the device's own run time (a Patience).
Hold HoldTheFirstConnection(int listener, pid_t device) {
  auto const slice = [](test_support::Patience& patience) {
    return static_cast<int>(std::clamp<long long>(patience.Left().count(), 0, 1000));
  };
  auto const seconds = [](std::chrono::nanoseconds span) {
    return std::chrono::duration<double>(span).count();
  };
  Hold hold;
  test_support::Patience coming(device);
  auto const testWaitedBefore = test_support::OwnRunQueueWait();
  for (;;) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, slice(coming)) > 0) break;
    if (coming.Over()) return hold;
  }
  int const connection = ::accept(listener, nullptr, nullptr);
  if (connection < 0) return hold;
  hold.came = true;
  hold.testWaited = seconds(test_support::OwnRunQueueWait() - testWaitedBefore);
  auto const start = std::chrono::steady_clock::now();
  auto const deviceWaitedBefore = test_support::RunQueueWait(device);
  test_support::Patience holding(device);
  char buffer[4096];
  while (!hold.ended && !holding.Over()) {
    pollfd reading{connection, POLLIN, 0};
    int const polled = ::poll(&reading, 1, slice(holding));
    if (polled < 0 && errno != EINTR) break;
    if (polled > 0) hold.ended = ::read(connection, buffer, sizeof(buffer)) <= 0;
  }
  ::close(connection);
  hold.seconds = seconds(std::chrono::steady_clock::now() - start);
  hold.deviceWaited = seconds(test_support::RunQueueWait(device) - deviceWaitedBefore);
  return hold;
}

TEST_F(ServerLinkTest, AServerThatNeverSpeaksTlsIsDroppedAfterThreeSeconds) {
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  folder_.Write(apptest::kConnectionInfoFile,
                apptest::ConnectionInfoJson(ntohs(address.sin_port), true));
  ProgramRun run(folder_, {});
  Hold const hold = HoldTheFirstConnection(listener, run.Pid());
  ::close(listener);
  ASSERT_TRUE(hold.came) << "the device never connected\n" << run.Out() << run.Err();
  ASSERT_TRUE(hold.ended) << "the device still held the connection after " << hold.seconds << " s";
  std::cout << "[ hold     ] " << hold.seconds << " s; the device waited " << hold.deviceWaited
            << " s for a processor, the test " << hold.testWaited << " s before its accept\n";
  // Counted from the test's accept, which a loaded machine may give the
  // test late: the device's own count began at its connect.
  EXPECT_GE(hold.seconds + hold.testWaited, 2.5) << run.Out() << run.Err();
  // About 3 s; a loaded machine wakes the device's timer late, by at most
  // what its threads waited for a processor.
  EXPECT_LT(hold.seconds, 8.0 + hold.deviceWaited);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
}

}  // namespace
