#pragma once
// What the sender tests share: stream descriptions, a packet pipe that
// keeps every packet it is offered, a UDP port on 127.0.0.1 that the test
// reads itself, and the fields of a captured RTP packet.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_audio_sender_info.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "support/lock_reports_off.h"

namespace rtp_test {

struct Captured {
  std::vector<std::uint8_t> bytes;

  std::uint8_t PayloadType() const { return bytes[1] & 0x7F; }
  std::uint16_t Seq() const { return std::uint16_t(bytes[2] << 8 | bytes[3]); }
  std::uint32_t Ts() const {
    return std::uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
  }
  std::uint32_t Ssrc() const {
    return std::uint32_t(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11];
  }
  bool Ext() const { return (bytes[0] & 0x10) != 0; }
};

// Takes every packet sent into the pipe.
class PipeCapture : public Network::IPacketPipeReceiver {
 public:
  explicit PipeCapture(const std::wstring& name) : pipe_(pipes_.GetPipe(name, 1)) {
    pipe_->AddReceiver(1, this);
  }
  ~PipeCapture() { pipe_->Release(1); }
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
    packets.push_back({{packet->GetDataPtr(), packet->GetDataPtr() + packet->GetDataSize()}});
    packet.reset();
  }
  Network::PacketPipeManager& Manager() { return pipes_; }

  std::vector<Captured> packets;

 private:
  Network::PacketPipeManager pipes_;
  std::shared_ptr<Network::PacketPipe> pipe_;
};

// A UDP socket bound to 127.0.0.1 with a free port.
class UdpPort {
 public:
  UdpPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~UdpPort() { ::close(fd_); }
  std::uint16_t Port() const { return port_; }
  std::wstring Address() const { return L"127.0.0.1:" + std::to_wstring(port_); }
  // The next datagram, or nothing within the wait.
  bool Receive(Captured& out, int waitMs = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return false;
    std::uint8_t buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    out.bytes.assign(buffer, buffer + n);
    return true;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t FreeUdpPort() {
  UdpPort probe;
  return probe.Port();
}

using test_support::LockReportsOff;

inline Network::RtpAudioSenderInfo SenderInfo(const media::AudioFormat& format, unsigned version,
                                              std::optional<std::uint32_t> frameMs) {
  Network::RtpAudioSenderInfo info;
  info.audioFormat = format;
  info.payloadProtocolVersion = static_cast<Network::RtpPayloadProtocolVersion>(version);
  info.rtpFrameLengthMs = frameMs;
  info.localAddr.SetIP(L"127.0.0.1");
  info.localAddr2.SetIP(L"127.0.0.1");
  return info;
}

// Planar float channels of `frames` frames, each channel its own ramp.
inline std::vector<std::vector<float>> Channels(unsigned channels, unsigned frames,
                                                unsigned start = 0) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned k = 0; k < frames; ++k)
      out[c][k] = float(int((start + k) * 5 + c * 11) % 100 - 50) / 64.0f;
  return out;
}

inline std::vector<float*> ChannelPointers(std::vector<std::vector<float>>& channels) {
  std::vector<float*> p;
  for (auto& c : channels) p.push_back(c.data());
  return p;
}

}  // namespace rtp_test
