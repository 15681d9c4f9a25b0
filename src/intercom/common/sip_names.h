#pragma once
// The SIP vocabulary: an abonent's SIP status, the transports a gateway
// opens, the action on a call to a busy abonent, call states and the on-air
// state of a telephone hybrid.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text/enum_convert.h"
#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

enum class SipStatus : std::uint32_t {
  Disabled = 0,
  SipRegError = 1,
  Online = 2,
  Connecting = 3,
  Conversation = 4,
};

// The IPv6 transports are the IPv4 ones plus 0x80.
enum class SipTransportType : std::uint32_t {
  UNSPECIFIED = 0,
  UDP = 1,
  TCP = 2,
  TLS = 3,
  UDP6 = 0x81,
  TCP6 = 0x82,
  TLS6 = 0x83,
};

enum class CallActionOnBusyAbonent : std::uint32_t { Join = 0, Reject = 1 };

enum class SipCallState : std::uint32_t {
  NONE = 0,
  CALLING = 1,
  INCOMING = 2,
  EARLY = 3,
  CONNECTING = 4,
  CONFIRMED = 5,
  DISCONNECTED = 6,
};

enum class TelHybridOnAirState : std::uint32_t { OnAir = 0, OffAir = 1 };

extern const cmn::EnumConvert<SipStatus> SIP_STATUS_CONV;
extern const cmn::EnumConvert<SipTransportType> SIP_TRANSPORT_TYPE_CONV;
extern const cmn::EnumConvert<CallActionOnBusyAbonent> SIP_SECOND_CALL_ACTION_CONV;
extern const cmn::EnumConvert<SipCallState> SIP_CALL_STATE_CONV;
extern const cmn::EnumConvert<TelHybridOnAirState> TEL_HYBRID_AIR_STATE_CONV;

// Each writer gives the empty text for a value outside its table.
const std::wstring& SipStatus2Str(SipStatus status);
// Disabled for a text outside the table.
SipStatus Str2SipStatus(const std::wstring& text);
std::optional<SipStatus> Str2SipStatusOpt(const std::wstring& text);
// Every status of the table, ascending.
std::vector<SipStatus> AllSipStatuses();
// Dialog while a call is being set up or held, Off otherwise.
IntercomConnectionState SipStatus2IntercomState(SipStatus status);

const std::wstring& SipCallActionOnBusyAbonent2Str(CallActionOnBusyAbonent action);
// Join for a text outside the table.
CallActionOnBusyAbonent Str2CallActionOnBusyAbonent(const std::wstring& text);

const std::wstring& SipCallState2Str(SipCallState state);
// NONE for a text outside the table.
SipCallState Str2SipCallState(const std::wstring& text);

const std::wstring& TelHybridOnAirState2Str(TelHybridOnAirState state);
// OnAir for a text outside the table.
TelHybridOnAirState Str2TelHybridOnAirState(const std::wstring& text);

}  // namespace VelmoraCommon
