#pragma once
// The device's network settings, kept across restarts under
// "ConnectionInfo0": its own addresses and RTP port, servers A and B each on
// a first and a second network with their JSON port, whether the JSON
// connections use TLS, and the ports of the front-panel emulator and
// forwarder. An empty address means that server or network is not used.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t ConnectionInfoTypeId[] = L"ConnectionInfo";

struct ConnectionInfo {
  static constexpr std::uint32_t kPlainJsonPort = 15351;
  static constexpr std::uint32_t kSecureJsonPort = 15352;

  bool server_secure_tcp = false;
  std::wstring self_ip_addr;
  std::wstring self_ip_addr2;
  std::uint32_t self_rtp_port = 0;
  std::wstring server_ip_addr;  // server A
  std::wstring server_ip_addr2;
  std::uint32_t server_tcp_port = 0;
  std::wstring server_b_ip_addr;
  std::wstring server_b_ip_addr2;
  std::uint32_t server_b_tcp_port = 0;
  std::uint32_t front_panel_emu_port = 0;
  std::uint32_t front_panel_fwd_port = 0;  // 0: no forwarder

  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable key reads as the value of a new connection,
  // except that the TLS switch keeps its value and the server ports follow
  // the switch just read (15352 with TLS). Ports are not limited to 65535.
  // Always true.
  bool SetFromJson(const JSON::Value& in);

  // The settings of a new connection: no TLS, the device at 127.0.0.1 with
  // RTP port 13000, server A at 127.0.0.1 and B at 127.0.0.2 on port 15351,
  // no second network, emulator port 9070, no forwarder.
  void InitForNewConnection();
  // An own address and server A's address are given, and the own RTP port,
  // server A's port and the emulator port are from 1 to 65535; the
  // forwarder port may also be 0 (no forwarder). Server B takes no part.
  bool IsValid() const;
};

}  // namespace VelClient
