#pragma once
// One member of a group partner as the server reports it inside a
// conversation: who it is, whether it is enabled and reachable, its
// intercom state in the group, its gains and whether it carries signal.
// Thread contract: value type; one thread per object.

#include <string>

#include "intercom/common/abonent_names.h"
#include "intercom/device/device_type.h"
#include "intercom/state/intercom_state.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct GroupParticipantInfo {
  std::wstring Id;
  std::wstring DisplayName;
  Velmora::Core::DeviceType DeviceType = Velmora::Core::DeviceType::None;
  bool Enabled = false;
  IntercomNetworkStatus NetworkState = IntercomNetworkStatus::NetDisconnected;
  IntercomState IcomState;
  // Linear factors; a member read without one has 0.
  float InGain = 0.0f;
  float OutGain = 0.0f;
  bool HasSignal = false;

  void Clear();
  // Writes the nine members into the object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped member takes its default, but "IcomState" is
  // required: JSON::Exception ("key not found in object{} for item access",
  // or "access item in empty object{}" for an empty object, or the
  // non-object text for an `in` that is no object), the members before it
  // already read. Otherwise true.
  bool SetFromJson(const JSON::Value& in);

  // Gains by float equality.
  bool operator==(const GroupParticipantInfo&) const = default;
};

}  // namespace VelmoraCommon
