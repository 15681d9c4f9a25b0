/*
 * Turns a wire name into a new message object by searching one constant table. Each row pairs the
 * address of a class's NameString with a small function that creates an object of that class.
 * CreateJsonMsg compares the name with the rows in order and calls the function of the first
 * match, while MadeNames lists the names of the same rows, so the two cannot disagree. The table
 * holds pointers to strings defined in other source files, which may be constructed only during
 * program start-up, so neither method should be called from the initialisation of another global.
 */
#include "messages/factory/json_msg_factory.h"

#include <array>

#include "messages/audio/audio_msgs.h"
#include "messages/connection/icom_connection_msgs.h"
#include "messages/connection/intercom_gui_action.h"
#include "messages/connection/off_partner_msgs.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "messages/matrix/commutator_action.h"
#include "messages/panel/panel_msgs.h"
#include "messages/partner/conversation_msgs.h"
#include "messages/partner/partner_msgs.h"
#include "messages/service/intercom_device_settings.h"
#include "messages/service/link_service_msgs.h"
#include "messages/service/user_authorization.h"
#include "messages/settings/device_messages.h"
#include "messages/sip/sip_msgs.h"
#include "messages/trunk/trunk_config.h"
#include "messages/trunk/trunk_proxy_connections.h"

namespace Network::Velmora {

namespace {

// A row has to be a compile-time constant, so it holds only two pointers: one to the name and one
// to the function that makes the object.
struct Row {
  // The address of a static member is a constant expression even when the string itself is built
  // at start-up, so its text is read only when a lookup compares it.
  const std::wstring* name;  // the class's NameString
  // The object comes from plain new and nothing here keeps a pointer to it, so whoever receives it
  // has to delete it.
  Network::JsonMsg* (*make)();
};

// Msg needs an accessible NameString and a default constructor, or the row does not compile. A
// class that declares no NameString of its own but inherits one would compile and be entered under
// its base's name, so each class listed here needs its own.
template <class Msg>
constexpr Row Made() {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer in
  // Row.
  return Row{&Msg::NameString, []() -> Network::JsonMsg* { return new Msg; }};
}

// One row per wire name the device makes from received text. Names the
// catalogue knows but does not make ("admin-control-state", "matrix-state",
// ...) have no row: a received copy is discarded.
constexpr std::array kRows{
    // The link.
    Made<JsonMsgLogin>(),
    Made<Core::JsonMsgServerMode>(),
    Made<Core::JsonMsgConnectState>(),
    Made<JsonMsgConnect>(),
    Made<JsonMsgSetup>(),
    // Link services.
    Made<JsonMsgSetRtpEndpoint>(),
    Made<JsonMsgReset>(),
    Made<JsonMsgIntercomDeviceSettings>(),
    Made<JsonMsgUserAuthorization>(),
    Made<JsonMsgRestNotificationsReady>(),
    // DECT.
    Made<JsonMsgDeleteAllRegistrations>(),
    Made<JsonMsgDeleteRegistrationById>(),
    Made<JsonMsgDectUnitPresence>(),
    Made<JsonMsgDectRegistrationMode>(),
    Made<JsonMsgDectUnitButtonEvent>(),
    Made<JsonMsgDectPartnerInfoList>(),
    Made<JsonMsgDectAbonentOwnName>(),
    Made<JsonMsgDectAbonentRoamingParam>(),
    Made<JsonMsgDectUnregistration>(),
    // The panel.
    Made<JsonMsgButtonEvent>(),
    Made<JsonMsgScreen>(),
    Made<JsonMsgLed>(),
    Made<JsonMsgPartnerInfoList>(),
    // Audio streams.
    Made<JsonMsgAudioLogin>(),
    Made<JsonMsgAudioConnect>(),
    Made<JsonMsgVuLogin>(),
    Made<JsonMsgStatistics>(),
    // The commutator.
    Made<JsonMsgCommutatorAction>(),
    // Trunks.
    Made<JsonMsgReqTrunkConfig>(),
    Made<JsonMsgTrunkConfig>(),
    Made<JsonMsgReqTrunkProxyConnections>(),
    Made<JsonMsgTrunkProxyConnections>(),
    Made<JsonMsgTrunkProxyConnectionsUpdate>(),
    // Conversations and partners.
    Made<JsonMsgReqConversationsList>(),
    Made<JsonMsgConversationsList>(),
    Made<JsonMsgConversationsListUpdate>(),
    Made<JsonMsgAggrPartnerInfoList>(),
    Made<JsonMsgReqAggrPartnerInfoList>(),
    // Intercom connections and what users do to them.
    Made<JsonMsgCreateIntercomConnection>(),
    Made<JsonMsgRemoveIntercomConnection>(),
    Made<JsonMsgIntercomGuiAction>(),
    Made<JsonMsgIntercomGuiActions>(),
    Made<JsonMsgOffPartnerRequest>(),
    Made<JsonMsgOffPartnersRequest>(),
    // SIP.
    Made<JsonMsgSipStatusList>(),
    Made<JsonMsgSipSessionInfoList>(),
    Made<JsonMsgAbonentSipSessionInfo>(),
    Made<JsonMsgReqAbonentSipSessionInfo>(),
    Made<JsonMsgMakeSipCall>(),
    Made<JsonMsgReqMakeSipCall>(),
    Made<JsonMsgSendDTMF>(),
    Made<JsonMsgSipAbonentHangup>(),
    Made<JsonMsgReqSipAbonentHangup>(),
    Made<JsonMsgSipError>(),
    Made<JsonMsgSipAriConnectionState>(),
    Made<JsonMsgSipAssistantCall>(),
    Made<JsonMsgSipHybridOnAirState>(),
};

}  // namespace

JsonMsgFactory _globalJsonMsgFactory;

// The first match wins, so a second row with an equal name would never be reached. For example,
// "led" passes over the earlier rows until it meets that of JsonMsgLed, while "Led" equals no row
// and falls out of the loop to the null result.
Network::JsonMsg* JsonMsgFactory::CreateJsonMsg(const std::wstring& name) {
  for (const Row& row : kRows) {
    if (*row.name == name) return row.make();
  }
  return nullptr;
}

// The views point into the static NameString objects and copy no text, so they stay valid until
// those strings are destroyed at program exit.
std::vector<std::wstring_view> JsonMsgFactory::MadeNames() {
  std::vector<std::wstring_view> names;
  names.reserve(kRows.size());
  for (const Row& row : kRows) names.emplace_back(*row.name);
  return names;
}

}  // namespace Network::Velmora
