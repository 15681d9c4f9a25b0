/*
 * Converts a panel action to JSON and back, either merged into a message object or as an element
 * of a list. A single field table describes the record, and the record's own methods and the
 * single-action message both use it. The list message has a separate table with one key, under
 * which the records are nested. Reading reports trouble in two ways: the envelope through ErrInfo,
 * a malformed record through an exception.
 */
#include "messages/connection/intercom_gui_action.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using GuiAction = IntercomGuiAction;
using VelmoraCommon::IntercomCallState;
using VelmoraCommon::IntercomConnectionState;
using VelmoraCommon::IntercomDialogMode;

constexpr auto kStateText = [](IntercomConnectionState state) {
  return VelmoraCommon::IntercomConnectionStateToStr(state);
};
// A name outside the table still gives the optional a value, namely 0, so has_value() alone does
// not prove that the sender used a known state. The dialog mode and call state converters below
// behave the same way.
constexpr auto kTextState = [](const std::wstring& text) {
  return VelmoraCommon::StrToIntercomConnectionState(text);
};
constexpr auto kDialogModeText = [](IntercomDialogMode mode) {
  return VelmoraCommon::IntercomDialogModeToStr(mode);
};
constexpr auto kTextDialogMode = [](const std::wstring& text) {
  return VelmoraCommon::StrToIntercomDialogMode(text);
};
constexpr auto kCallStateText = [](IntercomCallState state) {
  return VelmoraCommon::IntercomCallStateToStr(state);
};
constexpr auto kTextCallState = [](const std::wstring& text) {
  return VelmoraCommon::StrToIntercomCallState(text);
};

// The entry kind decides how a bad value is treated. "SelfState": 3 raises, because a strict named
// entry demands text, while "AbonentInGain": "loud" just leaves the gain absent. The member
// pointers belong to IntercomGuiAction, yet the table also works on the message class, which
// derives from it.
constexpr auto kGuiActionFields = std::tuple{
    body::Text<GuiAction>{L"ConnectionId", &GuiAction::connectionId, true, true},
    body::Reference<GuiAction>{L"Abonent", &GuiAction::abonent},
    body::Reference<GuiAction>{L"Partner", &GuiAction::partner},
    body::StrictOptNamed<GuiAction, IntercomConnectionState, decltype(kStateText),
                         decltype(kTextState)>{L"SelfState", &GuiAction::selfState, kStateText,
                                               kTextState},
    body::StrictOptNamed<GuiAction, IntercomDialogMode, decltype(kDialogModeText),
                         decltype(kTextDialogMode)>{L"SelfDialogMode", &GuiAction::selfDialogMode,
                                                    kDialogModeText, kTextDialogMode},
    body::StrictOptNamed<GuiAction, IntercomCallState, decltype(kCallStateText),
                         decltype(kTextCallState)>{L"SelfCallState", &GuiAction::selfCallState,
                                                   kCallStateText, kTextCallState},
    body::Opt<GuiAction, float>{L"AbonentInGain", &GuiAction::abonentInGain},
    body::Opt<GuiAction, float>{L"AbonentOutGain", &GuiAction::abonentOutGain},
    body::Opt<GuiAction, bool>{L"PartnerAutoMuteState", &GuiAction::partnerAutoMuteState},
    body::Opt<GuiAction, bool>{L"SelfAutoMuteState", &GuiAction::selfAutoMuteState},
    body::Opt<GuiAction, bool>{L"DoShowCallStateIndicator", &GuiAction::doShowCallStateIndicator},
    body::Opt<GuiAction, bool>{L"IgnoreConnection", &GuiAction::ignoreConnection},
    body::OptRecord<GuiAction, VelmoraCommon::IntercomSlot>{L"Slot", &GuiAction::slot, true},
};

constexpr auto kGuiActionListFields = std::tuple{
    body::List<JsonMsgIntercomGuiActions, IntercomGuiAction>{L"Actions",
                                                             &JsonMsgIntercomGuiActions::actions},
};

}  // namespace

void IntercomGuiAction::GetToJson(JSON::Value& out) const {
  body::WriteFields(*this, kGuiActionFields, out);
}

// The object check comes first, so a value that is no object raises before any member has changed.
bool IntercomGuiAction::SetFromJson(const JSON::Value& in) {
  body::RequireObject(in);
  body::ReadFields(*this, kGuiActionFields, in);
  return true;
}

const std::wstring JsonMsgIntercomGuiAction::NameString = L"intercom-gui-action";
const std::wstring JsonMsgIntercomGuiActions::NameString = L"intercom-gui-actions";

// Goes through the field table directly and not through GetToJson, so a key added by hand in
// GetToJson would be missing from this message. New keys belong in the table.
ErrInfo JsonMsgIntercomGuiAction::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kGuiActionFields, out);
}

// The envelope is read first, and if it fails, the short-circuit leaves the record untouched and
// the envelope's error is returned. An exception raised by SetFromJson is not caught here and
// passes to the caller.
ErrInfo JsonMsgIntercomGuiAction::Deserialize(const JSON::Value& in) {
  ErrInfo err = JsonMsg::Deserialize(in);
  if (err.IsOk() && !SetFromJson(in))
    err.StrError(L"Unexpected error during IntercomGuiAction::SetFromJson");
  return err;
}

ErrInfo JsonMsgIntercomGuiActions::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kGuiActionListFields, out);
}

// If the second of three actions has a number as its "SelfState", reading ends at that action and
// the third is never looked at, so a short list can come with a successful result.
ErrInfo JsonMsgIntercomGuiActions::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kGuiActionListFields, in);
}

}  // namespace Network::Velmora
