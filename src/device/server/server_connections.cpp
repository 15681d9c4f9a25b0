// Server connections: the list of up to four connections built from
// "ConnectionInfo0", the login on each connection that comes up, the stored
// connection state of the admitting server, and the "connections_state"
// reports.

#include "base/text/string_format.h"
#include "core/events/event.h"
#include "core/storage/i_key_storage.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/jsonclient/server_tcp_events.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "intercom/settings/storage_types.h"
#include "messages/core/link_state_msgs.h"
#include "messages/core/pipe_names.h"
#include "messages/settings/device_messages.h"
#include "net/sockets/net_interfaces.h"

namespace VelClient {

namespace {

using Redundancy::RedundancyRole;

// `IJsonTcpConnect::GetConnectState` of a connection that is up.
constexpr int kConnectionUp = 2;

// One of the four connections the device may keep, in their fixed order:
// server A over the first and the second network, then server B.
struct Slot {
  // The addresses are references to the controller's own strings, so a slot must not outlive the
  // call that builds it.
  std::wstring const& server;
  std::uint32_t port;
  std::wstring const& self;
  RedundancyRole role;
  bool main;
};

// The result is empty both for an empty address and when no MAC address is found for it; the login
// then leaves its field as it is.
std::wstring MacAddressOf(std::wstring const& address) {
  if (address.empty()) return {};
  std::optional<Network::InterfaceMacAddress> const mac = Network::GetMacAddress(address);
  return mac ? mac->ToWString() : std::wstring();
}

}  // namespace

// Builds the connection list from the controller's copies of the addresses, not from the store.
// Each server has one port for both of its networks, and the first and second server address are
// paired with the first and second own address.
std::vector<ConnectInfo> ServerMessageController::ConnectionSlots() const {
  Slot const slots[] = {
      {serverAddrA_, serverPortA_, selfAddr_, RedundancyRole::A, true},
      {serverAddrA2_, serverPortA_, selfAddr2_, RedundancyRole::A, false},
      {serverAddrB_, serverPortB_, selfAddr_, RedundancyRole::B, true},
      {serverAddrB2_, serverPortB_, selfAddr2_, RedundancyRole::B, false},
  };
  std::vector<ConnectInfo> list;
  for (Slot const& slot : slots) {
    // A slot without an address or port is left out and the later ones move up, so a position in
    // the list does not identify a slot; the role and address do.
    if (slot.server.empty() || slot.port == 0) continue;
    std::wstring const& role = Redundancy::RedundancyRole2Str(slot.role);
    Log(wstring_format(L"Found client \"%ls(%ls)\" connection data to server %ls \"%ls:%u\"",
                       unitName_.c_str(), unitId_.c_str(),
                       (role + (slot.main ? L" (main)" : L" (reserve")).c_str(),
                       slot.server.c_str(), slot.port),
        2);
    // The send pipe is chosen by unit and role, the receive pipe by unit alone. Both connections
    // to one server therefore name the same send pipe, and all connections the same receive pipe.
    list.push_back({role, slot.server, slot.port, secure_, slot.self, 0,
                    Network::GetClientSendPipeId(unitId_, slot.role),
                    Network::GetClientRecvPipeId(unitId_)});
  }
  return list;
}

void ServerMessageController::_InitJsonClientConnections() {
  Log(L"Initializing JSON connections...", 2);
  // The list is made from the controller's copies; a record that is not
  // there (or not a connection record) leaves the list as it was.
  auto const info =
      Store().GetValue<ConnectionInfoValue>(IDeviceBrain::GetConnectionInfoStorageKey());
  if (!info) {
    Log(L"No connection info stored: the server connections are left as they are", 0);
    return;
  }
  // The flag has to be set before ConnectionSlots runs, which copies it into each entry.
  secure_ = info->server_secure_tcp;
  if (client_) client_->SetConnectParams(ConnectionSlots());
  Log(secure_ ? L"Initializing Secure JSON connections OK" : L"Initializing JSON connections OK",
      2);
}

void ServerMessageController::_StartJsonClientConnections() {
  if (!client_) return;
  ErrInfo err = client_->Start();
  if (err.IsOk()) {
    Log(L"Starting JSON connections OK", 2);
    return;
  }
  Log(L"Init failure: " + err.GetErrorStr(), 0);
  err.Silent();
}

// Logs in on a connection that has come up, then reports all connection states if every server
// that is up has had its login. The login must go first, because the connection counts as logged
// in from the next step on.
void ServerMessageController::_HandleConnect(Sync::Event const& event) {
  auto const& connected = static_cast<ServerTcpConnectEvent const&>(event);
  std::shared_ptr<Network::IJsonTcpConnect> const& connection = connected.GetConnection();
  if (!connection || !client_) return;
  _SendLoginMessageToServer(connection);
  loggedIn_.push_back(connection);
  std::vector<ConnectStateInfo> list;
  std::uint32_t const active = client_->GetActiveConnectionsInfo(&list);
  Log(L"TCP notification: JSON server connected. id=" + connection->GetId() + L" addr=" +
          connection->GetRemoteAddr() + wstring_format(L" active_connections=%u", active),
      2);
  // The test for 0 is needed because the login check would hold for no connections at all: any
  // list size is at least 0.
  if (active != 0 && _EveryConnectedServerHasItsLogin(active))
    _SendConnectionsStateMessageToServer(list);
}

bool ServerMessageController::_EveryConnectedServerHasItsLogin(std::uint32_t active) {
  // A connection can be up before its own connect event is handled here
  // (the other slots' refusals are queued ahead of it): a report now would
  // reach that server before its login. Its connect event reports the whole
  // state to every server after that login, so nothing is lost by waiting.
  std::erase_if(loggedIn_, [](std::weak_ptr<Network::IJsonTcpConnect> const& weak) {
    // Connections that are gone or no longer up are removed first, so that an old login cannot
    // stand in for a new connection's missing one.
    std::shared_ptr<Network::IJsonTcpConnect> const connection = weak.lock();
    return !connection || connection->GetConnectState() != kConnectionUp;
  });
  // With two connections up and one login sent, 1 >= 2 is false and the report waits.
  return loggedIn_.size() >= active;
}

// Reports the loss of a connection to the servers that are left. When none is left there is nobody
// to tell, and the stored connection state is cleared instead.
void ServerMessageController::_HandleDisconnect(Sync::Event const& event) {
  auto const& disconnected = static_cast<ServerTcpDisconnectEvent const&>(event);
  if (!client_) return;
  std::vector<ConnectStateInfo> list;
  std::uint32_t const active = client_->GetActiveConnectionsInfo(&list);
  std::shared_ptr<Network::IJsonTcpConnect> const& connection = disconnected.GetConnection();
  Log(L"TCP notification: JSON server disconnected. id=" +
          (connection ? connection->GetId() + L" addr=" + connection->GetRemoteAddr()
                      : std::wstring(L" addr=")) +
          L" err=" + disconnected.GetReason() + wstring_format(L" active_connections=%u", active),
      2);
  // Port 0 means not connected; passing the present role keeps the last server's role in the
  // record.
  if (active == 0)
    _SetConnectionState(0, activeRole_);
  else if (_EveryConnectedServerHasItsLogin(active))
    _SendConnectionsStateMessageToServer(list);
}

// Collects the login from the stored records and the controller's copies and sends it on this one
// connection. The device info and the device state are looked up independently: if one is missing,
// its fields keep the message's defaults and the login still goes out.
void ServerMessageController::_SendLoginMessageToServer(
    std::shared_ptr<Network::IJsonTcpConnect> const& connection) {
  Network::Velmora::JsonMsgLogin login;
  Storage::IKeyStorage& store = Store();
  // This record also gates the fields taken from the controller itself, such as the unit id, the
  // addresses and the ports, and the lookup of the version record.
  if (auto const info = store.GetValue<DeviceInfoValue>(IDeviceBrain::GetDeviceInfoStorageKey())) {
    login.peerType = brain_.GetGatewayDevType();
    login.peerId = unitId_;
    login.rtpAddr = selfAddr_;
    login.rtpAddr2 = selfAddr2_;
    login.rtpPort = selfRtpPort_;
    login.tcpAddrServerA = serverAddrA_;
    login.tcpAddrServerA2 = serverAddrA2_;
    login.tcpPortServerA = serverPortA_;
    login.tcpAddrServerB = serverAddrB_;
    login.tcpAddrServerB2 = serverAddrB2_;
    login.tcpPortServerB = serverPortB_;
    login.gpoAmount = kGpoAmount;
    login.numChans = rtpNumChans_;
    login.rtpSyncProtocolVersion = info->rtp_sync_protocol_ver;
    if (auto const version = store.GetValue<Velmora::Core::DeviceVersionValue>(
            IDeviceBrain::GetDeviceVersionStorageKey())) {
      login.buildVer = version->BuildVersion;
      login.buildDate = version->BuildDate;
      login.hwFirmware = version->HwFirmware;
      login.fpFirmware = version->FpFirmware;
    }
    login.login = info->login;
    login.password = info->password;
    login.protocolVersion = kProtocolVersion;
  } else {
    Log(L"No device info stored: the login carries no identity", 0);
  }
  if (auto const state =
          store.GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey())) {
    login.guid = state->guid;
    login.boardInfo = _MakeBoardInfo();
    login.boardInfoExtended = state->audio_board_info;
    login.chanMask = state->rtp_act_chan_mask;
    login.gpiAmount = state->gpi_amount;
    login.gpi = state->gpi;
  }
  Velmora::Core::VelDeviceCapabilities capabilities;
  capabilities.RtpOverTcp = true;
  login.capabilities = capabilities;
  if (std::wstring mac = MacAddressOf(selfAddr_); !mac.empty()) login.macAddr = std::move(mac);
  if (std::wstring mac = MacAddressOf(selfAddr2_); !mac.empty()) login.macAddr2 = std::move(mac);
  // Only this connection's server hears it, and before anything else: the
  // client lets the sends to every server reach the connection only from
  // now on. A failed post logs itself.
  static_cast<void>(client_->SendLogin(connection, login));
}

// Takes over the audio port and role of the admitting server, or clears them when the port is 0,
// and stores the result. A call that changes neither returns early, so it writes no record and no
// log line.
void ServerMessageController::_SetConnectionState(std::uint32_t serverRtpPort,
                                                  RedundancyRole role) {
  // The old port is saved before it is overwritten, since the clean-up line below shows it: going
  // from 5000 to 0 logs 5000 and stores 0.
  std::uint32_t const previousPort = serverRtpPort_;
  if (serverRtpPort == serverRtpPort_ && role == activeRole_) return;
  serverRtpPort_ = serverRtpPort;
  activeRole_ = role;
  if (serverRtpPort == 0) _ClearConnectedDectUnits();
  // A clean-up names the port the servers had until now.
  std::uint32_t const shownPort = serverRtpPort != 0 ? serverRtpPort : previousPort;
  Log(wstring_format(
          L"Do KVS update: Connection %ls: client \"%ls(%ls)\"; client RTP#1 = \"%ls:%u\" "
          L"RTP#2 = \"%ls:%u\"; server A RTP#1 = \"%ls:%u\" RTP#2 = \"%ls:%u\"; server B "
          L"RTP#1 = \"%ls:%u\" RTP#2 = \"%ls:%u\"; num chans %u; active channel mask %08X",
          serverRtpPort != 0 ? L"SETUP" : L"CLEANUP", unitName_.c_str(), unitId_.c_str(),
          selfAddr_.c_str(), selfRtpPort_, selfAddr2_.c_str(), selfRtpPort_, serverAddrA_.c_str(),
          shownPort, serverAddrA2_.c_str(), shownPort, serverAddrB_.c_str(), shownPort,
          serverAddrB2_.c_str(), shownPort, rtpNumChans_, activeChanMask_),
      2);
  auto record = std::make_shared<ConnectionStateValue>();
  record->redu_role = role;
  record->server_rtp_port = serverRtpPort;
  // The flag is derived from the port, so the two cannot disagree in the record.
  record->connected_to_server = serverRtpPort != 0;
  StoreRecord(IDeviceBrain::GetConnectionStateStorageKey(), std::move(record),
              L"SetConnectionState");
}

// Sorts the client's connection list into the message's four fixed fields. A field without a
// matching entry keeps the message's default, and an entry that matches no configured server is
// ignored.
void ServerMessageController::_SendConnectionsStateMessageToServer(
    std::vector<ConnectStateInfo> const& list) {
  using State = Network::Velmora::Core::JsonMsgConnectState::State;
  Network::Velmora::Core::JsonMsgConnectState msg;
  struct Target {
    std::wstring const& server;
    std::uint32_t port;
    // The reference leads into the message itself, so setting a target's state fills the message
    // directly.
    State& state;
  };
  Target const targets[] = {
      {serverAddrA_, serverPortA_, msg.connectionStateA1},
      {serverAddrA2_, serverPortA_, msg.connectionStateA2},
      {serverAddrB_, serverPortB_, msg.connectionStateB1},
      {serverAddrB2_, serverPortB_, msg.connectionStateB2},
  };
  for (ConnectStateInfo const& entry : list) {
    for (Target const& target : targets) {
      // Address and port must both match, which keeps two servers on one address apart. The first
      // match takes the entry, because the break ends the search for it.
      if (entry.addr != target.server || entry.port != target.port) continue;
      // Any state other than 2, the value of a connection that is up, is reported as disconnected.
      target.state = entry.state == 2 ? State::Connected : State::Disconnected;
      break;
    }
  }
  if (client_) client_->SendConnectionsStateMessage(msg);
}

// Reacts to a stored change of the connection record: if an address or port differs from the
// controller's copies, the copies are renewed and the connection list is rebuilt. A notification
// with more or fewer than one change, or without a connection record as its new value, is ignored.
void ServerMessageController::_NotificationConnectionInfoChanged(
    std::vector<Storage::NotifyStruct> const& changes) {
  if (changes.size() != 1) return;
  auto const info = ConnectionInfoValue::Cast(changes.front().newValue);
  if (!info) return;
  Log(wstring_format(L"KVS notification: 'ConnectionInfo' changed: client \"%ls(%ls)\"; "
                     L"JSON-server = \"%ls:%u\"; in RTP port = %u; RTP channels = %u; active "
                     L"channels mask = %08X",
                     unitName_.c_str(), unitId_.c_str(), info->server_ip_addr.c_str(),
                     info->server_tcp_port, info->self_rtp_port, rtpNumChans_, activeChanMask_),
      1);
  bool const same =
      info->self_ip_addr == selfAddr_ && info->self_ip_addr2 == selfAddr2_ &&
      info->self_rtp_port == selfRtpPort_ && info->server_ip_addr == serverAddrA_ &&
      info->server_ip_addr2 == serverAddrA2_ && info->server_tcp_port == serverPortA_ &&
      info->server_b_ip_addr == serverAddrB_ && info->server_b_ip_addr2 == serverAddrB2_ &&
      info->server_b_tcp_port == serverPortB_;
  // A record stored again with the same addresses and ports stops here and does not disturb
  // running connections.
  if (same) return;
  Log(L"Connection parameters changed - queue reconnect", 1);
  // The copies must be complete before the list is rebuilt below, since ConnectionSlots reads
  // them; in the other order the client would get the old addresses.
  selfAddr_ = info->self_ip_addr;
  selfAddr2_ = info->self_ip_addr2;
  selfRtpPort_ = info->self_rtp_port;
  serverAddrA_ = info->server_ip_addr;
  serverAddrA2_ = info->server_ip_addr2;
  serverPortA_ = info->server_tcp_port;
  serverAddrB_ = info->server_b_ip_addr;
  serverAddrB2_ = info->server_b_ip_addr2;
  serverPortB_ = info->server_b_tcp_port;
  _InitJsonClientConnections();
}

}  // namespace VelClient
