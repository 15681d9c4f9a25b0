#pragma once
// What a DECT handset shows about one partner: who it is, the own and the
// partner's intercom state in their connection, and whether the partner is
// reachable.
// Thread contract: value type; one thread per object.

#include "intercom/abonent/abonent_info.h"
#include "intercom/common/abonent_names.h"
#include "intercom/state/intercom_state.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct DectPartnerInfo {
  IntercomAbonentInfo PartnerInfo;
  IntercomState SelfIntercomState;
  IntercomState PartnerIntercomState;
  IntercomNetworkStatus NetworkState = IntercomNetworkStatus::NetDisconnected;

  // The partner and both states back to their defaults; the network state
  // stays.
  void Clear();
  // Writes "PartnerInfo", "SelfIntercomState", "PartnerIntercomState" and
  // "NetworkState" into the object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // Each part is read from its member, or from an empty object when the
  // member is missing (the partner then stays as it was, the states take
  // what an empty object gives); a missing network state keeps its value.
  // Always true; a "PartnerInfo" that is no object throws JSON::Exception.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const DectPartnerInfo&) const = default;
};

}  // namespace VelmoraCommon
