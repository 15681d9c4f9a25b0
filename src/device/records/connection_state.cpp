/*
 * Converts the state of the current server connection to and from JSON, resets it and checks its
 * port. A reset sets the port to 0, so IsValid is false until a real port is stored.
 */
#include "device/records/connection_state.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_redu_role[] = L"redu_role";
constexpr wchar_t kvnm_server_rtp_port[] = L"server_rtp_port";
constexpr wchar_t kvnm_connected_to_server[] = L"connected_to_server";

}  // namespace

void ConnectionState::GetToJson(JSON::Value& out) const {
  out[kvnm_redu_role] = Redundancy::RedundancyRole2Str(redu_role);
  out[kvnm_server_rtp_port] = server_rtp_port;
  out[kvnm_connected_to_server] = connected_to_server;
}

bool ConnectionState::SetFromJson(const JSON::Value& in) {
  redu_role = device::detail::TextOr(in, kvnm_redu_role, L"A") == L"B"
                  ? Redundancy::RedundancyRole::B
                  : Redundancy::RedundancyRole::A;
  // The signed literal 0 makes this a signed read; a stored -1 becomes 4294967295, which IsValid
  // rejects.
  server_rtp_port = static_cast<std::uint32_t>(in.TryGet(kvnm_server_rtp_port, 0));
  connected_to_server = in.TryGet(kvnm_connected_to_server, false);
  return true;
}

bool ConnectionState::IsValid() const { return server_rtp_port >= 1 && server_rtp_port <= 65535; }

// Leaves redu_role alone, so the choice of server survives a reset.
void ConnectionState::InitForNewConnection() {
  server_rtp_port = 0;
  connected_to_server = false;
}

}  // namespace VelClient
