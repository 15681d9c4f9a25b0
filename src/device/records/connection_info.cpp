/*
 * Converts the network settings to and from a JSON object, fills in the values of a fresh
 * connection and checks whether the settings are usable. The key names and default constants at
 * the top are shared: writing and reading use the same keys, and reading and resetting use the
 * same defaults. Reading reports success whatever it finds and checks no ranges, so a caller that
 * needs usable settings has to ask IsValid afterwards.
 */
#include "device/records/connection_info.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

// These texts are the stored format. After a rename, a value stored under the old key counts as
// missing and its default is taken without an error.
constexpr wchar_t kvnm_server_secure_tcp[] = L"server_secure_tcp";
constexpr wchar_t kvnm_self_ip_addr[] = L"self_ip_addr";
constexpr wchar_t kvnm_self_ip_addr2[] = L"self_ip_addr2";
constexpr wchar_t kvnm_self_rtp_port[] = L"self_rtp_port";
constexpr wchar_t kvnm_server_ip_addr[] = L"server_ip_addr";
constexpr wchar_t kvnm_server_ip_addr2[] = L"server_ip_addr2";
constexpr wchar_t kvnm_server_tcp_port[] = L"server_tcp_port";
constexpr wchar_t kvnm_server_b_ip_addr[] = L"server_b_ip_addr";
constexpr wchar_t kvnm_server_b_ip_addr2[] = L"server_b_ip_addr2";
constexpr wchar_t kvnm_server_b_tcp_port[] = L"server_b_tcp_port";
constexpr wchar_t kvnm_front_panel_emu_port[] = L"front_panel_emu_port";
constexpr wchar_t kvnm_front_panel_fwd_port[] = L"front_panel_fwd_port";

constexpr wchar_t kDefaultSelfAddress[] = L"127.0.0.1";
constexpr wchar_t kDefaultServerAAddress[] = L"127.0.0.1";
constexpr wchar_t kDefaultServerBAddress[] = L"127.0.0.2";
constexpr std::uint32_t kDefaultRtpPort = 13000;
constexpr std::uint32_t kDefaultEmulatorPort = 9070;

// Both ends are included: 1 and 65535 pass, 0 and 65536 do not.
constexpr bool IsPort(std::uint32_t port) { return port >= 1 && port <= 65535; }

}  // namespace

void ConnectionInfo::GetToJson(JSON::Value& out) const {
  out[kvnm_self_ip_addr] = self_ip_addr;
  out[kvnm_self_ip_addr2] = self_ip_addr2;
  out[kvnm_self_rtp_port] = self_rtp_port;
  out[kvnm_server_secure_tcp] = server_secure_tcp;
  out[kvnm_server_ip_addr] = server_ip_addr;
  out[kvnm_server_ip_addr2] = server_ip_addr2;
  out[kvnm_server_tcp_port] = server_tcp_port;
  out[kvnm_server_b_ip_addr] = server_b_ip_addr;
  out[kvnm_server_b_ip_addr2] = server_b_ip_addr2;
  out[kvnm_server_b_tcp_port] = server_b_tcp_port;
  out[kvnm_front_panel_emu_port] = front_panel_emu_port;
  out[kvnm_front_panel_fwd_port] = front_panel_fwd_port;
}

bool ConnectionInfo::SetFromJson(const JSON::Value& in) {
  using device::detail::TextOr;
  // First: the server ports' defaults follow it.
  server_secure_tcp = in.TryGet(kvnm_server_secure_tcp, server_secure_tcp);
  // Only a default: a record with TLS on and no server_tcp_port gets 15352, while a port that is
  // present is taken as it stands, even if it is 15351.
  const std::uint32_t jsonPort = server_secure_tcp ? kSecureJsonPort : kPlainJsonPort;
  self_ip_addr = TextOr(in, kvnm_self_ip_addr, kDefaultSelfAddress);
  self_ip_addr2 = TextOr(in, kvnm_self_ip_addr2, L"");
  self_rtp_port = in.TryGet(kvnm_self_rtp_port, kDefaultRtpPort);
  server_ip_addr = TextOr(in, kvnm_server_ip_addr, kDefaultServerAAddress);
  server_ip_addr2 = TextOr(in, kvnm_server_ip_addr2, L"");
  server_tcp_port = in.TryGet(kvnm_server_tcp_port, jsonPort);
  server_b_ip_addr = TextOr(in, kvnm_server_b_ip_addr, kDefaultServerBAddress);
  server_b_ip_addr2 = TextOr(in, kvnm_server_b_ip_addr2, L"");
  server_b_tcp_port = in.TryGet(kvnm_server_b_tcp_port, jsonPort);
  front_panel_emu_port = in.TryGet(kvnm_front_panel_emu_port, kDefaultEmulatorPort);
  front_panel_fwd_port = in.TryGet(kvnm_front_panel_fwd_port, 0u);
  return true;
}

void ConnectionInfo::InitForNewConnection() {
  server_secure_tcp = false;
  self_ip_addr = kDefaultSelfAddress;
  self_ip_addr2.clear();
  self_rtp_port = kDefaultRtpPort;
  server_ip_addr = kDefaultServerAAddress;
  server_ip_addr2.clear();
  // Relies on the switch having been cleared above, which makes this 15351. Moved before that
  // assignment, it would take the port from the previous TLS setting.
  server_tcp_port = server_secure_tcp ? kSecureJsonPort : kPlainJsonPort;
  server_b_ip_addr = kDefaultServerBAddress;
  server_b_ip_addr2.clear();
  // Copies server A's port, so it has to follow the assignment to server_tcp_port.
  server_b_tcp_port = server_tcp_port;
  front_panel_emu_port = kDefaultEmulatorPort;
  front_panel_fwd_port = 0;
}

bool ConnectionInfo::IsValid() const {
  // Either network is enough: an empty self_ip_addr passes when self_ip_addr2 is filled. Only
  // emptiness is tested, not the form of the address.
  const bool ownAddress = !self_ip_addr.empty() || !self_ip_addr2.empty();
  const bool serverAddress = !server_ip_addr.empty() || !server_ip_addr2.empty();
  return ownAddress && serverAddress && IsPort(self_rtp_port) && IsPort(server_tcp_port) &&
         IsPort(front_panel_emu_port) &&
         (front_panel_fwd_port == 0 || IsPort(front_panel_fwd_port));
}

}  // namespace VelClient
