#pragma once
// Every class of the catalogue by wire name: the factory's, and those the
// factory does not make (a received copy of them is discarded, but a tool
// of the intercom network writes and reads them all the same).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messages/connection/icom_connection_msgs.h"
#include "messages/factory/json_msg_factory.h"
#include "messages/matrix/matrix_msgs.h"
#include "messages/partner/partner_msgs.h"
#include "messages/service/link_service_msgs.h"

namespace messages_test {

using NotMadeRow = std::pair<std::wstring_view, std::function<Network::JsonMsg*()>>;

template <class Msg>
NotMadeRow NotMade() {
  return {Msg::NameString, [] { return new Msg; }};
}

inline const std::vector<NotMadeRow>& NotMadeClasses() {
  using namespace Network::Velmora;
  static const std::vector<NotMadeRow> rows = {
      NotMade<JsonMsgAdminControlState>(),       NotMade<JsonMsgMatrixState>(),
      NotMade<JsonMsgMatrixStateUpdate>(),       NotMade<JsonMsgPartnerSignalPresenceState>(),
      NotMade<JsonMsgSelfSignalPresenceState>(), NotMade<JsonMsgTurnOffSpeakingForAllPartners>(),
  };
  return rows;
}

// A new message of any catalogue name; null for a name outside it.
inline std::unique_ptr<Network::JsonMsg> MakeCatalogueMessage(std::wstring_view name) {
  for (const NotMadeRow& row : NotMadeClasses())
    if (row.first == name) return std::unique_ptr<Network::JsonMsg>(row.second());
  return std::unique_ptr<Network::JsonMsg>(
      Network::Velmora::_globalJsonMsgFactory.CreateJsonMsg(std::wstring(name)));
}

// Every wire name of the catalogue: the factory's, then the others.
inline std::vector<std::wstring_view> CatalogueNames() {
  std::vector<std::wstring_view> names = Network::Velmora::JsonMsgFactory::MadeNames();
  for (const NotMadeRow& row : NotMadeClasses()) names.push_back(row.first);
  return names;
}

}  // namespace messages_test
