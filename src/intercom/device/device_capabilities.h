#pragma once
// What a device announces about itself at login.
// Thread contract: value type; one thread per object.

#include <optional>

#include "intercom/device/service_type.h"

namespace JSON {
class Value;
}

namespace Velmora::Core {

struct VelDeviceCapabilities {
  std::optional<bool> RtpOverTcp;      // "rtp-over-tcp"
  std::optional<ServiceType> Service;  // "service-type"

  // Adds only the known members to `out`.
  void GetToJson(JSON::Value& out) const;
  // "rtp-over-tcp" that is not a boolean-like value makes the member
  // unknown; a "service-type" that is not a text leaves the member as it
  // was. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const VelDeviceCapabilities&) const = default;
};

}  // namespace Velmora::Core
