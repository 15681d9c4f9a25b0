#pragma once
// The state of the device's current server connection under
// "ConnectionState0", kept in memory only: which server (A or B) the device
// works with, that server's RTP port and whether a connection is up.
// Thread contract: value type; one thread per object.

#include <cstdint>

#include "core/storage/redundancy_enums.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t ConnectionStateTypeId[] = L"ConnectionState";

struct ConnectionState {
  Redundancy::RedundancyRole redu_role = Redundancy::RedundancyRole::A;
  std::uint32_t server_rtp_port = 0;  // 0: none
  bool connected_to_server = false;

  // The role as "A" or "B".
  void GetToJson(JSON::Value& out) const;
  // The role is B only for the exact text "B"; a missing or unreadable port
  // reads 0 (read as a signed 32-bit number, keeping its bits) and the
  // connection false. Always true.
  bool SetFromJson(const JSON::Value& in);

  // The RTP port is from 1 to 65535.
  bool IsValid() const;
  // No RTP port, not connected; the role stays.
  void InitForNewConnection();
};

}  // namespace VelClient
