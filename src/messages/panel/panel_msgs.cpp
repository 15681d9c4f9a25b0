/*
 * Builds the key tables of the panel messages and adds what those tables cannot express. Each
 * default constructor binds JSON keys to the members of the object being made, and
 * EasySerializableMsgBase then writes and reads them. The button and screen messages pass through
 * a second table after the base's, for the optional device id and, in the button's case, for
 * signed numbers. The LED and partner messages use the base's methods as they are.
 */
#include "messages/panel/panel_msgs.h"

#include <tuple>
#include <utility>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

constexpr wchar_t kvnm_DeviceId[] = L"device_id";

using SignedButtonNumber = body::Plain<JsonMsgButtonEvent, std::uint32_t, std::int32_t>;

// Written as the key table writes them; read again as signed numbers.
constexpr auto kButtonFields = std::tuple{
    SignedButtonNumber{L"btn_id", &JsonMsgButtonEvent::btnId},
    SignedButtonNumber{L"direction_id", &JsonMsgButtonEvent::directionId},
    SignedButtonNumber{L"action", &JsonMsgButtonEvent::action},
    body::Opt<JsonMsgButtonEvent, std::wstring>{kvnm_DeviceId, &JsonMsgButtonEvent::deviceId},
};

// Only the device id is listed, because the key table has no kind for an optional text; the five
// numbers stay with the base.
constexpr auto kScreenFields = std::tuple{
    body::Opt<JsonMsgScreen, std::wstring>{kvnm_DeviceId, &JsonMsgScreen::deviceId},
};

}  // namespace

const std::wstring JsonMsgButtonEvent::NameString = L"btn";
const std::wstring JsonMsgScreen::NameString = L"screen";
const std::wstring JsonMsgLed::NameString = L"led";
const std::wstring JsonMsgPartnerInfoList::NameString = L"partner-info-list";

// The base is constructed before these members, so the references are taken while the members are
// not yet initialised. That works because the base only stores the references; its constructor
// must not read or write through them, and any value written there would be replaced by the
// members' initial 0.
JsonMsgButtonEvent::JsonMsgButtonEvent()
    : EasySerializableMsgBase(NameString, {
                                              {L"btn_id", std::ref(btnId)},
                                              {L"direction_id", std::ref(directionId)},
                                              {L"action", std::ref(action)},
                                          }) {}

// Delegating to the default constructor binds the key table to this object, and the values can
// then be assigned only in the body. The device id is always present afterwards, even when the
// given text is empty.
JsonMsgButtonEvent::JsonMsgButtonEvent(std::uint32_t button, std::uint32_t direction,
                                       std::uint32_t buttonAction, std::wstring device)
    : JsonMsgButtonEvent() {
  btnId = button;
  directionId = direction;
  action = buttonAction;
  deviceId = std::move(device);
}

ErrInfo JsonMsgButtonEvent::Serialize(JSON::Value& out) const {
  return body::SerializeBody<EasySerializableMsgBase>(*this, kButtonFields, out);
}

// The base reads the three numbers as unsigned, then kButtonFields reads them again as signed and
// overwrites the result, so the order matters. For -1 the first reading gives 0 and the second
// stores 4294967295; for 3000000000 the first keeps the number and the second replaces it with 0.
ErrInfo JsonMsgButtonEvent::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<EasySerializableMsgBase>(*this, kButtonFields, in);
}

JsonMsgScreen::JsonMsgScreen()
    : EasySerializableMsgBase(NameString, {
                                              {L"screen_id", std::ref(screenId)},
                                              {L"x", std::ref(x)},
                                              {L"y", std::ref(y)},
                                              {L"width", std::ref(width)},
                                              {L"height", std::ref(height)},
                                          }) {}

ErrInfo JsonMsgScreen::Serialize(JSON::Value& out) const {
  return body::SerializeBody<EasySerializableMsgBase>(*this, kScreenFields, out);
}

// The numbers are not read a second time here, so they keep the base's unsigned rule: 3000000000
// is kept and -1 becomes 0, the reverse of the button message.
ErrInfo JsonMsgScreen::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<EasySerializableMsgBase>(*this, kScreenFields, in);
}

// The colours are 8-bit members, so a received 255 is kept while 256 wraps to 0. The id keeps its
// full 32 bits.
JsonMsgLed::JsonMsgLed()
    : EasySerializableMsgBase(NameString, {
                                              {L"led_id", std::ref(ledId)},
                                              {L"red", std::ref(red)},
                                              {L"green", std::ref(green)},
                                              {L"blue", std::ref(blue)},
                                          }) {}

// A member added to this class travels only if it also gets a row here; without one it would be
// neither written nor read.
JsonMsgPartnerInfoList::JsonMsgPartnerInfoList()
    : EasySerializableMsgBase(NameString,
                              {
                                  {L"intercom_self_state", std::ref(intercomSelfState)},
                                  {L"intercom_partner_state", std::ref(intercomPartnerState)},
                              }) {}

}  // namespace Network::Velmora
