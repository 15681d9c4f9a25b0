#pragma once
// The receive-queue settings the server gives a device: receive delay and
// its maximum in milliseconds, and the stretch buffer it asks for (in the
// servers' vocabulary, with an argument text). JSON {"RecvDelayMax",
// "RecvDelay", "StretchBufferParams": {"Type", "Args"}}.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <string>

#include "intercom/stream/stretch_buffer_type.h"

namespace JSON {
class Value;
}

namespace Velmora::Core {

struct StretchBufferParams {
  StretchBufferType Type = StretchBufferType::Default;
  std::wstring Args;

  bool operator==(const StretchBufferParams&) const = default;

  void GetToJson(JSON::Value& out) const;
  // A missing or unknown "Type" reads Default, a missing "Args" empty.
  bool SetFromJson(const JSON::Value& in);
};

struct RtpQueueData {
  std::uint32_t RecvDelayMax = 9;
  std::uint32_t RecvDelay = 5;
  Velmora::Core::StretchBufferParams StretchBufferParams;

  bool operator==(const RtpQueueData&) const = default;

  void GetToJson(JSON::Value& out) const;
  // A delay whose key is missing or no unsigned 32-bit number keeps its
  // value; a missing "StretchBufferParams" reads as an empty object, which
  // resets the stretch buffer to Default.
  bool SetFromJson(const JSON::Value& in);

  // minimum <= RecvDelay <= RecvDelayMax <= maximum
  bool IsValid(std::uint32_t minimum, std::uint32_t maximum) const;
};

}  // namespace Velmora::Core
