// The server JSON client against fake servers on 127.0.0.1 and 127.0.0.2
// (a python peer, and openssl s_server for TLS): four connections with
// their ids, one event per server message however many networks delivered
// it, sends to every connected server that has had its login (and to no
// connection before it), a refused server tried every 5 to 6 seconds with
// the process idle, a server that closes taken back, a new list and a
// reconnect taking effect at once, every reopened link hearing its login
// first however late it comes, what cannot be read dropped while the link
// goes on, the packet pipes of a connection, and Start, Stop and Deinit in
// every state.

#include "device/jsonclient/abonent_json_client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "core/timers/simple_timer.h"
#include "device/jsonclient/server_tcp_events.h"
#include "json_client_test_util.h"
#include "messages/core/link_state_msgs.h"
#include "messages/settings/device_messages.h"
#include "net/json/json_base_msgs.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet.h"
#include "net/sockets/packet_pipe.h"
#include "support/patience.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using namespace jsonclient_test;
using VelClient::AbonentJsonClient;
using VelClient::ConnectInfo;
using VelClient::ConnectStateInfo;
using VelClient::ServerTcpConnectEvent;
using VelClient::ServerTcpDisconnectEvent;
using VelClient::ServerTcpMessageEvent;

constexpr wchar_t kA0[] = L"A#Abonent-JSON-client.0";
constexpr wchar_t kA1[] = L"A#Abonent-JSON-client.1";
constexpr wchar_t kB2[] = L"B#Abonent-JSON-client.2";
constexpr wchar_t kB3[] = L"B#Abonent-JSON-client.3";

std::string Address(const std::string& host, int port) { return host + ":" + std::to_string(port); }

ConnectInfo Entry(const wchar_t* name, const char* host, int port, bool secure = false) {
  ConnectInfo info;
  info.name = name;
  info.serverAddr = text::UTF8_UTF16(host);
  info.serverPort = static_cast<std::uint32_t>(port);
  info.secure = secure;
  info.selfAddr = info.serverAddr;  // the network of that loopback address
  return info;
}

// Server A and server B, each over the first (127.0.0.1) and the second
// (127.0.0.2) network, in the controller's order.
std::vector<ConnectInfo> Four(int portA, int portB, bool secure = false) {
  return {Entry(L"A", "127.0.0.1", portA, secure), Entry(L"A", "127.0.0.2", portA, secure),
          Entry(L"B", "127.0.0.1", portB, secure), Entry(L"B", "127.0.0.2", portB, secure)};
}

std::string Unit(const std::string& name, std::uint32_t msgId, const std::string& body = "") {
  return "{\"msg\":\"" + name + "\",\"msg_id\":" + std::to_string(msgId) + body + "}";
}

// The JSON of a peer's "recv <listener> <text>" line.
JSON::Value Received(const std::string& line) {
  const std::size_t text = line.find(' ', line.find(' ') + 1) + 1;
  JSON::Value value;
  EXPECT_TRUE(JSON::Value::Parse(line.substr(text), value)) << line;
  return value;
}

std::uint32_t MsgIdOf(const ServerTcpMessageEvent& event) { return event.GetMessage()->msgId; }

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class JsonClientTest : public ::testing::Test {
 protected:
  JsonClientTest() {
    env_.Log().SetLogEnabled(L"AbonentJsonClient", true);
    net_ = Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
  }
  ~JsonClientTest() override {
    client_.reset();
    net_.reset();
  }

  AbonentJsonClient& Client() {
    if (!client_) client_ = std::make_unique<AbonentJsonClient>(events_, net_, &pipes_);
    return *client_;
  }

  // A failed test shows what the client did and what its peers saw.
  void TearDown() override {
    if (HasFailure()) std::printf("%s\n", Seen().c_str());
  }

  // The python fake servers, listening on each address in turn (listener 0,
  // 1, ...); they live as long as the test.
  ChildProcess* StartPeer(const std::vector<std::string>& listens) {
    std::vector<std::string> argv = {"python3",
                                     std::string(NODE_TEST_DATA_DIR) + "/json_server_peer.py"};
    for (const std::string& listen : listens) {
      argv.push_back("--listen");
      argv.push_back(listen);
    }
    ChildProcess* const peer = peers_.emplace_back(std::make_unique<ChildProcess>(argv)).get();
    if (peer->WaitLine("ready").empty()) {
      ADD_FAILURE() << "the peer never said \"ready\"";
      return nullptr;
    }
    return peer;
  }

  // A peer with the four listeners of Four(portA, portB), in its order.
  ChildProcess* StartFourListeners(int portA, int portB) {
    return StartPeer({Address("127.0.0.1", portA), Address("127.0.0.2", portA),
                      Address("127.0.0.1", portB), Address("127.0.0.2", portB)});
  }
  // For a failure message: what the client posted and logged, with the
  // seconds since the client was made, and what the peer saw.
  std::string Seen() {
    char stamp[32];
    auto const since = [&](Clock::time_point at) {
      std::snprintf(stamp, sizeof(stamp), "%8.3f ", Seconds(at - made_));
      return std::string(stamp);
    };
    std::string text = "what the client posted:";
    for (const RecordingEvents::Posted& posted : events_.All()) {
      text += "\n  " + since(posted.at);
      if (auto* m = dynamic_cast<const ServerTcpMessageEvent*>(posted.event.get())) {
        text += "message " + std::to_string(MsgIdOf(*m)) + " from " +
                text::UTF16_UTF8(IdOf(m->GetConnection()));
      } else if (auto* c = dynamic_cast<const ServerTcpConnectEvent*>(posted.event.get())) {
        text += "connect " + text::UTF16_UTF8(IdOf(c->GetConnection()));
      } else if (auto* d = dynamic_cast<const ServerTcpDisconnectEvent*>(posted.event.get())) {
        text += "disconnect " + text::UTF16_UTF8(IdOf(d->GetConnection())) + " \"" +
                text::UTF16_UTF8(d->GetReason()) + "\"";
      } else {
        text += "event " + std::to_string(posted.event->GetEventId());
      }
    }
    text += "\nwhat the client logged:";
    for (const TimedLog::Timed& record : env_.Log().TimedRecords())
      text += "\n  " + since(record.at) + text::UTF16_UTF8(record.text);
    for (const auto& peer : peers_) text += "\na peer, " + peer->Describe();
    return text;
  }
  static void Send(ChildProcess& peer, int listener, const std::string& unit) {
    ASSERT_TRUE(peer.Write("send " + std::to_string(listener) + " " + unit + "\n"));
  }

  // The login on each connection that has come up, as the controller posts
  // it on each connect event: from then on the sends to all reach it.
  void LogInEverywhere() {
    for (const auto& e : events_.Of<ServerTcpConnectEvent>()) {
      ErrInfo posted = Client().SendLogin(e->GetConnection(), Network::Velmora::JsonMsgLogin());
      EXPECT_TRUE(posted.IsOk()) << text::UTF16_UTF8(posted.GetErrorStr());
    }
  }

  bool WaitConnected(std::size_t count) {
    return events_.WaitFor<ServerTcpConnectEvent>([](const auto&) { return true; }, count);
  }
  bool WaitMessage(std::uint32_t msgId, const std::wstring& from = L"") {
    return events_.WaitFor<ServerTcpMessageEvent>([&](const ServerTcpMessageEvent& e) {
      return MsgIdOf(e) == msgId && (from.empty() || IdOf(e.GetConnection()) == from);
    });
  }
  std::size_t MessagesWithId(std::uint32_t msgId) {
    std::size_t n = 0;
    for (const auto& e : events_.Of<ServerTcpMessageEvent>()) n += MsgIdOf(*e) == msgId;
    return n;
  }
  std::set<std::wstring> ConnectedIds() {
    std::set<std::wstring> ids;
    for (const auto& e : events_.Of<ServerTcpConnectEvent>()) ids.insert(IdOf(e->GetConnection()));
    return ids;
  }
  // The thread that logged the first connect attempt of one entry.
  std::uint32_t AttemptThread(const std::wstring& id) {
    return env_.Log().Containing(L"Attempt to connect JSON client \"" + id).front().threadId;
  }
  // The time of the client thread's last record before the pass that made
  // the first attempt of one entry: the end of the pass before, or the list
  // the pass took (all attempts of a pass share the time taken as it
  // begins, after those). The test's start when there is none.
  Clock::time_point PassBegunBefore(const std::wstring& id) {
    const std::vector<TimedLog::Timed> records = env_.Log().TimedRecords();
    const std::wstring attempt = L"Attempt to connect JSON client \"" + id;
    std::size_t at = 0;
    while (at < records.size() && records[at].text.find(attempt) == std::wstring::npos) ++at;
    for (std::size_t i = at; i-- > 0;) {
      const std::wstring& text = records[i].text;
      for (const wchar_t* before :
           {L"attempts to connect done.", L"Received new configuration parameters",
            L"Initializ", L"Received reconnect request"})
        if (text.find(before) != std::wstring::npos) return records[i].at;
    }
    return made_;
  }
  // The times of the client's connect attempts for one entry.
  std::vector<Clock::time_point> Attempts(const std::wstring& id) {
    std::vector<Clock::time_point> times;
    for (const auto& record : env_.Log().Containing(L"Attempt to connect JSON client \"" + id))
      times.push_back(record.at);
    return times;
  }

  const Clock::time_point made_ = Clock::now();
  TimedLogEnvironment env_;
  // Before the events: those kept hold connections, which leave their pipes
  // when they go.
  Network::PacketPipeManager pipes_;
  RecordingEvents events_;
  std::shared_ptr<Network::INetManager> net_;
  std::unique_ptr<AbonentJsonClient> client_;
  std::vector<std::unique_ptr<ChildProcess>> peers_;
};

TEST_F(JsonClientTest, FourConnectionsGiveOneEventPerServerMessage) {
  const int portA = FreePort();
  const int portB = FreePort();
  auto peer = StartFourListeners(portA, portB);
  ASSERT_TRUE(peer);
  Client().SetConnectParams(Four(portA, portB));
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(4));
  EXPECT_EQ(ConnectedIds(), (std::set<std::wstring>{kA0, kA1, kB2, kB3}));
  // Each connection came from the network of its entry.
  const char* const from[] = {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.2"};
  for (int listener = 0; listener < 4; ++listener) {
    const std::string accept = peer->WaitLine("accept " + std::to_string(listener) + " ");
    ASSERT_FALSE(accept.empty()) << listener;
    EXPECT_EQ(Words(accept)[2], from[listener]);
  }
  std::vector<ConnectStateInfo> states;
  EXPECT_EQ(Client().GetActiveConnectionsInfo(&states), 4u);
  EXPECT_EQ(states, (std::vector<ConnectStateInfo>{{L"127.0.0.1", std::uint32_t(portA), 2},
                                                   {L"127.0.0.2", std::uint32_t(portA), 2},
                                                   {L"127.0.0.1", std::uint32_t(portB), 2},
                                                   {L"127.0.0.2", std::uint32_t(portB), 2}}));
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 4u);

  // Server A sends one message over both networks, and a keep-alive; each
  // connection then carries a marker, after which its copy has been seen.
  const std::string mode = Unit("server_mode", 500, ",\"Mode\":2,\"RedundancyRole\":1");
  Send(*peer, 0, mode);
  Send(*peer, 1, mode);
  Send(*peer, 0, Unit("idle", 501));
  Send(*peer, 0, Unit("ok", 901));
  Send(*peer, 1, Unit("ok", 902));
  ASSERT_TRUE(WaitMessage(901, kA0));
  ASSERT_TRUE(WaitMessage(902, kA1));
  EXPECT_EQ(MessagesWithId(500), 1u);
  EXPECT_EQ(MessagesWithId(501), 0u);
  // Server B sends a message of the same id: it is another message.
  Send(*peer, 2, mode);
  Send(*peer, 3, mode);
  Send(*peer, 2, Unit("ok", 903));
  Send(*peer, 3, Unit("ok", 904));
  ASSERT_TRUE(WaitMessage(903, kB2));
  ASSERT_TRUE(WaitMessage(904, kB3));
  std::vector<std::wstring> servers;
  for (const auto& e : events_.Of<ServerTcpMessageEvent>()) {
    if (MsgIdOf(*e) != 500) continue;
    servers.push_back(IdOf(e->GetConnection()).substr(0, 1));
    // The catalogue's factory made it.
    const auto* msg =
        dynamic_cast<const Network::Velmora::Core::JsonMsgServerMode*>(e->GetMessage().get());
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->redundancyRole, Redundancy::RedundancyRole::B);
  }
  EXPECT_EQ(servers, (std::vector<std::wstring>{L"A", L"B"}));
}

TEST_F(JsonClientTest, SendsGoToEveryConnectedServerAndNowhereWhileNoneIs) {
  const int portA = FreePort();
  const int portB = FreePort();
  auto peer = StartFourListeners(portA, portB);
  ASSERT_TRUE(peer);
  const std::uint32_t early = Client().SendOk(5);
  EXPECT_NE(early, 0u);
  Client().SetConnectParams(Four(portA, portB));
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(4));
  ASSERT_EQ(Client().GetActiveConnectionsInfo(nullptr), 4u);
  LogInEverywhere();

  const std::uint32_t mode =
      Client().SendDectRegistrationMode(VelmoraCommon::DectRegistrationModeType::Roaming, 3);
  const std::uint32_t error = Client().SendError(7, L"bad", 55);
  const std::uint32_t button = Client().SendButtonEvent(4, 2, 1);
  const std::uint32_t unit = Client().SendDectUnitButtonEvent(L"0123456789", 2, 1);
  EXPECT_LT(early, mode);
  for (int listener = 0; listener < 4; ++listener) {
    SCOPED_TRACE(listener);
    const std::string prefix = "recv " + std::to_string(listener) + " ";
    ASSERT_FALSE(peer->WaitLine(prefix,
                                [&](const std::string& line) {
                                  return Received(line).TryGet<unsigned>(L"msg_id", 0u) == unit;
                                })
                     .empty());
    std::vector<std::wstring> names;
    for (const std::string& line : peer->Lines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      JSON::Value value = Received(line);
      const unsigned id = value.TryGet<unsigned>(L"msg_id", 0u);
      EXPECT_NE(id, early);
      if (id == mode) {
        EXPECT_EQ(value.TryGet<std::wstring>(L"dect-registration-mode", L""), L"Roaming");
        EXPECT_EQ(value.TryGet<unsigned>(L"dect-number", 0u), 3u);
      }
      if (id == error) {
        EXPECT_EQ(value.TryGet<unsigned>(L"code", 0u), 7u);
        EXPECT_EQ(value.TryGet<std::wstring>(L"txt", L""), L"bad");
        EXPECT_EQ(value.TryGet<unsigned>(L"ack_msg_id", 0u), 55u);
      }
      if (id == button) {
        EXPECT_EQ(value.TryGet<int>(L"btn_id", 0), 4);
        EXPECT_EQ(value.TryGet<int>(L"direction_id", 0), 2);
        EXPECT_EQ(value.TryGet<int>(L"action", 0), 1);
      }
      if (id == mode || id == error || id == button || id == unit)
        names.push_back(value.TryGet<std::wstring>(L"msg", L""));
    }
    // One copy of each, in the order sent.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"dect-registration-mode-change", L"error", L"btn",
                                                L"dect-unit-call-state"}));
  }
}

// A connection comes up before the brain handles its connect event, which
// posts the login on it: until then the sends to every server pass it by,
// so that its server hears the login first; from then on it hears them. A
// connection the client no longer keeps is not logged in on.
TEST_F(JsonClientTest, AConnectionHearsTheSendsToAllOnlyAfterItsLogin) {
  const int port = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", port), Address("127.0.0.2", port)});
  ASSERT_TRUE(peer);
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", port), Entry(L"A", "127.0.0.2", port)});
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(2));
  ASSERT_EQ(Client().GetActiveConnectionsInfo(nullptr), 2u);
  std::shared_ptr<Network::IJsonTcpConnect> first;
  std::shared_ptr<Network::IJsonTcpConnect> second;
  for (const auto& e : events_.Of<ServerTcpConnectEvent>())
    (IdOf(e->GetConnection()) == kA0 ? first : second) = e->GetConnection();
  ASSERT_TRUE(first && second);

  const std::uint32_t none = Client().SendError(1, L"before any login", 0);
  ASSERT_TRUE(Client().SendLogin(first, Network::Velmora::JsonMsgLogin()).IsOk());
  const std::uint32_t one = Client().SendError(2, L"after the first login", 0);
  ASSERT_TRUE(Client().SendLogin(second, Network::Velmora::JsonMsgLogin()).IsOk());
  const std::uint32_t both = Client().SendError(3, L"after both logins", 0);
  const std::vector<std::uint32_t> heard[] = {{one, both}, {both}};
  for (int listener = 0; listener < 2; ++listener) {
    SCOPED_TRACE(listener);
    const std::string prefix = "recv " + std::to_string(listener) + " ";
    ASSERT_FALSE(peer->WaitLine(prefix,
                                [&](const std::string& line) {
                                  return Received(line).TryGet<unsigned>(L"msg_id", 0u) == both;
                                })
                     .empty());
    std::vector<std::wstring> names;
    std::vector<std::uint32_t> errors;
    for (const std::string& line : peer->Lines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      JSON::Value value = Received(line);
      names.push_back(value.TryGet<std::wstring>(L"msg", L""));
      if (names.back() == L"error") errors.push_back(value.TryGet<unsigned>(L"msg_id", 0u));
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), L"login");
    EXPECT_EQ(errors, heard[listener]) << "the send before any login was " << none;
  }

  // Once the list is replaced, the old connections are none of the client's.
  const int other = FreePort();
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", other)});
  ASSERT_TRUE(events_.WaitFor<ServerTcpDisconnectEvent>(
      [&](const ServerTcpDisconnectEvent& e) { return e.GetConnection() == first; }));
  ErrInfo gone = Client().SendLogin(first, Network::Velmora::JsonMsgLogin());
  gone.Silent();
  EXPECT_FALSE(gone.IsOk());
}

// Stands for an event-queue thread held up: Wait returns once the process's
// timer thread has served a timer armed for `ms` when it was made. The JSON
// exchange's keep-alive check runs on that thread about once a second, so
// every check due before then has run when Wait returns.
class TimerThreadHold {
 public:
  explicit TimerThreadHold(unsigned ms) { armed_ = timer_.StartTimer(ms); }
  bool Wait() {
    return armed_ && served_.wait_for(test_support::kPatience) == std::future_status::ready;
  }

 private:
  std::promise<void> fired_;
  std::future<void> served_ = fired_.get_future();
  // Last: it goes first, and no expiry runs once it is gone.
  cmn::SimpleTimerCb timer_{[this] { fired_.set_value(); }};
  bool armed_ = false;
};

// The names of the units each link carried, in order: one entry per
// "accept" of a listener, from the peer's `from`-th line on.
struct LinkUnits {
  int listener;
  std::vector<std::string> names;
};
std::vector<LinkUnits> LinksSince(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<LinkUnits> links;
  std::map<int, std::size_t> current;  // listener -> its link in `links`
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::vector<std::string> words = Words(lines[i]);
    if (words.size() < 2) continue;
    const int listener = std::atoi(words[1].c_str());
    if (words[0] == "accept") {
      current[listener] = links.size();
      links.push_back({listener, {}});
    } else if (words[0] == "recv" && current.count(listener) != 0) {
      links[current[listener]].names.push_back(
          text::UTF16_UTF8(Received(lines[i]).TryGet<std::wstring>(L"msg", L"?")));
    }
  }
  return links;
}

// The event-queue thread that posts each connection's login may be seconds
// late (a loaded machine): meanwhile its link is up and quiet for longer
// than the keep-alive period. However late the login, it is the first
// thing the link's server hears, never an "idle" before it. Twenty links
// reopened in five rounds; in each the logins wait until the process's
// timer thread has served a timer of 2 s armed as the links reopened.
TEST_F(JsonClientTest, EveryReopenedLinkHearsItsLoginFirstHoweverLateTheQueueThreadIs) {
  const int portA = FreePort();
  const int portB = FreePort();
  auto peer = StartFourListeners(portA, portB);
  ASSERT_TRUE(peer);
  Client().SetConnectParams(Four(portA, portB));
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(4));
  // Every listener's login from the peer's `from`-th line on; its accept
  // came before it.
  const auto heardLogins = [&](std::size_t from) {
    for (int listener = 0; listener < 4; ++listener)
      ASSERT_FALSE(peer->WaitLine(
                           "recv " + std::to_string(listener) + " ",
                           [](const std::string& line) {
                             return Received(line).TryGet<std::wstring>(L"msg", L"") == L"login";
                           },
                           from)
                       .empty())
          << "listener " << listener << " heard no login";
  };
  LogInEverywhere();
  // The first links' lines are all in before the count starts: a loaded
  // peer may print an accept of theirs late.
  heardLogins(0);
  ASSERT_FALSE(HasFatalFailure());
  constexpr int kRounds = 5;
  constexpr unsigned kHeldMs = 2000;
  const std::size_t first = peer->LineCount();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::size_t begun = peer->LineCount();
    events_.Clear();
    TimerThreadHold held(kHeldMs);
    Client().Reconnect();
    ASSERT_TRUE(WaitConnected(4));
    ASSERT_TRUE(held.Wait()) << "the timer thread never served the hold";
    LogInEverywhere();
    heardLogins(begun);
    ASSERT_FALSE(HasFatalFailure());
  }
  const std::vector<LinkUnits> links = LinksSince(peer->Lines(), first);
  std::size_t loginFirst = 0;
  std::string seen;
  for (const LinkUnits& link : links) {
    const bool login = !link.names.empty() && link.names.front() == "login";
    loginFirst += login;
    if (login) continue;
    seen += "\n  listener " + std::to_string(link.listener) + ":";
    for (const std::string& name : link.names) seen += " " + name;
  }
  std::printf(
      "[ INFO     ] %zu reopened links, the queue thread held %u ms each round: %zu heard "
      "\"login\" first\n",
      links.size(), kHeldMs, loginFirst);
  EXPECT_EQ(links.size(), std::size_t(4 * kRounds));
  EXPECT_EQ(loginFirst, links.size()) << "links that heard something else first:" << seen;
}

// One connection has no second copy to drop: every copy passes. A new list
// closes the old connections and opens its own in the same pass, its
// entries numbered by their place in it.
TEST_F(JsonClientTest, OneConnectionPassesEveryCopyAndANewListTakesEffectAtOnce) {
  const int portA = FreePort();
  const int portB = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", portA), Address("127.0.0.1", portB)});
  ASSERT_TRUE(peer);
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", portA)});
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(1));
  Send(*peer, 0, Unit("ok", 700));
  Send(*peer, 0, Unit("ok", 700));
  Send(*peer, 0, Unit("ok", 701));
  ASSERT_TRUE(WaitMessage(701));
  EXPECT_EQ(MessagesWithId(700), 2u);

  events_.Clear();
  const test_support::Stopwatch changed;
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", portA), Entry(L"B", "127.0.0.1", portB)});
  ASSERT_TRUE(WaitConnected(2));
  // Not the 5 s of a retry (nor what a loaded machine kept it waiting).
  EXPECT_LT(changed.Elapsed(), std::chrono::milliseconds(4000) + changed.Waited());
  EXPECT_EQ(ConnectedIds(), (std::set<std::wstring>{kA0, L"B#Abonent-JSON-client.1"}));
  EXPECT_EQ(events_.Of<ServerTcpDisconnectEvent>().size(), 1u);
  EXPECT_FALSE(peer->WaitLine("eof 0").empty());
  // Two connections: the filter is on, a copy of a seen id is dropped.
  Send(*peer, 0, Unit("ok", 710));
  Send(*peer, 0, Unit("ok", 710));
  Send(*peer, 0, Unit("ok", 711));
  ASSERT_TRUE(WaitMessage(711));
  EXPECT_EQ(MessagesWithId(710), 1u);
  EXPECT_EQ(env_.Log().Containing(L"Received new configuration parameters").size(), 2u);
}

TEST_F(JsonClientTest, TheSameListAgainKeepsTheLinksAndReconnectReopensThemAtOnce) {
  const int port = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", port), Address("127.0.0.2", port)});
  ASSERT_TRUE(peer);
  const std::vector<ConnectInfo> list = {Entry(L"A", "127.0.0.1", port),
                                         Entry(L"A", "127.0.0.2", port)};
  Client().SetConnectParams(list);
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(2));
  const std::size_t linesBefore = peer->LineCount();

  Client().SetConnectParams(list);
  const Clock::time_point asked = Clock::now();
  Client().Reconnect();
  ASSERT_TRUE(env_.Log().WaitCount(
      L"AbonentJsonClient: Received reconnect request. Reconnecting JSON clients now.", 1));
  ASSERT_TRUE(WaitConnected(4));
  const double reconnected = Seconds(Clock::now() - asked);
  std::printf("[ INFO     ] both links up again %.3f s after the reconnect request\n", reconnected);
  EXPECT_LT(reconnected, 4.0);  // not the 5 s of a retry
  // Both links were closed by the reconnect and by nothing before it.
  EXPECT_EQ(env_.Log().Containing(L"Received new configuration parameters").size(), 1u);
  const auto dropped = events_.Of<ServerTcpDisconnectEvent>();
  ASSERT_EQ(dropped.size(), 2u);
  for (const auto& e : dropped) EXPECT_EQ(e->GetReason(), L"");
  for (int listener = 0; listener < 2; ++listener) {
    const std::string n = std::to_string(listener);
    EXPECT_FALSE(peer->WaitLine("eof " + n, {}, linesBefore).empty());
    EXPECT_FALSE(peer->WaitLine("accept " + n, {}, linesBefore).empty());
  }
  EXPECT_EQ(ConnectedIds(), (std::set<std::wstring>{kA0, kA1}));
}

// Nobody listens on either server: each entry is tried again no sooner than
// 5000 ms after its last attempt and, with a pass at least every second,
// no later than about 6 s; meanwhile the client thread is all but idle.
// Decided by the client thread's own records and by what the machine did
// to it: the time a pass takes is no earlier than the thread's last record
// before the pass, and a late retry is excused only by the time the thread
// waited for a processor or ran.
TEST_F(JsonClientTest, RefusedServersAreTriedEveryFiveToSixSecondsWithTheClientIdle) {
  const int portA = FreePort();
  const int portB = FreePort();
  Client().SetConnectParams(Four(portA, portB));
  ASSERT_TRUE(Client().Start().IsOk());
  const std::wstring ids[] = {kA0, kA1, kB2, kB3};
  for (const std::wstring& id : ids)
    ASSERT_TRUE(env_.Log().WaitCount(L"Attempt to connect JSON client \"" + id, 1));
  // The attempts are logged by the client thread.
  const std::uint32_t clientThread = AttemptThread(kA0);
  const long long threadStart = ThreadCpuNanoseconds(clientThread);
  const long long queuedStart = ThreadRunQueueNanoseconds(clientThread);
  const long long wakeupsStart = ThreadVoluntarySwitches(clientThread);
  const double processStart = ProcessCpuSeconds();
  const Clock::time_point wallStart = Clock::now();
  for (const std::wstring& id : ids)
    ASSERT_TRUE(env_.Log().WaitCount(L"Attempt to connect JSON client \"" + id, 2));
  const double thread = static_cast<double>(ThreadCpuNanoseconds(clientThread) - threadStart) / 1e9;
  const double queued =
      static_cast<double>(ThreadRunQueueNanoseconds(clientThread) - queuedStart) / 1e9;
  const long long wakeups = ThreadVoluntarySwitches(clientThread) - wakeupsStart;
  const double process = ProcessCpuSeconds() - processStart;
  const double wall = Seconds(Clock::now() - wallStart);
  for (const std::wstring& id : ids) {
    SCOPED_TRACE(text::UTF16_UTF8(id));
    const std::vector<Clock::time_point> attempts = Attempts(id);
    ASSERT_GE(attempts.size(), 2u);
    const double interval = Seconds(attempts[1] - attempts[0]);
    // The pass of the first attempt took its time after this.
    const double sincePassBegan = Seconds(attempts[1] - PassBegunBefore(id));
    std::printf("[ INFO     ] %s tried again after %.3f s (%.3f s after its pass began)\n",
                text::UTF16_UTF8(id).c_str(), interval, sincePassBegan);
    EXPECT_GE(sincePassBegan, 4.999) << "tried again too soon";
    // A second of passes after the five, and whatever the machine held the
    // thread back: a sleep overrun by a wait for a processor, the work of a
    // pass, a lock held by a thread that waited for one (a generous second).
    EXPECT_LE(interval, 7.0 + queued + thread)
        << "tried again too late: the client thread waited " << queued
        << " s for a processor and ran " << thread << " s";
  }
  // Every refused attempt is a disconnect with its reason.
  const auto refused = events_.Of<ServerTcpDisconnectEvent>();
  EXPECT_GE(refused.size(), 4u);
  for (const auto& e : refused) EXPECT_FALSE(e->GetReason().empty());
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 0u);
  std::printf(
      "[ INFO     ] every server down for %.2f s: client thread %.2f ms of CPU (%.3f %% of a "
      "core), %lld wake-ups, whole process %.1f ms (%.3f %%)\n",
      wall, thread * 1000, 100 * thread / wall, wakeups, process * 1000, 100 * process / wall);
  // Idle is judged by how often the thread wakes, not by its CPU time, which
  // a loaded machine and the sanitizers inflate: a pass a second and the
  // attempts themselves come to a few dozen wake-ups, a polling loop to
  // hundreds or more.
  ASSERT_GE(wakeupsStart, 0) << "no status for the client thread";
  EXPECT_LT(static_cast<double>(wakeups), 10 * wall);
}

TEST_F(JsonClientTest, AServerThatClosesIsTakenBackFiveSecondsAfterTheLastAttempt) {
  const int port = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", port)});
  ASSERT_TRUE(peer);
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", port)});
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(1));
  ASSERT_TRUE(peer->Write("close 0\n"));
  ASSERT_TRUE(events_.WaitFor<ServerTcpDisconnectEvent>(
      [](const ServerTcpDisconnectEvent& e) { return IdOf(e.GetConnection()) == kA0; }));
  // Counted on hearing of the end, the connection is down already.
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 0u);
  ASSERT_TRUE(WaitConnected(2));
  const std::vector<Clock::time_point> attempts = Attempts(kA0);
  ASSERT_EQ(attempts.size(), 2u);
  const double interval = Seconds(attempts[1] - attempts[0]);
  std::printf("[ INFO     ] a closed link opened again %.3f s after its last attempt\n", interval);
  EXPECT_GE(interval, 4.95);
  EXPECT_LE(interval, 7.5);
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 1u);
}

// A received text that makes no message (the envelope's id not a number, a
// strict key of another kind or missing, a body its reader refuses, an
// unknown name, no object at all) is dropped with one record of the
// connection (a refused body also has its reader's reason logged); the
// connection stays and the next message arrives.
TEST_F(JsonClientTest, WhatCannotBeReadIsDroppedWithOneRecordAndTheLinkGoesOn) {
  env_.Log().SetLogEnabled(L"AbonentJsonClient", false);
  const int port = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", port)});
  ASSERT_TRUE(peer);
  Client().SetConnectParams({Entry(L"A", "127.0.0.1", port)});
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(1));
  const std::string unreadable[] = {
      "{\"msg\":\"server_mode\",\"msg_id\":\"x\",\"Mode\":2}",
      "{\"msg\":\"error\",\"msg_id\":11,\"code\":\"x\",\"txt\":\"t\"}",
      "{\"msg\":\"error\",\"msg_id\":12,\"code\":1}",
      "{\"msg\":\"setup\",\"msg_id\":13,\"max-chans\":-1}",
      "{\"msg\":\"no-such-message\",\"msg_id\":14}",
      "{\"msg_id\":15}",
      "[1,2,3]",
  };
  std::uint32_t marker = 800;
  for (const std::string& unit : unreadable) {
    SCOPED_TRACE(unit);
    env_.Log().Clear();
    Send(*peer, 0, unit);
    Send(*peer, 0, Unit("ok", ++marker));
    ASSERT_TRUE(WaitMessage(marker));
    EXPECT_EQ(env_.Log().Containing(L"A#Abonent-JSON-client.0: Can not create JsonMsg").size(), 1u);
  }
  EXPECT_EQ(events_.Of<ServerTcpMessageEvent>().size(), std::size(unreadable));
  EXPECT_TRUE(events_.Of<ServerTcpDisconnectEvent>().empty());
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 1u);
}

// Binary frames of a connection travel through the packet pipes its entry
// names: those received go into the receive pipe, packets of the send pipe
// leave as frames.
TEST_F(JsonClientTest, AConnectionCarriesTheFramesOfItsPipes) {
  const int port = FreePort();
  auto peer = StartPeer({Address("127.0.0.1", port)});
  ASSERT_TRUE(peer);
  struct Taker : Network::IPacketPipeReceiver {
    void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
      std::lock_guard<std::mutex> lock(mutex);
      frames.emplace_back(packet->GetDataPtr(), packet->GetDataPtr() + packet->GetDataSize());
      packet.reset();
    }
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> frames;
  } taker;
  constexpr std::uint64_t kUser = 77;
  auto in = pipes_.GetPipe(L"unit.from_tcp", kUser);
  in->AddReceiver(kUser, &taker);
  ConnectInfo entry = Entry(L"A", "127.0.0.1", port);
  entry.sendPipeId = L"unit.to_tcp.A";
  entry.recvPipeId = L"unit.from_tcp";
  Client().SetConnectParams({entry});
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(1));
  // The pipes are bound by the pass that made the connection, which may
  // still be under way when the connection reports itself up.
  ASSERT_TRUE(env_.Log().WaitCount(L"AbonentJsonClient: 1 attempts to connect done.", 1));
  ASSERT_TRUE(peer->Write("frame 0 0102030405\n"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(taker.mutex);
    return !taker.frames.empty();
  })) <<
      [&] {
        std::string all;
        for (auto& l : peer->Lines()) all += l + "\n";
        for (auto& t : env_.Log().Texts()) all += text::UTF16_UTF8(t) + "\n";
        return all;
      }();
  {
    std::lock_guard<std::mutex> lock(taker.mutex);
    EXPECT_EQ(taker.frames[0], (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  }
  auto out = pipes_.GetPipe(L"unit.to_tcp.A", kUser);
  auto packet = std::make_unique<Network::Packet>(3);
  packet->SetDataSize(3);
  packet->GetDataPtr()[0] = 0xA;
  packet->GetDataPtr()[1] = 0xB;
  packet->GetDataPtr()[2] = 0xC;
  out->Send(std::move(packet));
  EXPECT_EQ(peer->WaitLine("frame 0 "), "frame 0 0a0b0c");
  ASSERT_TRUE(Client().Stop().IsOk());
  out->Release(kUser);
  in->Release(kUser);
}

TEST_F(JsonClientTest, StartStopAndDeinitAnswerForTheirState) {
  AbonentJsonClient& client = Client();
  auto text = [](ErrInfo err) {
    err.Silent();
    return err.IsOk() ? std::wstring(L"OK") : err.GetErrorStr();
  };
  EXPECT_EQ(text(client.Stop()), L"AbonentJsonClient: already stopped.");
  EXPECT_EQ(text(client.Start()), L"OK");
  EXPECT_EQ(text(client.Start()), L"AbonentJsonClient: already started.");
  EXPECT_EQ(text(client.Deinit()), L"AbonentJsonClient: not stopped yet.");
  // An empty list: a pass runs (the reconnect request shows it) and tries nothing.
  client.Reconnect();
  ASSERT_TRUE(env_.Log().WaitCount(L"Received reconnect request", 1));
  std::vector<ConnectStateInfo> states = {{L"x", 1, 2}};
  EXPECT_EQ(client.GetActiveConnectionsInfo(&states), 0u);
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(env_.Log().Containing(L"Attempt to connect").empty());
  EXPECT_EQ(text(client.Stop()), L"OK");
  EXPECT_EQ(text(client.Stop()), L"AbonentJsonClient: already stopped.");
  EXPECT_EQ(text(client.Deinit()), L"OK");
  // Started again after a stop, it runs again.
  EXPECT_EQ(text(client.Start()), L"OK");
  EXPECT_EQ(text(client.Stop()), L"OK");
}

// A thread that cannot be had fails the start and leaves the client
// stopped, so a later Start is not refused as "already started".
TEST_F(JsonClientTest, AStartWithoutItsThreadFailsAndLeavesTheClientStopped) {
  AbonentJsonClient& client = Client();
  client.SetStartRejectMode();
  ErrInfo started = client.Start();
  started.Silent();
  EXPECT_FALSE(started.IsOk());
  EXPECT_EQ(started.GetErrorStr(),
            L"AbonentJsonClient: the processing thread could not be created.");
  ErrInfo stopped = client.Stop();
  stopped.Silent();
  EXPECT_EQ(stopped.GetErrorStr(), L"AbonentJsonClient: already stopped.");
  ErrInfo again = client.Start();
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"AbonentJsonClient: the processing thread could not be created.");
  EXPECT_TRUE(client.Deinit().IsOk());
}

TEST(JsonClientTag, TheServerNameAndTheMessageIdMakeTheTag) {
  struct Case {
    const wchar_t* id;
    std::uint32_t msgId;
    const wchar_t* tag;
  };
  const Case cases[] = {
      {L"A#Abonent-JSON-client.0", 17, L"A-17"}, {L"A#Abonent-JSON-client.1", 17, L"A-17"},
      {L"B#Abonent-JSON-client.2", 17, L"B-17"}, {L"B#x#y", 4294967295u, L"B-4294967295"},
      {L"#Abonent-JSON-client.0", 3, L"-3"},     {L"no-hash", 9, L"9"},
      {L"A#Abonent-JSON-client.0", 0, L"A-0"},   {L"", 1000000000, L"1000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AbonentJsonClient::DuplicateTag(c.id, c.msgId), c.tag) << text::UTF16_UTF8(c.id);
}

// The same links over TLS, against openssl's own server with a
// self-signed certificate: four connections with their ids, one event per
// server message, and a server that goes away taken back once it is there
// again.
class JsonClientTlsTest : public JsonClientTest {
 protected:
  void SetUp() override {
    if (test_support::RunCommand("command -v openssl >/dev/null 2>&1 && echo yes").out != "yes\n")
      GTEST_SKIP() << "openssl is not installed";
    const auto made = test_support::RunCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
        Key() + "' -out '" + Cert() + "' -days 2 -subj /CN=localhost 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
  }
  std::string Cert() const { return folder_ / "server.pem"; }
  std::string Key() const { return folder_ / "server.key"; }

  // One TLS server on the address: what is written to it goes to its
  // client; what it receives is thrown away.
  std::unique_ptr<ChildProcess> Server(const std::string& host, int port) {
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openssl", "s_server", "-quiet", "-accept", Address(host, port),
                                 "-cert", Cert(), "-key", Key()},
        false);
    if (!WaitListening(host, port)) return nullptr;
    return server;
  }
  static void SendTo(ChildProcess& server, const std::string& unit) {
    ASSERT_TRUE(server.Write(unit + std::string(1, '\0')));
  }

  test_support::TempDir folder_;
};

TEST_F(JsonClientTlsTest, FourTlsConnectionsGiveOneEventPerServerMessage) {
  const int portA = FreePort();
  const int portB = FreePort();
  const char* const hosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.2"};
  std::unique_ptr<ChildProcess> servers[4];
  for (int i = 0; i < 4; ++i) {
    servers[i] = Server(hosts[i], i < 2 ? portA : portB);
    ASSERT_TRUE(servers[i]) << i;
  }
  Client().SetConnectParams(Four(portA, portB, true));
  ASSERT_TRUE(Client().Start().IsOk());
  ASSERT_TRUE(WaitConnected(4));
  EXPECT_EQ(ConnectedIds(), (std::set<std::wstring>{kA0, kA1, kB2, kB3}));
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 4u);

  const std::string mode = Unit("server_mode", 500, ",\"Mode\":2,\"RedundancyRole\":0");
  const std::wstring ids[] = {kA0, kA1, kB2, kB3};
  for (int i = 0; i < 4; ++i) {
    SendTo(*servers[i], mode);
    SendTo(*servers[i], Unit("ok", 901 + static_cast<std::uint32_t>(i)));
  }
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(WaitMessage(901 + static_cast<std::uint32_t>(i), ids[i]));
  std::vector<std::wstring> servers500;
  for (const auto& e : events_.Of<ServerTcpMessageEvent>())
    if (MsgIdOf(*e) == 500) servers500.push_back(IdOf(e->GetConnection()).substr(0, 1));
  std::sort(servers500.begin(), servers500.end());
  EXPECT_EQ(servers500, (std::vector<std::wstring>{L"A", L"B"}));

  // Server A goes away on its first network and comes back.
  servers[0]->Stop();
  ASSERT_TRUE(events_.WaitFor<ServerTcpDisconnectEvent>(
      [](const ServerTcpDisconnectEvent& e) { return IdOf(e.GetConnection()) == kA0; }));
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 3u);
  servers[0] = Server(hosts[0], portA);
  ASSERT_TRUE(servers[0]);
  ASSERT_TRUE(WaitConnected(5));
  EXPECT_EQ(IdOf(events_.Of<ServerTcpConnectEvent>().back()->GetConnection()), kA0);
  EXPECT_EQ(Client().GetActiveConnectionsInfo(nullptr), 4u);
  SendTo(*servers[0], Unit("ok", 950));
  EXPECT_TRUE(WaitMessage(950, kA0));
}

}  // namespace
