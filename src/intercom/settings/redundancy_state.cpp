#include "intercom/settings/redundancy_state.h"

#include "base/json/json_value.h"
#include "base/text/enum_convert.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

namespace {

const cmn::EnumConvert<ServerServicesState> kServicesStateNames({
    {ServerServicesState::Inactive, L"Inactive"},
    {ServerServicesState::Standby, L"Standby"},
    {ServerServicesState::Active, L"Active"},
});

}  // namespace

const std::wstring& ServerServicesStateToStr(ServerServicesState state) {
  static const std::wstring invalid = L"Invalid";
  const std::wstring& name = kServicesStateNames.Name(state);
  return name.empty() ? invalid : name;
}

ServerServicesState StrToServerServicesState(const std::wstring& text) {
  return kServicesStateNames.Value(text);
}

void ClientRedundancyState::GetToJson(JSON::Value& out) const {
  out[L"CurrentServer"] = CurrentServer == 1 ? L"B" : L"A";
  out[L"ServerState"] = ServerServicesStateToStr(ServerState);
  out[L"NetworkIdx"] = NetworkIdx;
}

bool ClientRedundancyState::SetFromJson(const JSON::Value& in) {
  static const std::wstring inactive = L"Inactive";
  const std::wstring& server =
      intercom::detail::TextOr(in, L"CurrentServer", intercom::detail::EmptyText());
  CurrentServer = server == L"B" ? 1 : 0;
  ServerState = StrToServerServicesState(intercom::detail::TextOr(in, L"ServerState", inactive));
  NetworkIdx = in.TryGet(L"NetworkIdx", 0u);
  return true;
}

}  // namespace VelmoraCommon
