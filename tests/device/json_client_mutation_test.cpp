// Containment over a real socket: every malformed message of the
// catalogue's mutation loop (each golden message changed in every place:
// members removed, values of every other kind, numbers beyond every range,
// long texts and arrays, deep nesting; and invalid UTF-8 in every text) is
// sent by a server to the JSON client. Each one ends either as a message
// posted to the brain or as one record of the connection that dropped it,
// and the connection and its thread go on: nothing ends the link, and the
// message after the last one arrives. The catalogue's messages are dealt
// out to four tests, a link each (over 18000 mutants a link), which ctest
// runs in different shards of the program: the 74000 mutants of one link
// took a loaded two-processor machine most of ctest's time limit.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "device/jsonclient/abonent_json_client.h"
#include "device/jsonclient/server_tcp_events.h"
#include "json_client_test_util.h"
#include "messages/factory/json_msg_factory.h"
#include "net/manager/net_factory.h"
#include "support/json_mutation.h"

namespace {

using namespace jsonclient_test;

// Counts what the client posts without keeping it (some messages carry
// texts of 64 Ki characters); notes the last message id.
class CountingEvents : public Sync::IEventSender {
 public:
  void FireSyncEvent(const std::shared_ptr<Sync::Event>& event) override { FireAsyncEvent(event); }
  void FireAsyncEvent(const std::shared_ptr<Sync::Event>& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* message = dynamic_cast<const VelClient::ServerTcpMessageEvent*>(event.get())) {
      ++messages_;
      lastMsgId_ = message->GetMessage()->msgId;
    } else if (event->GetEventId() == VelClient::ServerTcpConnectEvent::kEventId) {
      ++connects_;
    } else {
      ++disconnects_;
    }
    changed_.notify_all();
  }
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, condition);
  }
  std::size_t messages_ = 0;
  std::uint32_t lastMsgId_ = 0;
  int connects_ = 0;
  int disconnects_ = 0;
  std::mutex mutex_;

 private:
  std::condition_variable changed_;
};

// The replacement values of the catalogue's own mutation loop.
std::vector<JSON::Value> Replacements() {
  return test_support::JsonReplacements({L"B", L"QN24", L"None", L"Direct", L"CompressedPCM",
                                         L"OPUS", L"G726", L"MP3", L"Qn24MicBoardSpecific",
                                         L"Пульт"});
}

JSON::Value Golden(std::wstring_view name) {
  const std::filesystem::path file = std::filesystem::path(NODE_SOURCE_DIR) /
                                     "tests/messages/data" / "golden" /
                                     (text::UTF16_UTF8(std::wstring(name)) + ".json");
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JSON::Value value;
  EXPECT_TRUE(JSON::Value::Parse(text, value)) << file;
  return value;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// For a failure message: what the client posted, and its records other than
// the dropped units' own (those of the link: its end and why), with the
// seconds since `start`.
std::string Seen(CountingEvents& events, TimedLog& log, Clock::time_point start) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(events.mutex_);
    text = "the client posted " + std::to_string(events.messages_) + " message(s), " +
           std::to_string(events.connects_) + " connect(s), " +
           std::to_string(events.disconnects_) + " disconnect(s); its last records but those of";
  }
  text += " the dropped units:";
  std::vector<TimedLog::Timed> shown;
  for (TimedLog::Timed& record : log.TimedRecords())
    if (record.text.find(L": Can not create JsonMsg") == std::wstring::npos &&
        record.text.find(L": JSON parse error") == std::wstring::npos)
      shown.push_back(std::move(record));
  constexpr std::size_t kShown = 60;
  if (shown.size() > kShown) shown.erase(shown.begin(), shown.end() - kShown);
  for (const TimedLog::Timed& record : shown) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%8.3f ", Seconds(record.at - start));
    text += "\n  " + std::string(stamp) + text::UTF16_UTF8(record.text);
  }
  return text;
}

constexpr unsigned kParts = 4;

// The catalogue's message names that part `part` takes: each name goes to
// the part with the fewest places so far, so that the parts take about as
// long.
std::vector<std::wstring_view> NamesOfPart(unsigned part) {
  std::array<std::size_t, kParts> places{};
  std::vector<std::wstring_view> names;
  for (std::wstring_view name : Network::Velmora::JsonMsgFactory::MadeNames()) {
    const auto least =
        static_cast<unsigned>(std::min_element(places.begin(), places.end()) - places.begin());
    places[least] += test_support::AllJsonPaths(Golden(name)).size();
    if (least == part) names.push_back(name);
  }
  return names;
}

class JsonClientContainment : public ::testing::TestWithParam<unsigned> {};

TEST_P(JsonClientContainment, EveryMutantOfTheCatalogueEndsAsAMessageOrOneRecord) {
  const unsigned part = GetParam();
  const Clock::time_point start = Clock::now();
  TimedLogEnvironment env;
  CountingEvents events;
  std::shared_ptr<Network::INetManager> net =
      Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);

  // Every unit is made before the link comes up: made while the link is
  // up, a server that is busy making them says nothing for as long as that
  // takes, which on a loaded machine is longer than the client's 10 s
  // without a word from its server, and the client rightly drops it.
  // One string a unit, its end marker included: a single string of them
  // all was copied whole each time it grew.
  std::vector<std::string> units;
  auto send = [&](std::string unit) {
    unit.push_back('\0');
    units.push_back(std::move(unit));
  };
  // Each mutant is sent as the text our writer gives it: the golden
  // message written with a placeholder at the place, the placeholder then
  // replaced by the text of the value (written once), or the golden
  // message written without the member at the place.
  std::vector<std::string> replacementTexts;
  for (const JSON::Value& value : Replacements()) {
    try {
      replacementTexts.push_back(text::UTF16_UTF8(value.GetString()));
    } catch (const std::exception&) {
      // No text carries it (an undefined value): nothing a server can send.
    }
  }
  const std::string placeholder = "\"\\u0002place\\u0002\"";
  const std::vector<std::string> invalidUtf8 = {"\xC3\x28",
                                                "\x80",
                                                "\xE2\x82",
                                                "\xED\xA0\x80",
                                                "\xC0\xAF",
                                                "\xFF\xFE",
                                                "\xF8\x88\x80\x80\x80",
                                                "\xF4\x90\x80\x80"};
  for (std::wstring_view name : NamesOfPart(part)) {
    const JSON::Value golden = Golden(name);
    for (const test_support::JsonPath& place : test_support::AllJsonPaths(golden)) {
      if (!place.empty()) {
        JSON::Value removed = golden;
        test_support::RemoveJsonAt(removed, place);
        send(text::UTF16_UTF8(removed.GetString()));
      }
      JSON::Value marked = golden;
      const bool isText = test_support::JsonAt(marked, place).Type() == JSON::ObjectType_String;
      test_support::JsonAt(marked, place) = std::wstring(L"\x02place\x02");
      const std::string text = text::UTF16_UTF8(marked.GetString());
      const std::size_t at = text.find(placeholder);
      ASSERT_NE(at, std::string::npos);
      auto with = [&](const std::string& middle) {
        return text.substr(0, at) + middle + text.substr(at + placeholder.size());
      };
      for (const std::string& value : replacementTexts) send(with(value));
      // A text of the message with bytes that are no UTF-8 in it.
      if (isText)
        for (const std::string& bytes : invalidUtf8) send(with("\"x" + bytes + "x\""));
    }
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  auto client = std::make_unique<VelClient::AbonentJsonClient>(events, net, nullptr);
  VelClient::ConnectInfo entry;
  entry.name = L"A";
  entry.serverAddr = L"127.0.0.1";
  entry.serverPort = ntohs(address.sin_port);
  client->SetConnectParams({entry});
  ASSERT_TRUE(client->Start().IsOk());
  pollfd ready{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, static_cast<int>(test_support::kPatience.count())), 1);
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(events.WaitFor([&] { return events.connects_ == 1; }, test_support::kPatience));
  // What the client sends ("idle" every second) is read and thrown away
  // until the server's socket is shut down.
  struct Drain {
    explicit Drain(int fd)
        : fd(fd), thread([fd] {
            char buffer[4096];
            while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
            }
          }) {}
    ~Drain() {
      ::shutdown(fd, SHUT_RDWR);
      thread.join();
      ::close(fd);
    }
    int fd;
    std::thread thread;
  } drain(server);

  const std::size_t sent = units.size();
  std::size_t written = 0;
  std::size_t bytes = 0;
  for (; written < sent && WriteAll(server, units[written]); ++written)
    bytes += units[written].size();
  ASSERT_EQ(written, sent) << "the link ended before the " << sent << " units were all written\n"
                           << Seen(events, env.Log(), start);
  // The last message has an id no mutant has.
  ASSERT_TRUE(WriteAll(server, std::string("{\"msg\":\"ok\",\"msg_id\":4000000001}") + '\0'))
      << Seen(events, env.Log(), start);
  ASSERT_TRUE(events.WaitFor([&] { return events.lastMsgId_ == 4000000001u; }, 300s))
      << Seen(events, env.Log(), start);

  std::size_t dropped = 0;
  for (const std::wstring& text : env.Log().Texts())
    dropped +=
        text.find(L"A#Abonent-JSON-client.0: Can not create JsonMsg") != std::wstring::npos ||
        text.find(L"A#Abonent-JSON-client.0: JSON parse error") != std::wstring::npos;
  std::size_t messages = 0;
  int disconnects = 0;
  {
    std::lock_guard<std::mutex> lock(events.mutex_);
    messages = events.messages_ - 1;  // without the last one
    disconnects = events.disconnects_;
  }
  std::printf("[ INFO     ] %zu units sent (%zu bytes): %zu messages, %zu dropped with a record\n",
              sent, bytes, messages, dropped);
  EXPECT_GT(sent, 10000u);
  EXPECT_GT(messages, 0u);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(messages + dropped, sent);
  EXPECT_EQ(disconnects, 0) << Seen(events, env.Log(), start);
  EXPECT_EQ(client->GetActiveConnectionsInfo(nullptr), 1u);

  ASSERT_TRUE(client->Stop().IsOk());
  ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Parts, JsonClientContainment, ::testing::Range(0u, kParts));

}  // namespace
