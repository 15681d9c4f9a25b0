#pragma once
// scripts/run.sh runs the device beside its server peer on fixed loopback
// ports, the device's own defaults among them: TCP 15351, where the device
// looks for server A at 127.0.0.1 and server B at 127.0.0.2; UDP 5004, where
// the peer takes the device's audio (its demo "connect"'s "rtp-port"); UDP
// 13000, where the device takes the peer's. A device of a test on one of
// them logs in to that run's server and takes its stream over, and devices
// of tests that run side by side meet there too. So every device a test
// starts has a stored server list of its own, and every server peer names
// an "rtp-port" of its own; these tell what of a server list or a
// "connect" lies on those ports, for the fixtures to refuse it.

#include <cstdint>
#include <string>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "device/records/connection_info.h"
#include "support/wide_text.h"

namespace apptest {

// The device's stored server list in its working folder.
inline constexpr char kConnectionInfoFile[] = "storage/ConnectionInfo-ConnectionInfo0.json";

inline bool IsRunPort(long long port) { return port == 15351 || port == 5004 || port == 13000; }

// What of `info` lies on scripts/run.sh's ports: each server address the
// device would dial there and its own RTP port, e.g.
// "127.0.0.1:15351, 127.0.0.2:15351, RTP 13000"; empty when nothing does.
inline std::string RunPortsUsed(VelClient::ConnectionInfo const& info) {
  std::string used;
  auto const note = [&used](std::string const& what) { used += (used.empty() ? "" : ", ") + what; };
  struct Server {
    std::wstring const& address;
    std::uint32_t port;
  };
  for (Server const server : {Server{info.server_ip_addr, info.server_tcp_port},
                              Server{info.server_ip_addr2, info.server_tcp_port},
                              Server{info.server_b_ip_addr, info.server_b_tcp_port},
                              Server{info.server_b_ip_addr2, info.server_b_tcp_port}})
    if (!server.address.empty() && IsRunPort(server.port))
      note(text::UTF16_UTF8(server.address) + ":" + std::to_string(server.port));
  if (IsRunPort(info.self_rtp_port)) note("RTP " + std::to_string(info.self_rtp_port));
  return used;
}

// The same for the server list stored in the device folder `folder`, read
// as the device reads it; empty when there is none (a device that never
// got as far as storing one reached no server either).
inline std::string RunPortsStored(std::string const& folder) {
  JSON::Value record;
  if (!JSON::Value::ParseFile(test_support::W(folder + "/" + kConnectionInfoFile), record))
    return {};
  JSON::Value const* const value = record.Find(L"value");
  if (value == nullptr) return {};
  VelClient::ConnectionInfo info;
  info.SetFromJson(*value);
  return RunPortsUsed(info);
}

}  // namespace apptest
