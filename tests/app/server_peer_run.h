#pragma once
// tools/server_peer as a child process of a test: its listeners on loopback,
// a scenario of its own, what the device sent it as parsed JSON, and its
// commands. With the stored server list that points the device at it:
//
//   apptest::ServerPeerRun peer(folder.path(), {"127.0.0.1", "127.0.0.2"});
//   folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));
//   ... start the device ...
//   ASSERT_TRUE(peer.WaitFor("setup"));
//   peer.Command(R"(send 0 {"msg": "get_metrics"})");

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "run_ports.h"
#include "support/free_port.h"
#include "support/patience.h"
#include "support/python_process.h"

namespace apptest {

// The stored server list: server A on 127.0.0.1 and 127.0.0.3, server B on
// 127.0.0.2 and 127.0.0.4, all on `port`. The device receives its RTP on a
// free port: devices of tests that run side by side must never share one,
// nor take scripts/run.sh's (run_ports.h). A device that must reach no
// server gets the port of a test_support::ClosedPort.
inline std::string ConnectionInfoJson(int port, bool secure = false) {
  std::string const p = std::to_string(port);
  return R"({"key":"ConnectionInfo0","type":"ConnectionInfo","value":{)"
         R"("front_panel_emu_port":9070,"front_panel_fwd_port":0,)"
         R"("self_ip_addr":"127.0.0.1","self_ip_addr2":"127.0.0.1","self_rtp_port":)" +
         std::to_string(test_support::FreeUdpPort()) +
         ","
         R"("server_ip_addr":"127.0.0.1","server_ip_addr2":"127.0.0.3","server_tcp_port":)" +
         p +
         R"(,"server_b_ip_addr":"127.0.0.2","server_b_ip_addr2":"127.0.0.4",)"
         R"("server_b_tcp_port":)" +
         p + R"(,"server_secure_tcp":)" + (secure ? "true" : "false") + "}}";
}

// One unit the device sent, as the peer reported it ("recv N {...}").
struct Received {
  std::string name;
  JSON::Value body;
};

inline std::vector<Received> Named(std::vector<Received> const& units, std::string const& name) {
  std::vector<Received> found;
  for (Received const& unit : units)
    if (unit.name == name) found.push_back(unit);
  return found;
}

class ServerPeerRun {
 public:
  // Listens on each of `hosts` (listener 0, 1, ...) at one free port;
  // `connect` is the body of the scenario's "connect", where the device is
  // told to send its RTP: a body without "rtp-port" gets a free one, and
  // scripts/run.sh's is refused as a failure of the test.
  ServerPeerRun(std::string const& folder, std::vector<std::string> const& hosts,
                std::vector<std::string> const& options = {},
                std::string const& connect =
                    R"({"sampling-rate": 48000, "redund-role": 0,)"
                    R"( "gain-out-0": 2.5, "max-chans": 1, "ScreensaverText": "E2E text"})")
      : port_(test_support::FreePort()) {
    std::string const scenario = folder + "/scenario.json";
    std::ofstream(scenario) << R"({"connect": )" << WithRtpPort(connect) << "}";
    std::vector<std::string> words = {NODE_SOURCE_DIR "/tools/server_peer/server_peer.py",
                                      "--scenario", scenario, "--duration", "120"};
    for (std::string const& host : hosts) {
      words.push_back("--listen");
      words.push_back(host + ":" + std::to_string(port_));
    }
    words.insert(words.end(), options.begin(), options.end());
    process_ = std::make_unique<test_support::PythonProcess>(words);
    ready_ = process_->WaitLine("ready").has_value();
  }

  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  // The "rtp-port" of the "connect": where the device sends its RTP, and
  // where the peer takes it with --rtp.
  int RtpPort() const { return rtpPort_; }
  test_support::PythonProcess& Process() { return *process_; }
  void Command(std::string const& line) { process_->Command(line); }

  // What the device sent to `listener`, in order.
  std::vector<Received> Units(int listener = 0) {
    std::string const prefix = "recv " + std::to_string(listener) + " ";
    std::vector<Received> units;
    for (std::string const& line : process_->LinesStartingWith(prefix)) {
      Received unit;
      if (!JSON::Value::Parse(line.substr(prefix.size()), unit.body)) continue;
      unit.name = text::UTF16_UTF8(unit.body.TryGet<std::wstring>(L"msg", L""));
      units.push_back(std::move(unit));
    }
    return units;
  }

  // Until the device has sent `listener` a unit `accept` takes (the peer's
  // lines are read afresh after each new line); false after `limit` of the
  // peer's own run time (a Patience).
  template <class Accept>
  bool WaitUntil(Accept&& accept, int listener = 0,
                 std::chrono::milliseconds limit = test_support::kPatience) {
    test_support::Patience patience(process_->Pid(), limit);
    while (!accept(Units(listener))) {
      if (patience.Over()) return false;
      process_->WaitLine([](std::string const&) { return false; }, process_->LineCount(),
                         std::chrono::milliseconds(100));
    }
    return true;
  }
  // Until the device has sent `count` units of that name to `listener`.
  bool WaitFor(std::string const& name, std::size_t count = 1, int listener = 0) {
    return WaitUntil(
        [&](std::vector<Received> const& units) { return Named(units, name).size() >= count; },
        listener);
  }

 private:
  std::string WithRtpPort(std::string const& connect) {
    JSON::Value body;
    if (!JSON::Value::Parse(connect, body)) return connect;
    if (auto const port = body.TryGetOpt<long long>(L"rtp-port")) {
      rtpPort_ = static_cast<int>(*port);
      if (IsRunPort(*port))
        ADD_FAILURE() << "the server peer's \"rtp-port\" " << *port
                      << " is one of scripts/run.sh's ports: the device's audio would go to "
                         "that run's peer; leave it out for a free one";
      return connect;
    }
    rtpPort_ = test_support::FreeUdpPort();
    std::size_t const open = connect.find('{');
    if (open == std::string::npos) return connect;
    bool const empty = connect.find_first_not_of(" \t\n", open + 1) == connect.find('}', open);
    return connect.substr(0, open + 1) + R"("rtp-port": )" + std::to_string(rtpPort_) +
           (empty ? " " : ", ") + connect.substr(open + 1);
  }

  int const port_;
  int rtpPort_ = 0;
  std::unique_ptr<test_support::PythonProcess> process_;
  bool ready_ = false;
};

}  // namespace apptest
