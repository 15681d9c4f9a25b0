/*
 * Stands in for the JSON client and turns what it is asked to do into data a test can inspect.
 * Sends of interest append a copy of their argument, or the part that matters, to a public vector
 * or bump a public counter, then return 0 or a default ErrInfo. Two members work the other way:
 * the test fills `connections` for GetActiveConnectionsInfo to report, and SendLogin posts on the
 * connection it is given. No lock guards the records, so a test that reads them while another
 * thread sends must order the two itself.
 */
#pragma once
// A JSON client for the server-message controller that sends nothing and
// keeps what it was asked to send: for the controller's own tests and the
// panel's pages that reach the servers through it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/jsonclient/abonent_json_client_interface.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/settings/device_messages.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_tcp_interfaces.h"

namespace test_support {

class RecordingJsonClient : public VelClient::IAbonentJsonClient {
 public:
  void SetConnectParams(std::vector<VelClient::ConnectInfo> const& params) override {
    // One element per call, even for an empty list, so lists.size() is the number of calls and
    // lists.back() the latest setting.
    lists.push_back(params);
  }
  void Reconnect() override { ++reconnects; }
  ErrInfo Start() override {
    // Start and Stop only count and keep no running state: a second Start without a Stop simply
    // gives starts == 2.
    ++starts;
    return ErrInfo();
  }
  ErrInfo Stop() override {
    ++stops;
    return ErrInfo();
  }
  ErrInfo Deinit() override { return ErrInfo(); }
  std::uint32_t GetActiveConnectionsInfo(std::vector<VelClient::ConnectStateInfo>* list) override {
    std::uint32_t up = 0;
    // Only entries in state 2 count: states 2, 1, 2 give 2.
    for (VelClient::ConnectStateInfo const& entry : connections) up += entry.state == 2 ? 1 : 0;
    // The caller gets the whole table, entries not counted above included; with a null list it
    // gets the count alone.
    if (list) *list = connections;
    return up;
  }
  // Posts it on the connection, as the client does.
  ErrInfo SendLogin(std::shared_ptr<Network::IJsonTcpConnect> const& connection,
                    Network::Velmora::JsonMsgLogin const& login) override {
    // The login is not recorded here; a test sees it on the connection, which must not be null,
    // and the result of Post goes back to the caller.
    return connection->Post(login);
  }
  std::uint32_t SendOk(std::uint32_t) override { return 0; }
  std::uint32_t SendError(std::uint32_t code, wchar_t const* text, std::uint32_t) override {
    // The text is copied into a wstring, so it must not be null but need not outlive the call.
    errors.emplace_back(code, text);
    return 0;
  }
  std::uint32_t SendSetup(Network::Velmora::JsonMsgSetup const& msg) override {
    setups.push_back(msg);
    return 0;
  }
  std::uint32_t SendConnectionsStateMessage(
      Network::Velmora::Core::JsonMsgConnectState const& msg) override {
    states.push_back(msg);
    return 0;
  }
  std::uint32_t SendDeleteAllRegistrations(
      Network::Velmora::JsonMsgDeleteAllRegistrations const&) override {
    // The marker shares the vector with the ids to keep the order of both kinds: deleting unit 7
    // and then all gives "7", "*".
    deleted.push_back(L"*");
    return 0;
  }
  std::uint32_t SendDeleteRegistrationById(
      Network::Velmora::JsonMsgDeleteRegistrationById const& msg) override {
    deleted.push_back(msg.abonentId);
    return 0;
  }
  std::uint32_t SendDectUnitPresenceState(
      std::vector<Network::Velmora::DectUnitPresenceInfo> const& list) override {
    // Counter and list grow together, so they agree unless a test resets one of them.
    ++presences;
    presenceLists.push_back(list);
    return 0;
  }
  std::uint32_t SendDectRegistrationMode(VelmoraCommon::DectRegistrationModeType,
                                         std::uint32_t) override {
    return 0;
  }
  std::uint32_t SendDectUnitButtonEvent(std::wstring const& unitId, std::uint32_t button,
                                        std::uint32_t action) override {
    buttons.push_back({unitId, button, action});
    return 0;
  }
  std::uint32_t SendMetrics(Network::JsonMsgMetrics const& msg) override {
    // Of a metrics message only its client time is kept.
    metrics.push_back(msg.clientTime);
    return 0;
  }
  std::uint32_t SendUserAuthorization(Network::Velmora::JsonMsgUserAuthorization const&) override {
    return 0;
  }

  // Sends the controller never makes.
  std::uint32_t SendIntercomGuiAction(Network::Velmora::JsonMsgIntercomGuiAction const&) override {
    // Calls in this group leave no trace, so the records cannot show that one was made.
    return 0;
  }
  std::uint32_t SendIntercomGuiActions(
      Network::Velmora::JsonMsgIntercomGuiActions const&) override {
    return 0;
  }
  std::uint32_t SendTurnOffSpeakingForAllPartners(
      Network::Velmora::JsonMsgTurnOffSpeakingForAllPartners const&) override {
    return 0;
  }
  std::uint32_t SendReqConversationsList(
      Network::Velmora::JsonMsgReqConversationsList const&) override {
    return 0;
  }
  std::uint32_t SendReqMakeSipCall(Network::Velmora::JsonMsgReqMakeSipCall const&) override {
    return 0;
  }
  std::uint32_t SendButtonEvent(Network::Velmora::JsonMsgButtonEvent const&) override { return 0; }
  std::uint32_t SendReqAggrPartnerInfoList(
      Network::Velmora::JsonMsgReqAggrPartnerInfoList const&) override {
    return 0;
  }
  std::uint32_t SendSipAriConnectionState(
      Network::Velmora::JsonMsgSipAriConnectionState const&) override {
    return 0;
  }
  std::uint32_t SendSipAssistantCall(Network::Velmora::JsonMsgSipAssistantCall const&) override {
    return 0;
  }
  std::uint32_t SendSipStatusList(Network::Velmora::JsonMsgSipStatusList const&) override {
    return 0;
  }
  std::uint32_t SendSipSessionInfoList(
      Network::Velmora::JsonMsgSipSessionInfoList const&) override {
    return 0;
  }
  std::uint32_t SendAbonentSipError(Network::Velmora::JsonMsgSipError const&) override { return 0; }
  std::uint32_t SendReqAbonentSipSessionInfo(
      Network::Velmora::JsonMsgReqAbonentSipSessionInfo const&) override {
    return 0;
  }
  std::uint32_t SendReqSipAbonentHangup(
      Network::Velmora::JsonMsgReqSipAbonentHangup const&) override {
    return 0;
  }
  std::uint32_t SendOffPartner(Network::Velmora::JsonMsgOffPartnerRequest const&) override {
    return 0;
  }
  std::uint32_t SendOffPartners(Network::Velmora::JsonMsgOffPartnersRequest const&) override {
    return 0;
  }

  // "*" for a deletion of every registration, else the unit's id.
  std::vector<std::wstring> deleted;
  std::vector<std::vector<VelClient::ConnectInfo>> lists;
  // Input set by the test, not a record; while empty, the active count is 0.
  std::vector<VelClient::ConnectStateInfo> connections;
  int starts = 0;
  int stops = 0;
  int reconnects = 0;
  int presences = 0;
  std::vector<std::vector<Network::Velmora::DectUnitPresenceInfo>> presenceLists;
  struct Button {
    std::wstring unitId;
    std::uint32_t button;
    std::uint32_t action;
    // Lets a test compare the whole `buttons` vector with an expected one.
    bool operator==(Button const&) const = default;
  };
  std::vector<Button> buttons;
  std::vector<Network::Velmora::JsonMsgSetup> setups;
  std::vector<Network::Velmora::Core::JsonMsgConnectState> states;
  std::vector<std::pair<std::uint32_t, std::wstring>> errors;
  std::vector<std::int64_t> metrics;
};

}  // namespace test_support
