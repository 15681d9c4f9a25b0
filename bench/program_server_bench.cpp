// The device program on the simulated board against a server played by this
// benchmark (a listener on 127.0.0.1 and a UDP socket for its audio), each
// run in a folder of its own:
//  - exec to the device's "login" at the listener, on a first start in an
//    empty folder and on a start over the records of a first run, beside
//    exec of login_client_baseline to its "login" (exec, loader, connect,
//    one write);
//  - SIGTERM to the end of the process while logged in with its 17-channel
//    stream running both ways, beside SIGTERM to the end of the baseline;
//  - the CPU time of the device's queue thread (the thread that runs its
//    events and storage) per minute, idle (logged in, no audio stream) and
//    streaming 17 channels both ways (every datagram the device sends is
//    sent back to its receive port, so its receiver takes the same stream
//    at the device's own rate), beside the whole process's.
// The queue thread is the one whose record of the first reconfiguration of
// the audio says it has no server port yet (the started event, handled on
// the queue thread). PROGRAM_CPU_SECONDS sets the measured window (20 s);
// the figures are scaled to a minute.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "program_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using apptest::DeviceFolder;
using apptest::ProgramRun;

constexpr int kChannels = 17;
constexpr auto kLimit = std::chrono::seconds(30);

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

int BoundSocket(int type, std::uint16_t& port) {
  int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

// The server's side: one listener, its newest connection, and a UDP socket
// that takes the device's audio.
class Server {
 public:
  Server() {
    listener_ = BoundSocket(SOCK_STREAM, port_);
    if (listener_ >= 0) ::listen(listener_, 8);
    udp_ = BoundSocket(SOCK_DGRAM, udpPort_);
  }
  ~Server() {
    for (int fd : {listener_, session_, udp_})
      if (fd >= 0) ::close(fd);
  }
  Server(Server const&) = delete;
  Server& operator=(Server const&) = delete;

  std::uint16_t Port() const { return port_; }
  std::uint16_t UdpPort() const { return udpPort_; }

  // Accepts the next connection and reads it until a "login" unit has come.
  bool WaitForLogin() {
    auto const deadline = Clock::now() + kLimit;
    if (!Readable(listener_, deadline)) return false;
    if (session_ >= 0) ::close(session_);
    session_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    received_.clear();
    while (received_.find("\"msg\":\"login\"") == std::string::npos)
      if (!Readable(session_, deadline) || !Drain()) return false;
    return true;
  }

  // One unit to the device: compact JSON and its terminating 0 byte.
  void Send(std::string const& json) {
    std::string const unit = json + std::string(1, '\0');
    // A device that has gone shows in the next read.
    static_cast<void>(::send(session_, unit.data(), unit.size(), MSG_NOSIGNAL));
  }

  // The "connect" that starts the device's stream to this server's UDP
  // socket (none when `audio` is false).
  void Connect(bool audio) {
    Send(R"({"msg":"connect","msg_id":2,"sampling-rate":48000,"redund-role":0,"max-chans":)" +
         std::to_string(kChannels) +
         (audio ? ",\"rtp-port\":" + std::to_string(udpPort_) : std::string()) + "}");
  }

  // Until the device's first datagram has come.
  bool WaitForAudio() {
    char datagram[2048];
    bool const got = Readable(udp_, Clock::now() + kLimit);
    while (::recv(udp_, datagram, sizeof(datagram), MSG_DONTWAIT) > 0) {
    }
    return got;
  }

  // Serves the device until `until`: its units are read and dropped, an
  // "idle" goes to it every second (a server that stays silent for 10 s is
  // dropped), each of its datagrams is sent back to `echoPort` (none when
  // 0). Returns the number of datagrams sent back, -1 when the device left.
  long Serve(Clock::time_point until, std::uint16_t echoPort) {
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    device.sin_port = htons(echoPort);
    long echoed = 0;
    char datagram[4096];
    while (Clock::now() < until) {
      if (Clock::now() >= nextIdle_) {
        Send(R"({"msg":"idle","msg_id":)" + std::to_string(++msgId_) + "}");
        nextIdle_ = Clock::now() + std::chrono::seconds(1);
      }
      pollfd fds[2] = {{session_, POLLIN, 0}, {udp_, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0 && !Drain()) return -1;
      for (;;) {
        ssize_t const n = ::recv(udp_, datagram, sizeof(datagram), MSG_DONTWAIT);
        if (n <= 0) break;
        if (echoPort == 0) continue;
        if (::sendto(udp_, datagram, static_cast<std::size_t>(n), 0,
                     reinterpret_cast<sockaddr*>(&device), sizeof(device)) == n)
          ++echoed;
      }
      received_.clear();
    }
    return echoed;
  }

 private:
  static bool Readable(int fd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      pollfd polled{fd, POLLIN, 0};
      if (::poll(&polled, 1, 50) > 0) return true;
    }
    return false;
  }

  bool Drain() {
    char buffer[65536];
    ssize_t const n = ::recv(session_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0) return false;
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int listener_ = -1;
  int session_ = -1;
  int udp_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t udpPort_ = 0;
  std::string received_;
  int msgId_ = 100;
  Clock::time_point nextIdle_{};
};

// The stored server list: server A at the benchmark's listener (its second
// network and server B nowhere), the device's audio received on `rtpPort`.
std::string ConnectionInfoJson(int port, int rtpPort) {
  std::string const p = std::to_string(port);
  return R"({"key":"ConnectionInfo0","type":"ConnectionInfo","value":{)"
         R"("front_panel_emu_port":9070,"front_panel_fwd_port":0,)"
         R"("self_ip_addr":"127.0.0.1","self_ip_addr2":"127.0.0.1","self_rtp_port":)" +
         std::to_string(rtpPort) +
         R"(,"server_ip_addr":"127.0.0.1","server_ip_addr2":"127.0.0.3","server_tcp_port":)" + p +
         R"(,"server_b_ip_addr":"127.0.0.2","server_b_ip_addr2":"127.0.0.4",)"
         R"("server_b_tcp_port":)" +
         p + R"(,"server_secure_tcp":false}})";
}

// A UDP port free at the moment, for the device's receiver.
std::uint16_t FreeUdpPort() {
  std::uint16_t port = 0;
  int const fd = BoundSocket(SOCK_DGRAM, port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Readable as soon as the process has ended (before it is reaped).
class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ExitWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExitWatch(ExitWatch const&) = delete;
  ExitWatch& operator=(ExitWatch const&) = delete;
  bool Wait() const {
    pollfd polled{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&polled, 1, 30000) == 1;
  }

 private:
  int fd_;
};

// The baseline's start to its login and its stop, in milliseconds.
struct BaselineTimes {
  double login = 0;
  double stop = 0;
};

std::optional<BaselineTimes> RunBaseline() {
  Server server;
  std::string const port = std::to_string(server.Port());
  char const* argv[] = {LOGIN_CLIENT_PATH, port.c_str(), nullptr};
  Clock::time_point const start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return std::nullopt;
  bool const loggedIn = server.WaitForLogin();
  Clock::time_point const login = Clock::now();
  ExitWatch const watch(pid);
  Clock::time_point const signalled = Clock::now();
  ::kill(pid, SIGTERM);
  bool const ended = watch.Wait();
  Clock::time_point const end = Clock::now();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!loggedIn || !ended) return std::nullopt;
  return BaselineTimes{Milliseconds(login - start), Milliseconds(end - signalled)};
}

// The device in a fresh folder against a fresh server.
class Device {
 public:
  Device() : rtpPort_(FreeUdpPort()) {
    folder_.Write("storage/ConnectionInfo-ConnectionInfo0.json",
                  ConnectionInfoJson(server_.Port(), rtpPort_));
  }

  // Starts the program and waits for its login; the time from exec to it.
  std::optional<double> StartToLogin() {
    Clock::time_point const start = Clock::now();
    run_.emplace(folder_, std::vector<std::string>{"--verbose"});
    if (!server_.WaitForLogin()) return std::nullopt;
    return Milliseconds(Clock::now() - start);
  }

  // The queue thread's id from its record of the started event's
  // reconfiguration (no server port yet); 0 when it did not come.
  pid_t QueueThread() {
    if (!run_->WaitForOutput("Method=ResetRtp")) return 0;
    std::string const& out = run_->Out();
    std::size_t const record = out.rfind('\n', out.find("Method=ResetRtp"));
    std::size_t const first = out.find(" @ ", record == std::string::npos ? 0 : record);
    return static_cast<pid_t>(std::strtol(out.c_str() + first + 3, nullptr, 16));
  }

  Server& server() { return server_; }
  ProgramRun& run() { return *run_; }
  std::uint16_t RtpPort() const { return rtpPort_; }

  // SIGTERM to the end of the process; nullopt when it did not end cleanly.
  std::optional<double> Stop() {
    ExitWatch const watch(run_->Pid());
    Clock::time_point const signalled = Clock::now();
    run_->Signal(SIGTERM);
    bool const ended = watch.Wait();
    Clock::time_point const end = Clock::now();
    ChildResult const result = run_->Wait();
    if (!ended || result.exitCode != 0) return std::nullopt;
    return Milliseconds(end - signalled);
  }

 private:
  DeviceFolder folder_;
  Server server_;
  std::uint16_t const rtpPort_;
  std::optional<ProgramRun> run_;
};

void Fail(benchmark::State& state, std::string const& what, Device* device = nullptr) {
  static std::string report;
  report = what;
  if (device != nullptr) report += ": " + device->run().Out().substr(0, 2000) + device->run().Err();
  state.SkipWithError(report.c_str());
}

// Exec to "login" at the server, the device and the baseline in turns: the
// device's first start in an empty folder, or (`restart`) its start over the
// records a first run left.
void ExecToLogin(benchmark::State& state, bool restart) {
  double device = 0;
  double baseline = 0;
  for (auto _ : state) {
    std::optional<BaselineTimes> const least = RunBaseline();
    Device run;
    if (restart && (!run.StartToLogin() || !run.Stop())) return Fail(state, "no first run", &run);
    std::optional<double> const login = run.StartToLogin();
    if (!least || !login) return Fail(state, "no login", &run);
    state.SetIterationTime(*login / 1000.0);
    device += *login;
    baseline += least->login;
    if (!run.Stop()) return Fail(state, "no clean stop", &run);
  }
  state.counters["baseline_ms"] = baseline / static_cast<double>(state.iterations());
  state.counters["device_over_baseline"] = device / baseline;
}

void BM_ExecToLoginFirstStart(benchmark::State& state) { ExecToLogin(state, false); }
void BM_ExecToLoginRestart(benchmark::State& state) { ExecToLogin(state, true); }

// SIGTERM to the end, logged in and streaming both ways.
void BM_SigtermToExitStreaming(benchmark::State& state) {
  double device = 0;
  double baseline = 0;
  for (auto _ : state) {
    std::optional<BaselineTimes> const least = RunBaseline();
    Device run;
    if (!least || !run.StartToLogin()) return Fail(state, "no login", &run);
    run.server().Connect(true);
    if (!run.server().WaitForAudio()) return Fail(state, "no audio", &run);
    run.server().Serve(Clock::now() + std::chrono::milliseconds(500), run.RtpPort());
    std::optional<double> const stop = run.Stop();
    if (!stop) return Fail(state, "no clean stop", &run);
    state.SetIterationTime(*stop / 1000.0);
    device += *stop;
    baseline += least->stop;
  }
  state.counters["baseline_ms"] = baseline / static_cast<double>(state.iterations());
  state.counters["device_over_baseline"] = device / baseline;
}

// Nanoseconds a thread has run, as the scheduler counts them.
std::uint64_t RunTimeNs(pid_t pid, pid_t tid) {
  std::uint64_t ns = 0;
  std::ifstream("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat") >>
      ns;
  return ns;
}

// Nanoseconds every thread of the process has run (those ended meanwhile
// are not counted: the program's threads live as long as it does).
std::uint64_t ProcessRunTimeNs(pid_t pid) {
  std::uint64_t ns = 0;
  std::error_code error;
  for (auto const& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    ns += RunTimeNs(pid, static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  return ns;
}

// Clock ticks (user + system) of the thread as /proc/<pid>/task/<tid>/stat
// gives them, a cross-check of the scheduler's nanoseconds.
long StatTicks(pid_t pid, pid_t tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::atol(field.c_str());
  return ticks;
}

double WindowSeconds() {
  char const* text = std::getenv("PROGRAM_CPU_SECONDS");
  double const seconds = text != nullptr ? std::atof(text) : 0;
  return seconds > 0 ? seconds : 20;
}

void QueueThreadCpu(benchmark::State& state, bool streaming) {
  double queueMs = 0;
  double processMs = 0;
  double tickMs = 0;
  double echoed = 0;
  double const seconds = WindowSeconds();
  for (auto _ : state) {
    Device run;
    if (!run.StartToLogin()) return Fail(state, "no login", &run);
    pid_t const queue = run.QueueThread();
    if (queue == 0) return Fail(state, "queue thread not found", &run);
    run.server().Connect(streaming);
    if (streaming && !run.server().WaitForAudio()) return Fail(state, "no audio", &run);
    std::uint16_t const echo = streaming ? run.RtpPort() : 0;
    // The stream's start and the first storage writes settle first.
    run.server().Serve(Clock::now() + std::chrono::seconds(3), echo);
    pid_t const pid = run.run().Pid();
    std::uint64_t const queueBefore = RunTimeNs(pid, queue);
    std::uint64_t const processBefore = ProcessRunTimeNs(pid);
    long const ticksBefore = StatTicks(pid, queue);
    Clock::time_point const start = Clock::now();
    long const sent = run.server().Serve(
        start + std::chrono::milliseconds(static_cast<long>(seconds * 1000)), echo);
    double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double const scale = 60.0 / elapsed;
    queueMs += static_cast<double>(RunTimeNs(pid, queue) - queueBefore) / 1e6 * scale;
    processMs += static_cast<double>(ProcessRunTimeNs(pid) - processBefore) / 1e6 * scale;
    tickMs += static_cast<double>(StatTicks(pid, queue) - ticksBefore) * 1000.0 /
              static_cast<double>(::sysconf(_SC_CLK_TCK)) * scale;
    echoed += static_cast<double>(sent) / elapsed;
    state.SetIterationTime(elapsed);
    if (sent < 0 || !run.Stop()) return Fail(state, "the device left or did not stop", &run);
  }
  auto const n = static_cast<double>(state.iterations());
  state.counters["queue_ms_per_min"] = queueMs / n;
  state.counters["queue_ms_per_min_stat"] = tickMs / n;
  state.counters["process_ms_per_min"] = processMs / n;
  state.counters["queue_share_of_process"] = queueMs / processMs;
  state.counters["datagrams_back_per_s"] = echoed / n;
}

void BM_QueueThreadCpuIdle(benchmark::State& state) { QueueThreadCpu(state, false); }
void BM_QueueThreadCpuStreaming17(benchmark::State& state) { QueueThreadCpu(state, true); }

BENCHMARK(BM_ExecToLoginFirstStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecToLoginRestart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SigtermToExitStreaming)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueThreadCpuIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QueueThreadCpuStreaming17)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
