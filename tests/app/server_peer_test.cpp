// tools/server_peer, the tests' intercom server, against a device the test
// plays itself: a TCP client that logs in and sends its RTP inside the link
// as binary frames, in the device's own format (17 channels of 16-bit PCM at
// 48 kHz, 1 ms a packet: 48 frames, 1632 payload bytes, 1644-byte packets).
// The peer streams to it over the same link from the "connect" on. The
// peer has to go on reading that link whatever it waits for meanwhile (its
// analysis, a scenario step), or the device's frames back up on a link
// nobody reads; and a command for a link that is gone is refused with a
// line, while the peer goes on serving the next link.
//
// Everything is decided by what arrives: the peer's lines, and how much of
// the link it takes. A peer that stops reading shows as frames it never
// takes, or a unit sent after them that it never echoes, within the
// patience of its own run time (support/patience.h).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "support/free_port.h"
#include "support/patience.h"
#include "support/python_process.h"
#include "support/temp_dir.h"

namespace server_peer_tool_test {

using test_support::PythonProcess;
using namespace std::chrono_literals;

constexpr int kChannels = 17;
constexpr int kFramesPerPacket = 48;
constexpr std::size_t kPayloadBytes = 2 * kChannels * kFramesPerPacket;
constexpr std::size_t kRtpHeaderBytes = 12;

// The device's side of one link to the peer.
class ScriptedDevice {
 public:
  // Connects to the peer at `port` on loopback. `receiveBuffer` bytes of
  // receive buffer when given (a device that reads nothing then holds
  // little of what the peer sends). `peer`: whose run time bounds the waits.
  ScriptedDevice(int port, pid_t peer, int receiveBuffer = 0) : peer_(peer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~ScriptedDevice() { Close(); }
  ScriptedDevice(ScriptedDevice const&) = delete;
  ScriptedDevice& operator=(ScriptedDevice const&) = delete;

  bool Connected() const { return fd_ >= 0; }

  // Writes all of `bytes`; false when the link failed, or when the peer
  // took none of it for the patience of its own run time.
  bool Write(std::string_view bytes) {
    std::optional<test_support::Patience> patience;
    while (!bytes.empty()) {
      ssize_t const n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        patience.reset();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (!patience) patience.emplace(peer_);
      if (patience->Over()) return false;
      pollfd wait{fd_, POLLOUT, 0};
      ::poll(&wait, 1, 100);
    }
    return true;
  }
  bool Unit(std::string const& json) { return Write(json + std::string(1, '\0')); }
  bool Login(int rtpPort) {
    return Unit(R"({"msg":"login","msg_id":1,"peer-type":"QN24","peer-id":"scripted",)"
                R"("num-chans":17,"protocol-version":5,"rtp-addr":"127.0.0.1","rtp-port":)" +
                std::to_string(rtpPort) + "}");
  }
  // `count` RTP packets as binary frames, each sequence number and
  // timestamp on from the last; how many the peer took all of.
  int Frames(int count) {
    std::string frame(4 + kRtpHeaderBytes + kPayloadBytes, '\0');
    std::size_t const packet = kRtpHeaderBytes + kPayloadBytes;
    frame[0] = static_cast<char>(0xFF);
    frame[2] = static_cast<char>(packet & 0xFF);
    frame[3] = static_cast<char>(packet >> 8);
    frame[4] = static_cast<char>(0x80);
    // PCM's payload type of protocol version 2 and later.
    frame[5] = 80;
    frame[12] = frame[13] = frame[14] = frame[15] = 0x5D;  // the source
    for (std::size_t i = 0; i < kPayloadBytes; i += 2) frame[4 + kRtpHeaderBytes + i] = 0x10;
    for (int i = 0; i < count; ++i) {
      std::uint32_t const timestamp = static_cast<std::uint32_t>(sequence_) * kFramesPerPacket;
      frame[6] = static_cast<char>(sequence_ >> 8);
      frame[7] = static_cast<char>(sequence_ & 0xFF);
      for (int b = 0; b < 4; ++b) frame[8 + b] = static_cast<char>(timestamp >> (24 - 8 * b));
      if (!Write(frame)) return i;
      ++sequence_;
    }
    return count;
  }
  // Reads and drops what the peer sends, on a thread of its own, until the
  // link ends or the device is closed.
  void Drain() {
    draining_ = std::thread([this] {
      char buffer[65536];
      while (!stop_.load()) {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        ssize_t const n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      }
    });
  }
  // What the peer sent that the device has not read.
  int Unread() const {
    int bytes = 0;
    return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : -1;
  }
  // Ends the link with a reset, as a device that fails does.
  void Reset() {
    linger const now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    Close();
  }
  void Close() {
    stop_.store(true);
    if (draining_.joinable()) draining_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  pid_t const peer_;
  int fd_ = -1;
  std::uint16_t sequence_ = 0;
  std::thread draining_;
  std::atomic<bool> stop_{false};
};

// The peer on a free port of loopback with a scenario of its own: "connect"
// streams 48 kHz over the link to a device of 17 channels, `afterConnect`
// (a JSON array) follows it.
struct PeerRun {
  PeerRun(test_support::TempDir const& folder, std::string const& afterConnect,
          std::vector<std::string> const& options)
      : port(test_support::FreePort()) {
    std::string const scenario = folder.Write(
        "scenario.json",
        R"({"connect": {"rtp-port": )" + std::to_string(test_support::FreeUdpPort()) +
            R"(, "sampling-rate": 48000, "streaming-protocol": "RtpOverTcp", "redund-role": 0},)"
            R"( "after_connect": )" +
            afterConnect + "}");
    std::vector<std::string> words = {NODE_SOURCE_DIR "/tools/server_peer/server_peer.py",
                                      "--listen",
                                      "127.0.0.1:" + std::to_string(port),
                                      "--scenario",
                                      scenario,
                                      "--duration",
                                      "600"};
    words.insert(words.end(), options.begin(), options.end());
    process = std::make_unique<PythonProcess>(words);
    ready = process->WaitLine("ready").has_value();
  }

  // A line from the `from`th on that starts with `prefix` and holds `text`.
  std::optional<std::string> Line(std::string const& prefix, std::string const& text = "",
                                  std::size_t from = 0) {
    return process->WaitLine(
        [&](std::string const& line) {
          return line.starts_with(prefix) && line.find(text) != std::string::npos;
        },
        from);
  }

  // Until there is a line from the `from`th on that starts with each of
  // `prefixes`; false when the peer's patience ran out or it ended first.
  bool Lines(std::vector<std::string> const& prefixes, std::size_t from) {
    test_support::Patience patience(process->Pid());
    for (;;) {
      std::vector<std::string> const lines = process->LinesFrom(from);
      bool all = true;
      for (std::string const& prefix : prefixes)
        all = all && std::any_of(lines.begin(), lines.end(),
                                 [&](std::string const& line) { return line.starts_with(prefix); });
      if (all) return true;
      if (patience.Over() || process->OutputEnded()) return false;
      process->WaitLine([](std::string const&) { return false; }, from + lines.size(), 100ms);
    }
  }

  int const port;
  std::unique_ptr<PythonProcess> process;
  bool ready = false;
};

// The peer's analysis process (its child that multiprocessing spawned), or
// -1 while there is none.
pid_t AnalysisProcess(pid_t peer) {
  for (pid_t const thread : test_support::ThreadIds(peer)) {
    std::ifstream children(test_support::ThreadFile(peer, thread, "children"));
    for (pid_t child = 0; children >> child;) {
      std::ifstream file("/proc/" + std::to_string(child) + "/cmdline");
      std::string const command((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
      if (command.find("spawn_main") != std::string::npos) return child;
    }
  }
  return -1;
}

// Holds a process stopped, as a machine that gives it no processor does,
// until the hold ends.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~Stopped() { Continue(); }
  Stopped(Stopped const&) = delete;
  Stopped& operator=(Stopped const&) = delete;
  void Continue() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// What the peer waits for while the device streams to it.
struct Wait {
  char const* what;
  char const* afterConnect;  // the scenario's steps after the "connect"
  bool stopAnalysis;         // its analysis gets no processor meanwhile
};

Wait const kWaits[] = {
    {"a scenario step's delay", R"([{"delay_ms": 600000, "msg": {"msg": "get_metrics"}}])", false},
    {"an analysis that gets no processor", "[]", true},
};

// Three seconds of the device's stream, some 4 MB more than the pipe to
// the analysis holds.
constexpr int kPackets = 3000;

TEST(ServerPeerTool, ReadsTheLinkWhileItStreamsWhateverItWaitsFor) {
  for (Wait const& wait : kWaits) {
    SCOPED_TRACE(wait.what);
    test_support::TempDir folder;
    PeerRun peer(folder, wait.afterConnect,
                 {"--rtp", "--keep-alive", "--rtp-report", folder / "report.json", "--record",
                  folder / "record.jsonl"});
    ASSERT_TRUE(peer.ready) << peer.process->Describe();
    pid_t const pid = peer.process->Pid();
    ScriptedDevice device(peer.port, pid);
    ASSERT_TRUE(device.Connected());
    device.Drain();
    ASSERT_TRUE(device.Login(test_support::FreeUdpPort()));
    ASSERT_TRUE(peer.Line("rtp-start tcp 48000 17 48 ")) << peer.process->Describe();

    std::unique_ptr<Stopped> stopped;
    if (wait.stopAnalysis) {
      test_support::Patience patience(pid);
      pid_t analysis = -1;
      while ((analysis = AnalysisProcess(pid)) < 0 && !patience.Over())
        std::this_thread::sleep_for(10ms);
      ASSERT_GT(analysis, 0) << "no analysis process under the peer";
      stopped = std::make_unique<Stopped>(analysis);
    }
    int const taken = device.Frames(kPackets);
    if (taken < kPackets) {
      ADD_FAILURE() << "the peer stopped reading the link after " << taken << " of " << kPackets
                    << " frames\n"
                    << peer.process->Describe();
      continue;
    }
    std::size_t const before = peer.process->LineCount();
    ASSERT_TRUE(device.Unit(R"({"msg":"setup","msg_id":2,"errors":"after the frames"})"));
    if (!peer.Line("recv 0 ", "after the frames", before)) {
      ADD_FAILURE() << "the peer never read the unit sent after " << kPackets << " frames\n"
                    << peer.process->Describe();
      continue;
    }
    peer.process->Command(R"(send 0 {"msg": "get_metrics"})");
    EXPECT_TRUE(peer.Line("sent 0 ", "", before)) << "a command while it waits\n"
                                                  << peer.process->Describe();
    if (stopped) stopped->Continue();

    // Every packet reaches the analysis, in order and whole; the seconds of
    // it come once the analysis runs.
    std::optional<std::string> const third = peer.Line("rtp {", R"("packets":3000,)");
    ASSERT_TRUE(third) << peer.process->Describe();
    JSON::Value second;
    ASSERT_TRUE(JSON::Value::Parse(third->substr(4), second)) << *third;
    EXPECT_EQ(second.TryGet<int>(L"tcp", -1), kPackets) << *third;
    EXPECT_EQ(second.TryGet<int>(L"lost", -1), 0) << *third;
    EXPECT_EQ(second.TryGet<int>(L"shed", -1), 0) << *third;
    EXPECT_EQ(second.TryGet<int>(L"streams", -1), 1) << *third;
  }
}

// How a link is gone when a command for it comes.
struct Gone {
  char const* how;
  char const* afterConnect;          // the scenario's steps after the "connect"
  std::vector<std::string> refused;  // the commands refused
};

// A unit bigger than what a link that is not read can hold in the peer's
// and the device's buffers: its send waits for the device.
std::string BlockingSend() {
  return R"(send 0 {"msg": "setup", "device-name": ")" + std::string(8 << 20, 'x') + R"("})";
}

TEST(ServerPeerTool, ACommandForALinkThatIsGoneIsRefusedAndThePeerServesTheNextLink) {
  char const* const metricsAtOnce = R"([{"delay_ms": 0, "msg": {"msg": "get_metrics"}}])";
  Gone const cases[] = {
      {"closed by the peer's own command just before",
       metricsAtOnce,
       {"send", "hostile", "huge", "close"}},
      {"reset by the device while the unit waits to go out", metricsAtOnce, {"send"}},
      {"ended by the device", metricsAtOnce, {"hostile"}},
      {"ended by the device while the scenario's next step waits",
       R"([{"delay_ms": 600000, "msg": {"msg": "get_metrics"}}])",
       {"hostile"}},
  };
  for (Gone const& gone : cases) {
    SCOPED_TRACE(gone.how);
    std::string const how = gone.how;
    test_support::TempDir folder;
    PeerRun peer(folder, gone.afterConnect, {"--keep-alive"});
    ASSERT_TRUE(peer.ready) << peer.process->Describe();
    pid_t const pid = peer.process->Pid();
    bool const reset = how.starts_with("reset");
    {
      ScriptedDevice device(peer.port, pid, reset ? 16384 : 0);
      ASSERT_TRUE(device.Connected());
      if (!reset) device.Drain();
      ASSERT_TRUE(device.Login(test_support::FreeUdpPort()));
      ASSERT_TRUE(peer.Line("send connect")) << peer.process->Describe();
      std::size_t const before = peer.process->LineCount();
      if (how.starts_with("closed")) {
        peer.process->Command(
            "close 0\nsend 0 {\"msg\": \"get_metrics\"}\nhostile 0\nhuge 0\n"
            "close 0");
      } else if (how.starts_with("ended")) {
        device.Close();
        ASSERT_TRUE(peer.Line("eof 0 ")) << peer.process->Describe();
        peer.process->Command("hostile 0");
      } else {
        int const unread = device.Unread();
        peer.process->Command(BlockingSend());
        // Once the unit's first bytes are here, the rest waits in the peer.
        test_support::Patience patience(pid);
        while (device.Unread() < unread + 8192 && !patience.Over())
          std::this_thread::sleep_for(10ms);
        ASSERT_GE(device.Unread(), unread + 8192) << peer.process->Describe();
        device.Reset();
      }
      std::vector<std::string> refusals;
      for (std::string const& command : gone.refused)
        refusals.push_back("refused " + command + " 0: no open link");
      EXPECT_TRUE(peer.Lines(refusals, before)) << peer.process->Describe();
    }

    // The peer goes on: the device's next link is answered and served.
    std::size_t const before = peer.process->LineCount();
    ScriptedDevice next(peer.port, pid);
    ASSERT_TRUE(next.Connected()) << peer.process->Describe();
    next.Drain();
    ASSERT_TRUE(next.Login(test_support::FreeUdpPort()));
    ASSERT_TRUE(peer.Line("send connect", "", before)) << peer.process->Describe();
    peer.process->Command(R"(send 0 {"msg": "get_metrics"})");
    EXPECT_TRUE(peer.Line("sent 0 ", "", before)) << peer.process->Describe();
  }
}

}  // namespace server_peer_tool_test
