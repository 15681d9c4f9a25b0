#pragma once
// The audio engine's network side over 127.0.0.1, for its tests and
// benchmarks: the program's transceiver as the manager's factory, a UDP
// socket standing in for the server that reads what the device sends, and
// the stored records that point the stream at it (or back at the device's
// own receive port, a loopback over the network stack).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/manager/audio_manager.h"
#include "device/records/device_values.h"
#include "metrics/registry.h"
#include "rtp/io/rtp_io_factory.h"
#include "support/free_port.h"

namespace test_support {

// The program's stream transceiver; the registry must outlive the manager.
inline VelClient::AudioManager::RtpIoFactory ProgramTransceiver(metrics::Registry& registry) {
  return [&registry](std::shared_ptr<Network::INetManager> const& net) {
    return Network::RtpIoFactory::CreateRtpStretchTransceiver(registry, *net, L"");
  };
}

// A UDP socket on 127.0.0.1 (on a port of its own choosing) that reads the
// sequence numbers of the RTP packets sent to it.
class RtpSink {
 public:
  explicit RtpSink(int waitSeconds = 2) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    timeval const wait{waitSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RtpSink() { close(fd_); }
  RtpSink(RtpSink const&) = delete;
  RtpSink& operator=(RtpSink const&) = delete;

  std::uint16_t Port() const { return port_; }
  // Forgets what has come so far.
  void Drain() {
    std::uint8_t packet[2048];
    while (recv(fd_, packet, sizeof packet, MSG_DONTWAIT) > 0) {
    }
  }
  // The next packet's sequence number, or -1 when none came in the wait.
  int Next() {
    std::uint8_t packet[2048];
    ssize_t const got = recv(fd_, packet, sizeof packet, 0);
    return got >= 12 ? (packet[2] << 8 | packet[3]) : -1;
  }
  // The sequence numbers of the next `count` packets (fewer when one did
  // not come in the wait).
  std::vector<std::uint16_t> Read(std::size_t count) {
    std::vector<std::uint16_t> numbers;
    while (numbers.size() < count) {
      int const number = Next();
      if (number < 0) break;
      numbers.push_back(static_cast<std::uint16_t>(number));
    }
    return numbers;
  }

 private:
  int const fd_;
  std::uint16_t port_ = 0;
};

// A device admitted by server A, as the stored records say it: 17 channels
// at 16 kHz, its own address 127.0.0.1, servers A and B at 127.0.0.2 and
// 127.0.0.3 (no one listens there).
struct StreamRecords {
  std::shared_ptr<VelClient::ConnectionInfoValue> info =
      std::make_shared<VelClient::ConnectionInfoValue>();
  std::shared_ptr<VelClient::ConnectionStateValue> state =
      std::make_shared<VelClient::ConnectionStateValue>();
  std::shared_ptr<VelClient::DeviceInfoValue> device =
      std::make_shared<VelClient::DeviceInfoValue>();
  std::shared_ptr<VelClient::DeviceStateValue> deviceState =
      std::make_shared<VelClient::DeviceStateValue>();

  StreamRecords() {
    info->self_ip_addr = L"127.0.0.1";
    info->self_rtp_port = 30000;
    info->server_ip_addr = L"127.0.0.2";
    info->server_b_ip_addr = L"127.0.0.3";
    state->server_rtp_port = 40000;
    device->unique_unit_id = L"unit-7";
    deviceState->Init(17);
    deviceState->unit_name = L"Gate";
  }
  // Server A at 127.0.0.1: the device receives on `selfPort` and sends to
  // `serverPort` (the same port: what it sends comes back to it).
  void OverLoopback(std::uint16_t selfPort, std::uint16_t serverPort) {
    info->server_ip_addr = L"127.0.0.1";
    info->self_rtp_port = selfPort;
    state->server_rtp_port = serverPort;
  }
  // Server A at 127.0.0.1 on a free port that the device both receives on
  // and sends to: what it sends comes back to it.
  void OverLoopbackToItself() {
    auto const port = static_cast<std::uint16_t>(FreeUdpPort());
    OverLoopback(port, port);
  }
  // The records handed to an audio manager as the store has them (the
  // device state compared with itself: nothing changed but the stream).
  template <class Manager>
  auto ApplyTo(Manager& manager) const {
    return manager.Reconfigure(*info, *state, *device, *deviceState, *deviceState, nullptr);
  }
  // A new device state carrying the current one's settings.
  std::shared_ptr<VelClient::DeviceStateValue> NextState() const {
    auto next = std::make_shared<VelClient::DeviceStateValue>();
    static_cast<VelClient::DeviceState&>(*next) = *deviceState;
    return next;
  }
};

}  // namespace test_support
