#pragma once
// The device's voice towards the intercom servers (controller 3). It owns
// nothing of the transport: the JSON client keeps the connections and posts
// what happens on them as events 2, 3 and 4. On the event queue the
// controller logs in on each connection that comes up, applies "connect",
// "setup" and "server_mode" to the stored device records, keeps the stored
// connection state, and reports the device's setup, connection states,
// errors and metrics back to every connected server. It also keeps the
// registry of DECT bases and units from the base boards' reports, tells the
// servers about unit presence and key presses, and turns the servers' DECT
// messages into frames for the boards (events fired synchronously, which
// the panel side sends over its serial line).
//
//   auto* smc = brain.AddController<VelClient::ServerMessageController>(
//       VelClient::ControllerId::ServerMessages, brain, brain.GetGatewayDevType(), client);
//   ... brain.Start();   // on the started event it subscribes and starts the client
//   smc->SendMetrics(families);
//
// A record that is missing when a message or notification needs it is
// never dereferenced: the step is skipped and, with the log stream on,
// logged.
//
// Thread contract: constructed and destroyed on the thread that owns the
// brain's lifecycle (before the queue runs, after it has stopped); every
// other operation on the brain's event-queue thread. The members need no
// lock: only handlers and the storage notifications they cause touch them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/brain/controller.h"
#include "core/storage/redundancy_enums.h"
#include "device/brain/device_brain.h"
#include "device/dect/dect_unit_manager.h"
#include "device/jsonclient/connect_info.h"
#include "intercom/device/device_type.h"
#include "intercom/rtp/rtp_queue_data.h"
#include "metrics/metric_family.h"

class IDebugLog;

namespace Network {
class IJsonTcpConnect;
class JsonMsgError;
class JsonMsgGetMetrics;
}  // namespace Network
namespace Network::Velmora {
class DeviceSpecificSetupData;
class JsonMsgConnect;
class JsonMsgDectAbonentOwnName;
class JsonMsgDectAbonentRoamingParam;
class JsonMsgDectPartnerInfoList;
class JsonMsgDectUnregistration;
class JsonMsgSetup;
}  // namespace Network::Velmora
namespace Network::Velmora::Core {
class JsonMsgBasicSetup;
class JsonMsgServerMode;
}  // namespace Network::Velmora::Core
namespace Storage {
class IKeyStorage;
class ValueBase;
struct NotifyStruct;
}  // namespace Storage
namespace Sync {
class Event;
}

namespace VelClient {

class IAbonentJsonClient;

class ServerMessageController final : public Core::BaseController {
 public:
  static constexpr wchar_t kLogPrefix[] = L"ServerMessageController: ";
  static constexpr wchar_t kLogStream[] = L"ServerMessageController";
  // What the device's login announces of itself.
  static constexpr std::uint32_t kProtocolVersion = 5;
  static constexpr std::uint32_t kGpoAmount = 4;
  // The error raised in the brain's error list while the server's receive
  // delays are refused (the device type's queue cannot take them); it
  // travels in the "errors" of the next "setup" report.
  static constexpr unsigned int kRtpQueueErrorId = 6;

  // `dectSetup` reaches the DECT unit registry (the program hands it the
  // board layer's LED switch).
  ServerMessageController(IDeviceBrain& brain, Velmora::Core::DeviceType deviceType,
                          std::shared_ptr<IAbonentJsonClient> client,
                          DectUnitManagerSetup dectSetup = {});
  // Ends its storage subscriptions and stops the JSON client (a failure
  // to stop logs itself).
  ~ServerMessageController() override;

  // A server has admitted the device (its RTP port is known).
  bool IsConnected() const { return serverRtpPort_ != 0; }
  // The server connections up at this moment.
  unsigned GetActiveConnectionsCount();

  // "metrics" with the device's clock to every connected server.
  void SendMetrics(std::vector<metrics::MetricFamily> const& families);
  void SendDeleteAllRegistrationsToServer();
  void SendDeleteRegistrationByIdToServer(std::wstring const& id);
  // The DECT bases and units as the registry holds them (the panel lists them).
  DectUnitManager const& GetDectUnits() const { return dectUnits_; }
  DectUnitManager& GetDectUnits() { return dectUnits_; }

 private:
  // Set-up and dispatch (server_message_controller.cpp).
  void RegisterHandlers();
  void _Init();
  void _HandleMessage(Sync::Event const& event);
  void _HandleServerMsgError(Network::JsonMsgError const& msg);

  // Connections, login and connection state (server_connections.cpp).
  void _InitJsonClientConnections();
  void _StartJsonClientConnections();
  void _HandleConnect(Sync::Event const& event);
  void _HandleDisconnect(Sync::Event const& event);
  void _SendLoginMessageToServer(std::shared_ptr<Network::IJsonTcpConnect> const& connection);
  void _SetConnectionState(std::uint32_t serverRtpPort, Redundancy::RedundancyRole role);
  void _SendConnectionsStateMessageToServer(std::vector<ConnectStateInfo> const& list);
  bool _EveryConnectedServerHasItsLogin(std::uint32_t active);
  void _NotificationConnectionInfoChanged(std::vector<Storage::NotifyStruct> const& changes);
  std::vector<ConnectInfo> ConnectionSlots() const;

  // Applying the server's messages (server_setup_apply.cpp).
  void _HandleServerMsgConnect(Network::Velmora::JsonMsgConnect const& msg);
  void _HandleServerMsgSetup(Network::Velmora::JsonMsgSetup const& msg);
  void _UpdateDeviceState(Network::Velmora::Core::JsonMsgBasicSetup const& body,
                          Network::Velmora::DeviceSpecificSetupData const& block,
                          std::uint32_t samplingRate);
  void _UpdateDeviceData(Network::Velmora::DeviceSpecificSetupData const& block);
  void _HandleServerMsgServerMode(Network::Velmora::Core::JsonMsgServerMode const& msg);
  // Applies the message's receive delays to `queue` when the pair they make
  // with the stored ones suits the device type; otherwise keeps `queue`,
  // logs the refusal and raises kRtpQueueErrorId. True when it changed.
  bool ApplyRtpDelays(Network::Velmora::Core::JsonMsgBasicSetup const& body,
                      Velmora::Core::RtpQueueData& queue);
  // Writes a record the controller changed in answer to a server message,
  // its own "setup" report held back while the store notifies.
  void WriteOwnChange(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value,
                      wchar_t const* tag);
  // Writes a record under a system operation tag. A subscriber that fails
  // while the store notifies is logged and goes no further: the records a
  // message writes after this one are written all the same.
  void StoreRecord(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value,
                   wchar_t const* tag);

  // Setup reports (setup_report.cpp).
  void _InitDataFromStorage();
  void _NotificationDeviceInfoChanged(std::vector<Storage::NotifyStruct> const& changes);
  void _NotificationDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes);
  void _SendSetupMessageToServer();
  void _PutDataToSetupMessage(Network::Velmora::JsonMsgSetup& msg);
  void _PutErrorsToSetupMessage(Network::Velmora::JsonMsgSetup& msg);
  std::wstring _MakeBoardInfo() const;

  // Metrics and error reports (server_message_controller.cpp).
  void _HandleServerMsgGetMetrics(Network::JsonMsgGetMetrics const& msg);
  void _OnDeviceError();
  void _OnDeviceErrorNotify(Sync::Event const& event);
  void _SendDeviceErrorsToServer();

  // DECT: the boards' reports in, the servers' DECT messages out to the
  // boards (dect_handling.cpp).
  void _HandleDectStateChanged(Sync::Event const& event);
  void _HandleDect26MStateChanged(Sync::Event const& event);
  void _HandleDectFirmwareVersion(Sync::Event const& event);
  void _HandleAudioPresenceState(Sync::Event const& event);
  void _HandleServerMsgDectPartnerInfoList(Network::Velmora::JsonMsgDectPartnerInfoList const& msg);
  void _HandleServerMsgDectAbonentOwnName(Network::Velmora::JsonMsgDectAbonentOwnName const& msg);
  void _HandleServerMsgDectAbonentRoamingParam(
      Network::Velmora::JsonMsgDectAbonentRoamingParam const& msg);
  void _HandleServerMsgDectUnregistration(Network::Velmora::JsonMsgDectUnregistration const& msg);
  void _SendDectRegistrationModeChanged(unsigned base, unsigned char mode);
  void _SendAllDectRegistrationModeChanged(VelmoraCommon::DectRegistrationModeType const& mode);
  // A base board reported its firmware version: board `index` of the
  // stored device state takes it when it differs.
  void StoreDectBoardFirmware(std::size_t index, std::wstring const& version);
  void _ClearConnectedDectUnits();
  void SendDectPresences();

  // Lines written only while the controller's log stream is on.
  void Log(std::wstring const& text, int level) const;
  // The DECT lines, written whatever the stream's switch; the second form
  // is a record without level.
  void LogDect(std::wstring const& text, int level) const;
  void LogDect(std::wstring const& text) const;
  Storage::IKeyStorage& Store() const;

  IDeviceBrain& brain_;
  Velmora::Core::DeviceType const deviceType_;
  std::shared_ptr<IDebugLog> log_;
  bool logEnabled_ = false;
  std::shared_ptr<IAbonentJsonClient> client_;
  std::wstring unitId_;
  std::wstring unitName_;
  bool secure_ = true;
  std::wstring serverAddrA_;
  std::wstring serverAddrA2_;
  std::uint32_t serverPortA_ = 0;
  std::wstring serverAddrB_;
  std::wstring serverAddrB2_;
  std::uint32_t serverPortB_ = 0;
  std::wstring selfAddr_;
  std::wstring selfAddr2_;
  std::uint32_t selfRtpPort_ = 0;
  std::uint32_t rtpNumChans_ = 0;
  std::uint32_t activeChanMask_ = 0;
  std::uint32_t serverRtpPort_ = 0;
  Redundancy::RedundancyRole activeRole_ = Redundancy::RedundancyRole::A;
  bool setupWriteInProgress_ = false;
  // The connections that have had their login, kept while they are up.
  std::vector<std::weak_ptr<Network::IJsonTcpConnect>> loggedIn_;
  DectUnitManager dectUnits_;
  std::vector<unsigned int> subscriptions_;
};

}  // namespace VelClient
