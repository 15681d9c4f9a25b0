#pragma once
// The redundancy state of a client towards the server pair: which server it
// is on, what that server's services do, and over which network.
// Thread contract: value type; one thread per object (the texts are
// read-only after start-up).

#include <cstdint>

#include "core/storage/redundancy_enums.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct ClientRedundancyState {
  std::int32_t CurrentServer = 0;  // 0 server A, 1 server B
  // Written by name; a name outside the table reads as Inactive.
  Redundancy::ServicesControl ServerState = Redundancy::ServicesControl::Inactive;
  std::uint32_t NetworkIdx = 0;

  // "CurrentServer" is "B" for 1 and "A" for every other value.
  void GetToJson(JSON::Value& out) const;
  // Exactly "B" reads as 1, anything else (or nothing) as 0; the other keys
  // fall back to their defaults. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const ClientRedundancyState&) const = default;
};

}  // namespace VelmoraCommon
