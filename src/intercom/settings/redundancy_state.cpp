/*
 * Converts the client's redundancy state to and from JSON, with the server as a letter and the
 * service state by name.
 */
#include "intercom/settings/redundancy_state.h"

#include <string>

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

void ClientRedundancyState::GetToJson(JSON::Value& out) const {
  // Values other than 0 and 1 do not survive a round trip: 2 is written as "A" and read back as 0.
  out[L"CurrentServer"] = CurrentServer == 1 ? L"B" : L"A";
  out[L"ServerState"] = Redundancy::ServicesControl2Str(ServerState);
  out[L"NetworkIdx"] = NetworkIdx;
}

bool ClientRedundancyState::SetFromJson(const JSON::Value& in) {
  using intercom::detail::EmptyText;
  using intercom::detail::TextOr;
  // The comparison is case-sensitive, so "b" gives 0.
  CurrentServer = TextOr(in, L"CurrentServer", EmptyText()) == L"B" ? 1 : 0;
  // A missing name reads as the empty one, which is Inactive too.
  ServerState = Redundancy::Str2ServicesControl(TextOr(in, L"ServerState", EmptyText()));
  NetworkIdx = in.TryGet(L"NetworkIdx", 0u);
  return true;
}

}  // namespace VelmoraCommon
