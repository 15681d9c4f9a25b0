#pragma once
// The JSON client behind IAbonentJsonClient (see there for its use). Its
// thread wakes at least once a second, and at once on a new list, a
// reconnect request or a lost connection; each pass applies what changed
// and tries every entry that is down and was last tried at least 5000 ms
// ago, so a server that refuses is tried every 5 to 6 seconds per entry and
// the servers and the log are never flooded. Sockets, TLS, framing and
// keep-alive ("idle" after 1 s without a send, never before the
// connection's "login", a drop after 10 s without a receive) belong to the
// JSON exchange on the given socket manager, whose thread runs the
// receive, connect and disconnect handlers.
//
// Thread contract: any thread; Start, Stop, Deinit and destruction from one
// owner thread. Locks: the client-list lock (the list of entries, held
// while a connection is made and stored or a message posted) and the
// parameters lock (pending list and reconnect flag) are never held
// together, and the handlers on the socket thread take neither, so a
// connection that reports its end on the calling thread can be told to
// Disconnect under either; the duplicate filter has its own lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/my_thread.h"
#include "core/events/event_waiter.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/jsonclient/json_client.h"
#include "device/jsonclient/json_msg_filter.h"
#include "net/json/json_message_xchange.h"

class IDebugLog;

namespace Network {
class JsonMsg;
}

namespace VelClient {

class AbonentJsonClient : public IAbonentJsonClient, public os::MyThread {
 public:
  static constexpr wchar_t kExchangeName[] = L"Abonent-JSON-client";
  static constexpr std::uint64_t kReconnectPeriodMs = 5000;
  static constexpr std::uint64_t kReceiveTimeoutMs = 10000;
  static constexpr std::uint64_t kKeepAlivePeriodMs = 1000;

  AbonentJsonClient(Sync::IEventSender& events, std::shared_ptr<Network::INetManager> netManager,
                    Network::PacketPipeManager* pipes);
  ~AbonentJsonClient() override;

  void SetConnectParams(const std::vector<ConnectInfo>& params) override EXCLUDES(paramsMutex_);
  void Reconnect() override EXCLUDES(paramsMutex_);
  ErrInfo Start() override;
  ErrInfo Stop() override;
  ErrInfo Deinit() override EXCLUDES(clientsMutex_);
  std::uint32_t GetActiveConnectionsInfo(std::vector<ConnectStateInfo>* list) override
      EXCLUDES(clientsMutex_);

  ErrInfo SendLogin(const std::shared_ptr<Network::IJsonTcpConnect>& connection,
                    const Network::Velmora::JsonMsgLogin& login) override EXCLUDES(clientsMutex_);
  std::uint32_t SendOk(std::uint32_t ackMsgId) override;
  std::uint32_t SendError(std::uint32_t code, const wchar_t* text, std::uint32_t ackMsgId) override;
  std::uint32_t SendIntercomGuiAction(
      const Network::Velmora::JsonMsgIntercomGuiAction& msg) override;
  std::uint32_t SendIntercomGuiActions(
      const Network::Velmora::JsonMsgIntercomGuiActions& msg) override;
  std::uint32_t SendTurnOffSpeakingForAllPartners(
      const Network::Velmora::JsonMsgTurnOffSpeakingForAllPartners& msg) override;
  std::uint32_t SendReqConversationsList(
      const Network::Velmora::JsonMsgReqConversationsList& msg) override;
  std::uint32_t SendReqMakeSipCall(const Network::Velmora::JsonMsgReqMakeSipCall& msg) override;
  std::uint32_t SendSetup(const Network::Velmora::JsonMsgSetup& msg) override;
  std::uint32_t SendConnectionsStateMessage(
      const Network::Velmora::Core::JsonMsgConnectState& msg) override;
  std::uint32_t SendDeleteAllRegistrations(
      const Network::Velmora::JsonMsgDeleteAllRegistrations& msg) override;
  std::uint32_t SendDeleteRegistrationById(
      const Network::Velmora::JsonMsgDeleteRegistrationById& msg) override;
  using IAbonentJsonClient::SendButtonEvent;
  std::uint32_t SendButtonEvent(const Network::Velmora::JsonMsgButtonEvent& msg) override;
  std::uint32_t SendReqAggrPartnerInfoList(
      const Network::Velmora::JsonMsgReqAggrPartnerInfoList& msg) override;
  std::uint32_t SendSipAriConnectionState(
      const Network::Velmora::JsonMsgSipAriConnectionState& msg) override;
  std::uint32_t SendSipAssistantCall(const Network::Velmora::JsonMsgSipAssistantCall& msg) override;
  std::uint32_t SendSipStatusList(const Network::Velmora::JsonMsgSipStatusList& msg) override;
  std::uint32_t SendSipSessionInfoList(
      const Network::Velmora::JsonMsgSipSessionInfoList& msg) override;
  std::uint32_t SendAbonentSipError(const Network::Velmora::JsonMsgSipError& msg) override;
  std::uint32_t SendReqAbonentSipSessionInfo(
      const Network::Velmora::JsonMsgReqAbonentSipSessionInfo& msg) override;
  std::uint32_t SendReqSipAbonentHangup(
      const Network::Velmora::JsonMsgReqSipAbonentHangup& msg) override;
  std::uint32_t SendDectUnitPresenceState(
      const std::vector<Network::Velmora::DectUnitPresenceInfo>& presences) override;
  std::uint32_t SendDectRegistrationMode(VelmoraCommon::DectRegistrationModeType mode,
                                         std::uint32_t dectNumber) override;
  std::uint32_t SendDectUnitButtonEvent(const std::wstring& unitId, std::uint32_t buttonNumber,
                                        std::uint32_t action) override;
  std::uint32_t SendMetrics(const Network::JsonMsgMetrics& msg) override;
  std::uint32_t SendOffPartner(const Network::Velmora::JsonMsgOffPartnerRequest& msg) override;
  std::uint32_t SendOffPartners(const Network::Velmora::JsonMsgOffPartnersRequest& msg) override;
  std::uint32_t SendUserAuthorization(
      const Network::Velmora::JsonMsgUserAuthorization& msg) override;

  // The duplicate tag of a message received on a connection of that id:
  // the server name (the id up to its first "#"), "-" and the message id;
  // the message id alone for an id without "#".
  static std::wstring DuplicateTag(std::wstring connectionId, std::uint32_t msgId);

 protected:
  int ThreadBody() override;

 private:
  // Posts the message on every connected entry that has had its login; its
  // id.
  std::uint32_t SendJsonMessage(const Network::JsonMsg& msg) EXCLUDES(clientsMutex_);
  // The entries as they are now, for the client thread's work outside the
  // list lock (only the client thread and a stopped client's Deinit change
  // the list).
  std::vector<std::shared_ptr<JsonClient>> Clients() const EXCLUDES(clientsMutex_);
  void InitClients(const std::vector<ConnectInfo>& params) EXCLUDES(clientsMutex_);
  void ConnectClients();
  void DisconnectClients();
  void ConnectClient(JsonClient& client, std::uint64_t now) EXCLUDES(clientsMutex_);

  void HandleConnect(std::shared_ptr<Network::IJsonTcpConnect>& connect);
  void HandleMessage(std::shared_ptr<Network::IJsonTcpConnect>& connect,
                     const std::shared_ptr<Network::JsonMsg>& msg);
  void HandleDisconnect(std::shared_ptr<Network::IJsonTcpConnect>& connect,
                        const std::wstring* reason);

  bool Verbose() const { return verbose_; }
  // "AbonentJsonClient: " and the text, with the verbose switch on.
  void Log(const std::wstring& text, int level) const;

  Sync::IEventSender& events_;
  const std::shared_ptr<Network::INetManager> netManager_;
  const std::shared_ptr<IDebugLog> log_;
  const bool verbose_;
  std::atomic<bool> running_{false};
  // The exchange is initialised by the first Start that gets it going and
  // kept: initialising it again would swap its connection manager under
  // callbacks of the old one.
  bool exchangeReady_ = false;
  EventWaiter wakeUp_;
  Network::JsonMessageXchangeInfo exchangeInfo_;
  mutable os::Mutex clientsMutex_;
  std::vector<std::shared_ptr<JsonClient>> clients_ GUARDED_BY(clientsMutex_);
  os::Mutex paramsMutex_;
  std::vector<ConnectInfo> pendingParams_ GUARDED_BY(paramsMutex_);
  bool reconnect_ GUARDED_BY(paramsMutex_) = false;
  VelmoraCommon::JsonMsgFilter filter_;
  Network::PacketPipeManager* const pipes_;
  // Last, so that it goes first: its connections report to the members
  // above until it has stopped.
  const std::shared_ptr<Network::IJsonMessageXchange> exchange_;
};

}  // namespace VelClient
