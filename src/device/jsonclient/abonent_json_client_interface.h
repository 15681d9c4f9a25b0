#pragma once
// The device's link to the redundant pair of intercom servers: up to four
// JSON connections (servers A and B, each over the first and the second
// network), opened again whenever they drop. Received application messages
// reach the brain as event 2, connections coming up and going down as
// events 3 and 4 (server_tcp_events.h); a message that one server sent over
// both of its networks reaches the brain once. Every send goes, without
// waiting, to each server connected at that moment that has had its login
// (SendLogin); a message sent while none is goes nowhere. Each send returns
// the message's id.
//
//   std::shared_ptr<VelClient::IAbonentJsonClient> client =
//       VelClient::CreateAbonentJsonClient(brain, netManager, &pipes);
//   client->SetConnectParams(list);   // before or after Start; again when the setup changes
//   client->Start();                  // connects within its first pass
//   client->SendSetup(report);
//   ...
//   client->Stop();                   // every connection closed, the thread joined
//   client->Deinit();
//
// Thread contract: any thread; Start, Stop and Deinit from one owner thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "device/jsonclient/connect_info.h"
#include "intercom/board/dect_registration_mode.h"

namespace Network {
class IJsonTcpConnect;
class INetManager;
class JsonMsgMetrics;
class PacketPipeManager;
}  // namespace Network

namespace Network::Velmora {
struct DectUnitPresenceInfo;
class JsonMsgButtonEvent;
class JsonMsgDeleteAllRegistrations;
class JsonMsgDeleteRegistrationById;
class JsonMsgIntercomGuiAction;
class JsonMsgIntercomGuiActions;
class JsonMsgLogin;
class JsonMsgOffPartnerRequest;
class JsonMsgOffPartnersRequest;
class JsonMsgReqAbonentSipSessionInfo;
class JsonMsgReqAggrPartnerInfoList;
class JsonMsgReqConversationsList;
class JsonMsgReqMakeSipCall;
class JsonMsgReqSipAbonentHangup;
class JsonMsgSetup;
class JsonMsgSipAriConnectionState;
class JsonMsgSipAssistantCall;
class JsonMsgSipError;
class JsonMsgSipSessionInfoList;
class JsonMsgSipStatusList;
class JsonMsgTurnOffSpeakingForAllPartners;
class JsonMsgUserAuthorization;
}  // namespace Network::Velmora

namespace Network::Velmora::Core {
class JsonMsgConnectState;
}

namespace Sync {
class IEventSender;
}

namespace VelClient {

class IAbonentJsonClient {
 public:
  virtual ~IAbonentJsonClient() = default;

  // The connections to keep. A list that differs from the one in use closes
  // every connection and opens the new ones in the client thread's next
  // pass; the same list again changes nothing.
  virtual void SetConnectParams(const std::vector<ConnectInfo>& params) = 0;
  // Closes every connection and opens them all again at once.
  virtual void Reconnect() = 0;
  // Starts the client thread; an error when already started or when the
  // exchange or the thread cannot be had (the client then stays stopped).
  virtual ErrInfo Start() = 0;
  // Closes every connection and joins the thread; an error when not started.
  virtual ErrInfo Stop() = 0;
  // Drops the connection list; an error while started.
  virtual ErrInfo Deinit() = 0;
  // The number of connections that are up; with a list, also the state of
  // every entry in list order.
  virtual std::uint32_t GetActiveConnectionsInfo(std::vector<ConnectStateInfo>* list) = 0;

  // Posts the login on that one connection; from then on the sends to every
  // server reach it too. Until then they pass it by, so that its server
  // hears the login first even when the connection came up before its
  // connect event was handled. An error when the post fails or the
  // connection is not one the client keeps (it has gone already).
  virtual ErrInfo SendLogin(const std::shared_ptr<Network::IJsonTcpConnect>& connection,
                            const Network::Velmora::JsonMsgLogin& login) = 0;
  // "ok" answering the message `ackMsgId`.
  virtual std::uint32_t SendOk(std::uint32_t ackMsgId) = 0;
  // "error" with code and text; `ackMsgId` 0 answers nothing. A null text
  // is sent as an empty one.
  virtual std::uint32_t SendError(std::uint32_t code, const wchar_t* text,
                                  std::uint32_t ackMsgId) = 0;
  virtual std::uint32_t SendIntercomGuiAction(
      const Network::Velmora::JsonMsgIntercomGuiAction& msg) = 0;
  virtual std::uint32_t SendIntercomGuiActions(
      const Network::Velmora::JsonMsgIntercomGuiActions& msg) = 0;
  virtual std::uint32_t SendTurnOffSpeakingForAllPartners(
      const Network::Velmora::JsonMsgTurnOffSpeakingForAllPartners& msg) = 0;
  virtual std::uint32_t SendReqConversationsList(
      const Network::Velmora::JsonMsgReqConversationsList& msg) = 0;
  virtual std::uint32_t SendReqMakeSipCall(const Network::Velmora::JsonMsgReqMakeSipCall& msg) = 0;
  virtual std::uint32_t SendSetup(const Network::Velmora::JsonMsgSetup& msg) = 0;
  virtual std::uint32_t SendConnectionsStateMessage(
      const Network::Velmora::Core::JsonMsgConnectState& msg) = 0;
  virtual std::uint32_t SendDeleteAllRegistrations(
      const Network::Velmora::JsonMsgDeleteAllRegistrations& msg) = 0;
  virtual std::uint32_t SendDeleteRegistrationById(
      const Network::Velmora::JsonMsgDeleteRegistrationById& msg) = 0;
  virtual std::uint32_t SendButtonEvent(const Network::Velmora::JsonMsgButtonEvent& msg) = 0;
  // "btn" with "btn_id", "direction_id" and "action", through the one above.
  std::uint32_t SendButtonEvent(std::int32_t buttonId, std::int32_t directionId,
                                std::int32_t action);
  virtual std::uint32_t SendReqAggrPartnerInfoList(
      const Network::Velmora::JsonMsgReqAggrPartnerInfoList& msg) = 0;
  virtual std::uint32_t SendSipAriConnectionState(
      const Network::Velmora::JsonMsgSipAriConnectionState& msg) = 0;
  virtual std::uint32_t SendSipAssistantCall(
      const Network::Velmora::JsonMsgSipAssistantCall& msg) = 0;
  virtual std::uint32_t SendSipStatusList(const Network::Velmora::JsonMsgSipStatusList& msg) = 0;
  virtual std::uint32_t SendSipSessionInfoList(
      const Network::Velmora::JsonMsgSipSessionInfoList& msg) = 0;
  virtual std::uint32_t SendAbonentSipError(const Network::Velmora::JsonMsgSipError& msg) = 0;
  virtual std::uint32_t SendReqAbonentSipSessionInfo(
      const Network::Velmora::JsonMsgReqAbonentSipSessionInfo& msg) = 0;
  virtual std::uint32_t SendReqSipAbonentHangup(
      const Network::Velmora::JsonMsgReqSipAbonentHangup& msg) = 0;
  // "dect-unit-presence" with a copy of the list.
  virtual std::uint32_t SendDectUnitPresenceState(
      const std::vector<Network::Velmora::DectUnitPresenceInfo>& presences) = 0;
  // "dect-registration-mode-change".
  virtual std::uint32_t SendDectRegistrationMode(VelmoraCommon::DectRegistrationModeType mode,
                                                 std::uint32_t dectNumber) = 0;
  // "dect-unit-call-state".
  virtual std::uint32_t SendDectUnitButtonEvent(const std::wstring& unitId,
                                                std::uint32_t buttonNumber,
                                                std::uint32_t action) = 0;
  virtual std::uint32_t SendMetrics(const Network::JsonMsgMetrics& msg) = 0;
  virtual std::uint32_t SendOffPartner(const Network::Velmora::JsonMsgOffPartnerRequest& msg) = 0;
  virtual std::uint32_t SendOffPartners(const Network::Velmora::JsonMsgOffPartnersRequest& msg) = 0;
  virtual std::uint32_t SendUserAuthorization(
      const Network::Velmora::JsonMsgUserAuthorization& msg) = 0;
};

// A new client, stopped. The event sender (the brain) and the socket
// manager outlive it; the packet-pipe manager may be null (no pipes bound).
std::shared_ptr<IAbonentJsonClient> CreateAbonentJsonClient(
    Sync::IEventSender& events, std::shared_ptr<Network::INetManager> netManager,
    Network::PacketPipeManager* pipes);

}  // namespace VelClient
