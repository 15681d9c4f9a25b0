/*
 * Turns the SIP messages into JSON bodies and back by means of constant field tables, each pairing
 * a wire key with a pointer to the member it fills. A message's Serialize and Deserialize pass the
 * same table to the body helpers, so a field added to the table takes part in both directions. The
 * class named in angle brackets is the one whose body comes before the message's own fields. For
 * the two requests derived from another message that is the plain call or hangup message, and for
 * the SIP error it is the error message.
 */
#include "messages/sip/sip_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using StatusList = JsonMsgSipStatusList;
using SessionList = JsonMsgSipSessionInfoList;
using Session = JsonMsgAbonentSipSessionInfo;
using SessionRequest = JsonMsgReqAbonentSipSessionInfo;
using MakeCall = JsonMsgMakeSipCall;
using MakeCallRequest = JsonMsgReqMakeSipCall;
using Dtmf = JsonMsgSendDTMF;
using SipError = JsonMsgSipError;
using Hangup = JsonMsgSipAbonentHangup;
using HangupRequest = JsonMsgReqSipAbonentHangup;
using AriConnection = JsonMsgSipAriConnectionState;
using AssistantCall = JsonMsgSipAssistantCall;
using HybridState = JsonMsgSipHybridOnAirState;
using VelmoraCommon::TelHybridOnAirState;

// Wire keys shared by several tables below: changing a text here changes each message that uses
// it, and the peer has to use the same spelling.
constexpr wchar_t kvnm_VelAbonent[] = L"VelAbonent";
constexpr wchar_t kvnm_AskingAbonent[] = L"AskingAbonent";
constexpr wchar_t kvnm_Abonents[] = L"Abonents";

// The session list below uses the same key, "Abonents", with another element type, so only the
// message name tells the two bodies apart.
constexpr auto kStatusListFields = std::tuple{
    body::List<StatusList, VelmoraCommon::AbonentSipStatusInfo>{kvnm_Abonents,
                                                                &StatusList::abonents},
};

constexpr auto kSessionListFields = std::tuple{
    body::List<SessionList, VelmoraCommon::SipAbonentSessionInfo>{kvnm_Abonents,
                                                                  &SessionList::abonents},
};

// The record has the same type as an element of the session list, so a change to its JSON form
// alters both messages.
constexpr auto kSessionFields = std::tuple{
    body::Record<Session, VelmoraCommon::SipAbonentSessionInfo>{L"SessionInfo",
                                                                &Session::sessionInfo},
};

// KeptReference leaves the member alone when the key is missing. A message object read into twice
// can therefore still hold the abonent of the first read.
constexpr auto kSessionRequestFields = std::tuple{
    body::KeptReference<SessionRequest>{L"Abonent", &SessionRequest::abonent},
};

constexpr auto kMakeCallFields = std::tuple{
    body::Reference<MakeCall>{kvnm_VelAbonent, &MakeCall::velAbonent},
    body::Text<MakeCall>{L"DestSipAddr", &MakeCall::destSipAddr},
};

// Only what the request adds to a plain call: the called address and "VelAbonent" come from
// kMakeCallFields through the base class. The three flags set this text apart from the other text
// fields: with them a missing id leaves the member untouched, and a value that is no text raises
// an exception.
constexpr auto kMakeCallRequestFields = std::tuple{
    body::Reference<MakeCallRequest>{kvnm_AskingAbonent, &MakeCallRequest::askingAbonent},
    body::Text<MakeCallRequest>{L"ConnectionId", &MakeCallRequest::connectionId, true, true, true},
};

constexpr auto kDtmfFields = std::tuple{
    body::Reference<Dtmf>{kvnm_VelAbonent, &Dtmf::velAbonent},
    body::Text<Dtmf>{L"DTMF", &Dtmf::dtmf},
};

// The signed type matters on the wire: -1 is written as -1, not as 4294967295, which would not fit
// the signed member on reading.
constexpr auto kSipErrorFields = std::tuple{
    body::Reference<SipError>{kvnm_VelAbonent, &SipError::velAbonent},
    body::Plain<SipError, std::int32_t>{L"SipError", &SipError::sipError},
};

constexpr auto kHangupFields = std::tuple{
    body::Reference<Hangup>{kvnm_VelAbonent, &Hangup::velAbonent},
};

// "VelAbonent" is left out here because the base hangup message already carries it.
constexpr auto kHangupRequestFields = std::tuple{
    body::Reference<HangupRequest>{kvnm_AskingAbonent, &HangupRequest::askingAbonent},
};

// This key starts with a small letter, unlike the other keys here, and has to stay that way to
// match the peer.
constexpr auto kAriConnectionFields = std::tuple{
    body::Plain<AriConnection, bool>{L"connected", &AriConnection::connected},
};

constexpr auto kAssistantCallFields = std::tuple{
    body::Reference<AssistantCall>{kvnm_VelAbonent, &AssistantCall::velAbonent},
    body::Text<AssistantCall>{L"CalleeUri", &AssistantCall::calleeUri},
};

// A lambda without captures has a type that decltype can hand to body::Named and can be stored in
// a constexpr table. The conversion itself runs only when a message is written or read.
constexpr auto kHybridStateText = [](TelHybridOnAirState state) {
  return VelmoraCommon::TelHybridOnAirState2Str(state);
};
constexpr auto kTextHybridState = [](const std::wstring& text) {
  return VelmoraCommon::Str2TelHybridOnAirState(text);
};

// Two different fallbacks meet here. "OffAir" stands in when the key is missing or holds no text,
// while a text that is present but unknown is left to Str2TelHybridOnAirState, which gives OnAir.
// So a body without the key reads as OffAir, and one with a misspelt state reads as OnAir.
constexpr auto kHybridStateFields = std::tuple{
    body::Reference<HybridState>{kvnm_VelAbonent, &HybridState::velAbonent},
    body::Named<HybridState, TelHybridOnAirState, decltype(kHybridStateText),
                decltype(kTextHybridState)>{L"HybridOnAirState", &HybridState::hybridOnAirState,
                                            kHybridStateText, kTextHybridState, L"OffAir"},
};

}  // namespace

// The default constructors pass these strings on as the wire name. They are set up when the
// program starts, so no message may be built from a static initialiser of another source file that
// could run earlier.
const std::wstring JsonMsgSipStatusList::NameString = L"sip-status-list";
const std::wstring JsonMsgSipSessionInfoList::NameString = L"sip-session-info-list";
const std::wstring JsonMsgAbonentSipSessionInfo::NameString = L"abonent-sip-session-info";
const std::wstring JsonMsgReqAbonentSipSessionInfo::NameString = L"req-abonent-sip-session-info";
const std::wstring JsonMsgMakeSipCall::NameString = L"make-sip-call";
const std::wstring JsonMsgReqMakeSipCall::NameString = L"req-make-sip-call";
// The wire names follow no single pattern: this one ends in "-req" where others begin with "req-".
// Take them from here and do not derive them from the class name.
const std::wstring JsonMsgSendDTMF::NameString = L"send-dtmf-req";
const std::wstring JsonMsgSipError::NameString = L"sip-error";
const std::wstring JsonMsgSipAbonentHangup::NameString = L"hangup-sip-calls";
const std::wstring JsonMsgReqSipAbonentHangup::NameString = L"req-hangup-sip-calls";
const std::wstring JsonMsgSipAriConnectionState::NameString = L"sip-ari-connection";
const std::wstring JsonMsgSipAssistantCall::NameString = L"sip-assistant-call";
const std::wstring JsonMsgSipHybridOnAirState::NameString = L"sip-hybrid-on-air-state";

ErrInfo JsonMsgSipStatusList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kStatusListFields, out);
}

ErrInfo JsonMsgSipStatusList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kStatusListFields, in);
}

ErrInfo JsonMsgSipSessionInfoList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kSessionListFields, out);
}

ErrInfo JsonMsgSipSessionInfoList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kSessionListFields, in);
}

ErrInfo JsonMsgAbonentSipSessionInfo::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kSessionFields, out);
}

ErrInfo JsonMsgAbonentSipSessionInfo::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kSessionFields, in);
}

ErrInfo JsonMsgReqAbonentSipSessionInfo::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kSessionRequestFields, out);
}

ErrInfo JsonMsgReqAbonentSipSessionInfo::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kSessionRequestFields, in);
}

ErrInfo JsonMsgMakeSipCall::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kMakeCallFields, out);
}

ErrInfo JsonMsgMakeSipCall::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kMakeCallFields, in);
}

// Naming JsonMsgMakeSipCall as the base puts "VelAbonent" and "DestSipAddr" into the body ahead of
// the request's own fields. With JsonMsg here both would be lost.
ErrInfo JsonMsgReqMakeSipCall::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgMakeSipCall>(*this, kMakeCallRequestFields, out);
}

// A caller has two kinds of failure to handle: the returned ErrInfo, and the exception for a
// "ConnectionId" that is no text.
ErrInfo JsonMsgReqMakeSipCall::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgMakeSipCall>(*this, kMakeCallRequestFields, in);
}

ErrInfo JsonMsgSendDTMF::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kDtmfFields, out);
}

ErrInfo JsonMsgSendDTMF::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kDtmfFields, in);
}

// JsonMsgError as the base adds "code" and "txt", so the general error and the SIP code travel in
// one body.
ErrInfo JsonMsgSipError::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgError>(*this, kSipErrorFields, out);
}

ErrInfo JsonMsgSipError::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgError>(*this, kSipErrorFields, in);
}

ErrInfo JsonMsgSipAbonentHangup::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kHangupFields, out);
}

ErrInfo JsonMsgSipAbonentHangup::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kHangupFields, in);
}

// Builds on the plain hangup body, so the abonent whose calls end and the one asking for it are
// both sent.
ErrInfo JsonMsgReqSipAbonentHangup::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgSipAbonentHangup>(*this, kHangupRequestFields, out);
}

ErrInfo JsonMsgReqSipAbonentHangup::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgSipAbonentHangup>(*this, kHangupRequestFields, in);
}

ErrInfo JsonMsgSipAriConnectionState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAriConnectionFields, out);
}

ErrInfo JsonMsgSipAriConnectionState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAriConnectionFields, in);
}

ErrInfo JsonMsgSipAssistantCall::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAssistantCallFields, out);
}

ErrInfo JsonMsgSipAssistantCall::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAssistantCallFields, in);
}

// The state travels as text. Renumbering the enum leaves the wire format alone, but changing one
// of its texts does not.
ErrInfo JsonMsgSipHybridOnAirState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kHybridStateFields, out);
}

ErrInfo JsonMsgSipHybridOnAirState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kHybridStateFields, in);
}

}  // namespace Network::Velmora
