#pragma once
// The state of a client's four server connections (servers A and B, each
// over the first network, index 0, and the second, index 1), the overall
// state derived from them, and where each server expects RTP.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <optional>
#include <string>

#include "intercom/device/client_connection_state.h"

namespace JSON {
class Value;
}

namespace Velmora::Core {

// Where a server expects RTP; every member may be unknown.
struct PeerRtpParams {
  std::optional<std::wstring> PeerRtpIpAddr0;
  std::optional<std::wstring> PeerRtpIpAddr1;
  std::optional<std::uint16_t> PeerRtpPort;

  // Clears `out` and writes only the known members (an empty object when
  // none is).
  void GetToJson(JSON::Value& out) const;
  // A missing or unconvertible key makes its member unknown; always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const PeerRtpParams&) const = default;
};

// Which server of the pair is active; written "A" or "B", and every text but
// "B" reads as A. Numbered like the redundancy role of the server pair.
enum class ActiveServerRole : std::uint32_t { A = 0, B = 1 };

class ConnectionState {
 public:
  ConnectionState() = default;
  ConnectionState(const ConnectionState&) = default;
  ConnectionState& operator=(const ConnectionState&) = default;
  virtual ~ConnectionState() = default;

  // Clears `out`; writes the seven states as texts, "RtpA" and "RtpB" as
  // objects and "ActiveServer".
  virtual void GetToJson(JSON::Value& out) const;
  // Reads the four connection states (a missing or non-text key is
  // Disconnected), the RTP peers that are present and the active server,
  // then derives the overall and per-server states; the derived keys of
  // the input are ignored. Always true.
  virtual bool SetFromJson(const JSON::Value& in);

  // Server A (B) is connected when either of its connections is, and the
  // whole when either server is; NotConfigured counts as not connected.
  void SetOverallConnectionState();

  // While connected: the RTP peer of the active server; otherwise null.
  const PeerRtpParams* GetPeerRtpParams() const;
  PeerRtpParams* GetPeerRtpParams();

  bool operator==(const ConnectionState& other) const;

  ClientConnectionState OverallConnState = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateA = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateB = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateA0 = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateA1 = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateB0 = ClientConnectionState::Disconnected;
  ClientConnectionState ConnectionStateB1 = ClientConnectionState::Disconnected;
  ActiveServerRole ActiveServer = ActiveServerRole::A;
  PeerRtpParams RtpA;
  PeerRtpParams RtpB;
};

}  // namespace Velmora::Core
