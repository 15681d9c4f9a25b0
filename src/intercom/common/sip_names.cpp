/*
 * Pairs five SIP enums with their texts and maps a SIP status to the connection state it stands
 * for. The text converters are plain lookups, each in the table of its own enum. SipTransportType
 * has a table but no converter functions, so its texts are reached through SIP_TRANSPORT_TYPE_CONV
 * itself.
 */
#include "intercom/common/sip_names.h"

namespace VelmoraCommon {

const cmn::EnumConvert<SipStatus> SIP_STATUS_CONV({
    {SipStatus::Disabled, L"Disabled"},
    {SipStatus::SipRegError, L"SipRegError"},
    {SipStatus::Online, L"Online"},
    {SipStatus::Connecting, L"Connecting"},
    {SipStatus::Conversation, L"Conversation"},
});

// The values jump from 3 (TLS) to 0x81 (UDP6, which is 0x80 + 1), so a row's position cannot stand
// in for its value.
const cmn::EnumConvert<SipTransportType> SIP_TRANSPORT_TYPE_CONV({
    {SipTransportType::UNSPECIFIED, L"UNSPECIFIED"},
    {SipTransportType::UDP, L"UDP"},
    {SipTransportType::TCP, L"TCP"},
    {SipTransportType::TLS, L"TLS"},
    {SipTransportType::UDP6, L"UDP6"},
    {SipTransportType::TCP6, L"TCP6"},
    {SipTransportType::TLS6, L"TLS6"},
});

const cmn::EnumConvert<CallActionOnBusyAbonent> SIP_SECOND_CALL_ACTION_CONV({
    {CallActionOnBusyAbonent::Join, L"Join"},
    {CallActionOnBusyAbonent::Reject, L"Reject"},
});

const cmn::EnumConvert<SipCallState> SIP_CALL_STATE_CONV({
    {SipCallState::NONE, L"NONE"},
    {SipCallState::CALLING, L"CALLING"},
    {SipCallState::INCOMING, L"INCOMING"},
    {SipCallState::EARLY, L"EARLY"},
    {SipCallState::CONNECTING, L"CONNECTING"},
    {SipCallState::CONFIRMED, L"CONFIRMED"},
    {SipCallState::DISCONNECTED, L"DISCONNECTED"},
});

const cmn::EnumConvert<TelHybridOnAirState> TEL_HYBRID_AIR_STATE_CONV({
    {TelHybridOnAirState::OnAir, L"OnAir"},
    {TelHybridOnAirState::OffAir, L"OffAir"},
});

const std::wstring& SipStatus2Str(SipStatus status) { return SIP_STATUS_CONV.Name(status); }

SipStatus Str2SipStatus(const std::wstring& text) { return SIP_STATUS_CONV.Value(text); }

std::optional<SipStatus> Str2SipStatusOpt(const std::wstring& text) {
  return SIP_STATUS_CONV.Find(text);
}

// The list is written out by hand and not taken from SIP_STATUS_CONV, so a new status must be
// added in both places. Each call builds a new vector, which the caller owns.
std::vector<SipStatus> AllSipStatuses() {
  return {SipStatus::Disabled, SipStatus::SipRegError, SipStatus::Online, SipStatus::Connecting,
          SipStatus::Conversation};
}

// Online, SipRegError and Disabled all become Off, so the status cannot be recovered from the
// result. A value outside the enum is Off too.
IntercomConnectionState SipStatus2IntercomState(SipStatus status) {
  const bool inCall = status == SipStatus::Connecting || status == SipStatus::Conversation;
  return inCall ? IntercomConnectionState::Dialog : IntercomConnectionState::Off;
}

const std::wstring& SipCallActionOnBusyAbonent2Str(CallActionOnBusyAbonent action) {
  return SIP_SECOND_CALL_ACTION_CONV.Name(action);
}

CallActionOnBusyAbonent Str2CallActionOnBusyAbonent(const std::wstring& text) {
  return SIP_SECOND_CALL_ACTION_CONV.Value(text);
}

const std::wstring& SipCallState2Str(SipCallState state) { return SIP_CALL_STATE_CONV.Name(state); }

// NONE is also the answer to a miss, so the result alone does not tell the text "NONE" from an
// unknown one.
SipCallState Str2SipCallState(const std::wstring& text) { return SIP_CALL_STATE_CONV.Value(text); }

const std::wstring& TelHybridOnAirState2Str(TelHybridOnAirState state) {
  return TEL_HYBRID_AIR_STATE_CONV.Name(state);
}

TelHybridOnAirState Str2TelHybridOnAirState(const std::wstring& text) {
  return TEL_HYBRID_AIR_STATE_CONV.Value(text);
}

}  // namespace VelmoraCommon
