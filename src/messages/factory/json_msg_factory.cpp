#include "messages/factory/json_msg_factory.h"

#include <array>

#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "messages/service/intercom_device_settings.h"
#include "messages/service/link_service_msgs.h"
#include "messages/service/user_authorization.h"
#include "messages/settings/device_messages.h"

namespace Network::Velmora {

namespace {

struct Row {
  const std::wstring* name;  // the class's NameString
  Network::JsonMsg* (*make)();
};

template <class Msg>
constexpr Row Made() {
  return Row{&Msg::NameString, []() -> Network::JsonMsg* { return new Msg; }};
}

// One row per wire name the device makes from received text. Names the
// catalogue knows but does not make ("admin-control-state", ...) have no
// row: a received copy is discarded.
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
};

}  // namespace

JsonMsgFactory _globalJsonMsgFactory;

Network::JsonMsg* JsonMsgFactory::CreateJsonMsg(const std::wstring& name) {
  for (const Row& row : kRows) {
    if (*row.name == name) return row.make();
  }
  return nullptr;
}

std::vector<std::wstring_view> JsonMsgFactory::MadeNames() {
  std::vector<std::wstring_view> names;
  names.reserve(kRows.size());
  for (const Row& row : kRows) names.emplace_back(*row.name);
  return names;
}

}  // namespace Network::Velmora
