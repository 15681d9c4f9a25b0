// The device against tools/server_peer on loopback: it logs in on the one
// connection that comes up (server A, first network; the other three are
// configured but find nobody), takes the server's "connect", answers
// "get_metrics" and keeps what it was told on disk.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "program_run.h"
#include "support/python_process.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using test_support::PythonProcess;
using namespace std::chrono_literals;

// A port nobody listens on at the moment.
int UnusedLoopbackPort() {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Server A on 127.0.0.1 and 127.0.0.3, server B on 127.0.0.2 and 127.0.0.4.
void SeedConnectionInfo(DeviceFolder const& folder, int port) {
  std::string const p = std::to_string(port);
  folder.Write("storage/ConnectionInfo-ConnectionInfo0.json",
               R"({"key":"ConnectionInfo0","type":"ConnectionInfo","value":{)"
               R"("front_panel_emu_port":9070,"front_panel_fwd_port":0,)"
               R"("self_ip_addr":"127.0.0.1","self_ip_addr2":"127.0.0.1","self_rtp_port":13000,)"
               R"("server_ip_addr":"127.0.0.1","server_ip_addr2":"127.0.0.3","server_tcp_port":)" +
                   p +
                   R"(,"server_b_ip_addr":"127.0.0.2","server_b_ip_addr2":"127.0.0.4",)"
                   R"("server_b_tcp_port":)" +
                   p + R"(,"server_secure_tcp":false}})");
}

// What the device sent, as the peer reported it ("recv 0 {...}").
struct Received {
  std::string name;
  JSON::Value body;
};

std::vector<Received> ReceivedUnits(PythonProcess& peer) {
  std::vector<Received> units;
  for (std::string const& line : peer.LinesStartingWith("recv 0 ")) {
    Received unit;
    if (!JSON::Value::Parse(line.substr(7), unit.body)) continue;
    unit.name = text::UTF16_UTF8(unit.body.TryGet<std::wstring>(L"msg", L""));
    units.push_back(std::move(unit));
  }
  return units;
}

std::vector<Received> Named(std::vector<Received> const& units, std::string const& name) {
  std::vector<Received> found;
  for (Received const& unit : units)
    if (unit.name == name) found.push_back(unit);
  return found;
}

class ServerLinkTest : public ::testing::Test {
 protected:
  void StartPeer(std::vector<std::string> options) {
    port_ = UnusedLoopbackPort();
    SeedConnectionInfo(folder_, port_);
    folder_.Write("scenario.json",
                  R"({"connect": {"rtp-port": 5004, "sampling-rate": 48000, "redund-role": 0,)"
                  R"( "gain-out-0": 2.5, "max-chans": 1, "ScreensaverText": "E2E text"}})");
    std::vector<std::string> words = {NODE_SOURCE_DIR "/tools/server_peer/server_peer.py",
                                      "--listen",
                                      "127.0.0.1:" + std::to_string(port_),
                                      "--scenario",
                                      folder_ / "scenario.json",
                                      "--duration",
                                      "60"};
    words.insert(words.end(), options.begin(), options.end());
    peer_ = std::make_unique<PythonProcess>(words);
    ASSERT_TRUE(peer_->WaitLine("ready"));
  }

  // Until the device has sent `count` messages of that name (the peer's
  // lines are read afresh after each new line).
  bool WaitFor(std::string const& name, std::size_t count = 1) {
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    while (Named(ReceivedUnits(*peer_), name).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      peer_->WaitLine([](std::string const&) { return false; }, peer_->LineCount(), 100ms);
    }
    return true;
  }

  DeviceFolder folder_;
  int port_ = 0;
  std::unique_ptr<PythonProcess> peer_;
};

TEST_F(ServerLinkTest, LoginConnectSetupAndMetrics) {
  StartPeer({});
  ProgramRun run(folder_, {});
  ASSERT_TRUE(WaitFor("setup")) << run.Out() << run.Err();
  std::vector<Received> units = ReceivedUnits(*peer_);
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
  peer_->Command(R"(send 0 {"msg": "get_metrics"})");
  ASSERT_TRUE(WaitFor("metrics"));
  units = ReceivedUnits(*peer_);
  EXPECT_EQ(Named(units, "setup").size(), 1u);
  auto const now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  long long const clientTime =
      Named(units, "metrics").front().body.TryGet<long long>(L"ClientTime", 0LL);
  EXPECT_LT(std::abs(now - clientTime), 5'000'000) << clientTime;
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

}  // namespace
