#pragma once
// The aggregated state of a partner: its reference, the state it is in
// across its connections and whether it is on the network.
// Thread contract: value type; one thread per object.

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/abonent_names.h"
#include "intercom/common/connection_states.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct AggrPartnerInfo {
  IntercomAbonentRef Self;
  IntercomConnectionState PartnerAggrState = IntercomConnectionState::Off;
  IntercomNetworkStatus PartnerAggrNetStatus = IntercomNetworkStatus::NetDisconnected;

  // Clears `out` first.
  void GetToJson(JSON::Value& out) const;
  // False, changing nothing, when `in` is no object. Otherwise the reference
  // is read when present (cleared when not), a missing state reads as Off
  // and NetDisconnected, and the result is true. A state key that holds no
  // text throws JSON::Exception.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const AggrPartnerInfo&) const = default;
};

}  // namespace VelmoraCommon
