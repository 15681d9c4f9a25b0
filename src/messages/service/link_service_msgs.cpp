/*
 * Converts the small link messages to JSON and back. The RTP endpoint and the admin control state
 * each go through a field table shared by both directions, while the messages without fields of
 * their own rely on the base class alone.
 */
#include "messages/service/link_service_msgs.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using RtpEndpoint = JsonMsgSetRtpEndpoint;

// The port member is unsigned, but its descriptor also names a signed 32-bit type, which the other
// Plain entry here does without; keep that argument when editing the entry.
constexpr auto kRtpEndpointFields = std::tuple{
    body::Text<RtpEndpoint>{L"rtp-addr0", &RtpEndpoint::rtpAddr0},
    body::Text<RtpEndpoint>{L"rtp-addr1", &RtpEndpoint::rtpAddr1},
    body::Plain<RtpEndpoint, std::uint32_t, std::int32_t>{L"rtp-port", &RtpEndpoint::rtpPort},
};

constexpr auto kAdminControlFields = std::tuple{
    body::Plain<JsonMsgAdminControlState, bool>{L"Enabled", &JsonMsgAdminControlState::enabled},
};

}  // namespace

const std::wstring JsonMsgSetRtpEndpoint::NameString = L"set-rtp-endpoint";
// This message needs only its name here, since it overrides neither Serialize nor Deserialize and
// inherits both from JsonMsg.
const std::wstring JsonMsgReset::NameString = L"reset";
const std::wstring JsonMsgRestNotificationsReady::NameString = L"rest-notifications-ready";
const std::wstring JsonMsgAdminControlState::NameString = L"admin-control-state";

ErrInfo JsonMsgSetRtpEndpoint::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kRtpEndpointFields, out);
}

ErrInfo JsonMsgSetRtpEndpoint::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kRtpEndpointFields, in);
}

// The explicit JsonMsg:: turns off virtual dispatch; an unqualified call would select this
// override again and recurse without end.
ErrInfo JsonMsgRestNotificationsReady::Serialize(JSON::Value& out) const {
  return JsonMsg::Serialize(out);
}

ErrInfo JsonMsgRestNotificationsReady::Deserialize(const JSON::Value& in) {
  return JsonMsg::Deserialize(in);
}

ErrInfo JsonMsgAdminControlState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAdminControlFields, out);
}

ErrInfo JsonMsgAdminControlState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAdminControlFields, in);
}

}  // namespace Network::Velmora
