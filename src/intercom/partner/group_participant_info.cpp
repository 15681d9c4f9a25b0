/*
 * Converts one group member between its fields and a JSON object, with enums as text names and the
 * intercom state as a nested object handled by its own type. Reading assigns straight into the
 * fields, so an exception at the state leaves the gains and the signal flag old.
 */
#include "intercom/partner/group_participant_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::FloatOr;
using intercom::detail::TextOr;

void GroupParticipantInfo::Clear() { *this = GroupParticipantInfo(); }

void GroupParticipantInfo::GetToJson(JSON::Value& out) const {
  out[L"Id"] = Id;
  out[L"DisplayName"] = DisplayName;
  out[L"DeviceType"] = Velmora::Core::DeviceTypeToStr(DeviceType);
  out[L"Enabled"] = Enabled;
  out[L"NetworkState"] = IntercomNetworkStatusToStr(NetworkState);
  IcomState.GetToJson(out[L"IcomState"]);
  // Each float has an exact double, so the widening loses nothing.
  out[L"InGain"] = static_cast<double>(InGain);
  out[L"OutGain"] = static_cast<double>(OutGain);
  out[L"HasSignal"] = HasSignal;
}

bool GroupParticipantInfo::SetFromJson(const JSON::Value& in) {
  // The default names are built once, on the first call, and shared by later reads.
  static const std::wstring none = Velmora::Core::DeviceTypeToStr(Velmora::Core::DeviceType::None);
  static const std::wstring disconnected =
      IntercomNetworkStatusToStr(IntercomNetworkStatus::NetDisconnected);
  Id = TextOr(in, L"Id", EmptyText());
  DisplayName = TextOr(in, L"DisplayName", EmptyText());
  DeviceType = Velmora::Core::StrToDeviceType(TextOr(in, L"DeviceType", none));
  Enabled = in.TryGet(L"Enabled", false);
  NetworkState = StrToIntercomNetworkStatus(TextOr(in, L"NetworkState", disconnected));
  // The strict look-up: a member without a state is malformed.
  IcomState.SetFromJson(in[L"IcomState"]);
  // A missing gain becomes 0, which is silence as a linear factor, whereas ConversationInfo starts
  // its own gains at 1.
  InGain = FloatOr(in, L"InGain", 0.0f);
  OutGain = FloatOr(in, L"OutGain", 0.0f);
  HasSignal = in.TryGet(L"HasSignal", false);
  return true;
}

}  // namespace VelmoraCommon
