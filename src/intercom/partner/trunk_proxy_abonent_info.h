#pragma once
// An abonent of the other intercom system as seen through a proxy trunk:
// who it is, its intercom state, whether it is reachable and whether it
// ignores the connection.
// Thread contract: value type; one thread per object.

#include "intercom/abonent/abonent_info.h"
#include "intercom/common/abonent_names.h"
#include "intercom/state/intercom_state.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct TrunkProxyAbonentInfo {
  IntercomAbonentInfo Info;
  IntercomState IcomState;
  IntercomNetworkStatus NetStatus = IntercomNetworkStatus::NetDisconnected;
  bool IsIgnoringConnection = false;

  // Writes "Info", "IcomState", "NetStatus" and "IsIgnoringConnection" into
  // the object `out`; its other members stay.
  void ToJson(JSON::Value& out) const;
  // "Info" and "IcomState" are read only when present; "NetStatus" and
  // "IsIgnoringConnection" fall back to NetDisconnected and false. Always
  // true; throws JSON::Exception for an `in` that is no object and for an
  // "Info" that is no object.
  bool FromJson(const JSON::Value& in);

  bool operator==(const TrunkProxyAbonentInfo&) const = default;
};

}  // namespace VelmoraCommon
