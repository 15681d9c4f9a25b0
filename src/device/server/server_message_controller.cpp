// The controller's set-up, its handlers, the dispatch of server messages by
// wire name, and the metrics and error reports.

#include "device/server/server_message_controller.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "core/storage/i_key_storage.h"
#include "device/brain/audio_events.h"
#include "device/dect/dect_board_events.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/jsonclient/server_tcp_events.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/settings/device_messages.h"
#include "net/json/json_base_msgs.h"

namespace VelClient {

// Construction only wires things up: it takes the log, keeps the client and registers the event
// handlers, while storage reads and the client's start wait for the started event. log_ is
// declared before logEnabled_ in the class, and that order must stay, because the flag's
// initializer reads log_.
ServerMessageController::ServerMessageController(IDeviceBrain& brain,
                                                 Velmora::Core::DeviceType deviceType,
                                                 std::shared_ptr<IAbonentJsonClient> client,
                                                 DectUnitManagerSetup dectSetup)
    : Core::BaseController(static_cast<unsigned int>(ControllerId::ServerMessages)),
      brain_(brain),
      deviceType_(deviceType),
      log_(ProcessDebugLog()),
      logEnabled_(log_ && log_->IsLogEnabled(kLogStream)),
      client_(std::move(client)),
      dectUnits_(brain.GetCore(), deviceType, std::move(dectSetup)) {
  RegisterHandlers();
  Log(L"Created", 1);
}

// The event handlers capture this and are not withdrawn in this body, so the event queue must have
// stopped before the controller goes.
ServerMessageController::~ServerMessageController() {
  // The store outlives the controller; its callbacks must not.
  for (unsigned int id : subscriptions_) Store().UnsubscribeValueChanged(id);
  // The client may be shared with other holders, so letting go of the pointer would not be enough
  // to end its connections; it is stopped explicitly and the result is dropped on purpose.
  if (client_) static_cast<void>(client_->Stop());
}

// The stream switch is sampled once, at construction: turning the stream on or off later does not
// change what this object writes.
void ServerMessageController::Log(std::wstring const& text, int level) const {
  if (logEnabled_ && log_) log_->LogRecord(kLogPrefix + text, level);
}

void ServerMessageController::LogDect(std::wstring const& text, int level) const {
  if (log_) log_->LogRecord(kLogPrefix + text, level);
}

void ServerMessageController::LogDect(std::wstring const& text) const {
  if (log_) log_->LogRecord(kLogPrefix + text);
}

// Precondition: the core already has its direct storage, since the pointer is dereferenced
// unchecked. The destructor relies on this too when subscriptions exist.
Storage::IKeyStorage& ServerMessageController::Store() const {
  return *brain_.GetCore().GetDirectStorage();
}

// Runs from the constructor, so the handlers are in place before the started event can arrive.
void ServerMessageController::RegisterHandlers() {
  Core::BaseBrain& core = brain_.GetCore();
  core.AddEventHandler(Sync::kCoreStartedEventId, [this](Sync::Event const&) { _Init(); });
  // Raised and cleared errors share one handler that ignores the event itself: the report is built
  // afresh from the device's state, not from what the event carries.
  core.AddEventHandler(Sync::kErrorDetectedEventId,
                       [this](Sync::Event const&) { _OnDeviceError(); });
  core.AddEventHandler(Sync::kErrorFixedEventId, [this](Sync::Event const&) { _OnDeviceError(); });
  core.AddEventHandler(Sync::kErrorNotifyEventId,
                       [this](Sync::Event const& event) { _OnDeviceErrorNotify(event); });
  core.AddEventHandler(ServerTcpConnectEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleConnect(event); });
  core.AddEventHandler(ServerTcpDisconnectEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleDisconnect(event); });
  core.AddEventHandler(ServerTcpMessageEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleMessage(event); });
  core.AddEventHandler(FrontPanelDectClientEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleDectStateChanged(event); });
  core.AddEventHandler(FrontPanelDect26MClientEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleDect26MStateChanged(event); });
  core.AddEventHandler(FrontPanelDectVersionEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleDectFirmwareVersion(event); });
  core.AddEventHandler(Sync::AudioPresenceStateEvent::kEventId,
                       [this](Sync::Event const& event) { _HandleAudioPresenceState(event); });
}

// The order matters: the stored data is loaded first, the subscriptions follow, and the client
// starts last, so that connections come up with the fields filled and changes already watched.
// Each subscription id is kept for the destructor to cancel.
void ServerMessageController::_Init() {
  Log(L"Init message controller", 1);
  _InitDataFromStorage();
  Storage::IKeyStorage& store = Store();
  subscriptions_.push_back(
      store.SubscribeValueChangedByKey(IDeviceBrain::GetDeviceInfoStorageKey(),
                                       [this](std::vector<Storage::NotifyStruct> const& changes) {
                                         _NotificationDeviceInfoChanged(changes);
                                       }));
  // The controller's own writes of this record trigger this notification too; WriteOwnChange holds
  // setupWriteInProgress_ true during them, so that a server's settings are not reported straight
  // back.
  subscriptions_.push_back(
      store.SubscribeValueChangedByKey(IDeviceBrain::GetDeviceStateStorageKey(),
                                       [this](std::vector<Storage::NotifyStruct> const& changes) {
                                         _NotificationDeviceStateChanged(changes);
                                       }));
  subscriptions_.push_back(
      store.SubscribeValueChangedByKey(IDeviceBrain::GetConnectionInfoStorageKey(),
                                       [this](std::vector<Storage::NotifyStruct> const& changes) {
                                         _NotificationConnectionInfoChanged(changes);
                                       }));
  _InitJsonClientConnections();
  _StartJsonClientConnections();
}

// The null argument asks for the number alone, without details of each connection. A missing
// client counts as zero connections.
unsigned ServerMessageController::GetActiveConnectionsCount() {
  return client_ ? client_->GetActiveConnectionsInfo(nullptr) : 0;
}

namespace {

// Calls `handle` with the message as M when its wire name is M's.
template <class M, class Handle>
bool DispatchAs(Network::JsonMsg const& msg, Handle&& handle) {
  // The result says whether the name matched, not whether the handler ran. A message with M's name
  // but another C++ type returns true unhandled, which ends the caller's chain without trying
  // further types.
  if (msg.name != M::NameString) return false;
  if (auto const* typed = dynamic_cast<M const*>(&msg)) handle(*typed);
  return true;
}

}  // namespace

// The dispatch is a chain of || whose operands return true on a name match, so at most one handler
// runs and the rest are skipped. A name that matches none falls off the end and is ignored without
// a log line. A new message type needs its own link here.
void ServerMessageController::_HandleMessage(Sync::Event const& event) {
  auto const& received = static_cast<ServerTcpMessageEvent const&>(event);
  std::shared_ptr<Network::JsonMsg const> const& msg = received.GetMessage();
  if (!msg) return;
  // The level is tested before the text is built, so the string is not put together for each
  // message at ordinary log levels.
  if (logEnabled_ && log_ && log_->GetLogLevel() > 3)
    log_->LogRecord(kLogPrefix + (L"Server has said: " + msg->name));
  using Network::JsonMsgError;
  using Network::JsonMsgGetMetrics;
  using Network::JsonMsgOk;
  using Network::Velmora::JsonMsgConnect;
  using Network::Velmora::JsonMsgDectAbonentOwnName;
  using Network::Velmora::JsonMsgDectAbonentRoamingParam;
  using Network::Velmora::JsonMsgDectPartnerInfoList;
  using Network::Velmora::JsonMsgDectUnregistration;
  using Network::Velmora::JsonMsgSetup;
  using Network::Velmora::Core::JsonMsgServerMode;
  // "ok" answers nothing here.
  DispatchAs<JsonMsgError>(*msg, [this](auto const& m) { _HandleServerMsgError(m); }) ||
      DispatchAs<JsonMsgOk>(*msg, [](auto const&) {}) ||
      DispatchAs<JsonMsgGetMetrics>(*msg,
                                    [this](auto const& m) { _HandleServerMsgGetMetrics(m); }) ||
      DispatchAs<JsonMsgConnect>(*msg, [this](auto const& m) { _HandleServerMsgConnect(m); }) ||
      DispatchAs<JsonMsgSetup>(*msg, [this](auto const& m) { _HandleServerMsgSetup(m); }) ||
      DispatchAs<JsonMsgServerMode>(*msg,
                                    [this](auto const& m) { _HandleServerMsgServerMode(m); }) ||
      DispatchAs<JsonMsgDectPartnerInfoList>(
          *msg, [this](auto const& m) { _HandleServerMsgDectPartnerInfoList(m); }) ||
      DispatchAs<JsonMsgDectAbonentOwnName>(
          *msg, [this](auto const& m) { _HandleServerMsgDectAbonentOwnName(m); }) ||
      DispatchAs<JsonMsgDectAbonentRoamingParam>(
          *msg, [this](auto const& m) { _HandleServerMsgDectAbonentRoamingParam(m); }) ||
      DispatchAs<JsonMsgDectUnregistration>(
          *msg, [this](auto const& m) { _HandleServerMsgDectUnregistration(m); });
}

// An error changes the connection state only when no connection is left. With two servers up and
// one lost, active is 1 and the stored state stays; at 0 the port is reset.
void ServerMessageController::_HandleServerMsgError(Network::JsonMsgError const& msg) {
  std::uint32_t const active = GetActiveConnectionsCount();
  Log(L"TCP notification: JSON server error. err=" + msg.txt +
          wstring_format(L" active_connections=%u", active),
      0);
  // Port 0 is the value IsConnected reads as not admitted. The role is passed on unchanged, so
  // losing the servers does not alter which one counts as active.
  if (active == 0) _SetConnectionState(0, activeRole_);
}

// The clock is read here, at sending, so clientTime marks when the message was made and not when
// the families were collected.
void ServerMessageController::SendMetrics(std::vector<metrics::MetricFamily> const& families) {
  if (!client_) return;
  Network::JsonMsgMetrics msg;
  msg.clientTime = Network::JsonMsgMetrics::GetMksSinceTheEpoche();
  msg.families = families;
  client_->SendMetrics(msg);
}

// The registry is collected at the moment of the request, and the answer takes the same path as
// unsolicited metrics, so it is not limited to the server that asked.
void ServerMessageController::_HandleServerMsgGetMetrics(Network::JsonMsgGetMetrics const&) {
  SendMetrics(brain_.GetMetricsRegistry().Collect());
}

// An error raised before admission needs no queue here: _HandleServerMsgConnect ends by sending
// the error report, once the connection state is set.
void ServerMessageController::_OnDeviceError() {
  if (IsConnected()) _SendDeviceErrorsToServer();
}

// Unlike the error list, a notice is passed on once: one that arrives before admission is dropped
// and not kept for later.
void ServerMessageController::_OnDeviceErrorNotify(Sync::Event const& event) {
  if (!IsConnected() || !client_) return;
  auto const& notice = static_cast<Sync::ErrorNotifyEvent const&>(event);
  client_->SendError(notice.GetCode(), notice.GetText().c_str(), 0);
}

// This "setup" has just its errors filled in by the controller; the other fields keep the
// message's defaults. Admission is not checked here, so that is left to the callers.
void ServerMessageController::_SendDeviceErrorsToServer() {
  if (!client_) return;
  Network::Velmora::JsonMsgSetup msg;
  _PutErrorsToSetupMessage(msg);
  client_->SendSetup(msg);
}

void ServerMessageController::SendDeleteAllRegistrationsToServer() {
  if (client_)
    client_->SendDeleteAllRegistrations(Network::Velmora::JsonMsgDeleteAllRegistrations());
}

// The id goes out as given; an empty one is not filtered, so callers must pass a real id.
void ServerMessageController::SendDeleteRegistrationByIdToServer(std::wstring const& id) {
  if (!client_) return;
  Network::Velmora::JsonMsgDeleteRegistrationById msg;
  msg.abonentId = id;
  client_->SendDeleteRegistrationById(msg);
}

// Also called by _UpdateDeviceState when a server's message sets enabled to true, even if the
// stored flag was true already, and before the changed record is written.
void ServerMessageController::SendDectPresences() {
  if (client_) client_->SendDectUnitPresenceState(dectUnits_.GetDectUnitPrecenses());
}

}  // namespace VelClient
