/*
 * Converts four DECT messages to JSON and back. Three of them have a field table that the shared
 * body helpers use in both directions, with JsonMsg as the base for the envelope. The request to
 * delete all registrations has no table and goes straight to JsonMsg.
 */
#include "messages/dect/dect_device_msgs.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using RegistrationModeMsg = JsonMsgDectRegistrationMode;
using ButtonEventMsg = JsonMsgDectUnitButtonEvent;
using VelmoraCommon::DectRegistrationModeType;

// Each lambda has a type of its own, which the table entry below names through decltype; the
// conversion is thus fixed at compile time as part of the entry.
constexpr auto kRegistrationModeText = [](DectRegistrationModeType mode) {
  return VelmoraCommon::ToWstring(mode);
};
constexpr auto kTextRegistrationMode = [](const std::wstring& text) {
  return VelmoraCommon::StrToDectRegistrationModeType(text);
};

// The mode travels as text, so the two converters have to agree on each spelling: a text that
// ToWstring produces but the reverse function does not know would arrive as Roaming.
constexpr auto kRegistrationModeFields = std::tuple{
    body::Named<RegistrationModeMsg, DectRegistrationModeType, decltype(kRegistrationModeText),
                decltype(kTextRegistrationMode)>{L"dect-registration-mode",
                                                 &RegistrationModeMsg::registrationMode,
                                                 kRegistrationModeText, kTextRegistrationMode},
    body::Plain<RegistrationModeMsg, std::uint32_t, std::int32_t>{L"dect-number",
                                                                  &RegistrationModeMsg::dectNumber},
};

// The third template argument sets the type used for reading, and "action" has none. A value of
// 2147483648 therefore reads as 0 for "button-number" but is kept for "action".
constexpr auto kButtonEventFields = std::tuple{
    body::Text<ButtonEventMsg>{L"dect-unit-id", &ButtonEventMsg::unitId},
    body::Plain<ButtonEventMsg, std::uint32_t>{L"action", &ButtonEventMsg::action},
    body::Plain<ButtonEventMsg, std::uint32_t, std::int32_t>{L"button-number",
                                                             &ButtonEventMsg::buttonNumber},
};

constexpr auto kDeleteByIdFields = std::tuple{
    body::Text<JsonMsgDeleteRegistrationById>{L"AbonentId",
                                              &JsonMsgDeleteRegistrationById::abonentId},
};

}  // namespace

const std::wstring JsonMsgDectRegistrationMode::NameString = L"dect-registration-mode-change";
// The wire name speaks of a call state while the class speaks of a button event; the string is
// what the other side matches, so it cannot be changed to fit the class.
const std::wstring JsonMsgDectUnitButtonEvent::NameString = L"dect-unit-call-state";
const std::wstring JsonMsgDeleteAllRegistrations::NameString = L"delete-all-registration";
const std::wstring JsonMsgDeleteRegistrationById::NameString = L"delete-registration-by-id";

ErrInfo JsonMsgDectRegistrationMode::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kRegistrationModeFields, out);
}

ErrInfo JsonMsgDectRegistrationMode::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kRegistrationModeFields, in);
}

ErrInfo JsonMsgDectUnitButtonEvent::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kButtonEventFields, out);
}

ErrInfo JsonMsgDectUnitButtonEvent::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kButtonEventFields, in);
}

ErrInfo JsonMsgDeleteAllRegistrations::Serialize(JSON::Value& out) const {
  // A field added to this message would need a table and the body helpers, as in the other
  // messages here, because this call covers the envelope alone.
  return JsonMsg::Serialize(out);
}

ErrInfo JsonMsgDeleteAllRegistrations::Deserialize(const JSON::Value& in) {
  return JsonMsg::Deserialize(in);
}

ErrInfo JsonMsgDeleteRegistrationById::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kDeleteByIdFields, out);
}

ErrInfo JsonMsgDeleteRegistrationById::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kDeleteByIdFields, in);
}

}  // namespace Network::Velmora
