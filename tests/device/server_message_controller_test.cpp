// The server-message controller over a bare event core, with a JSON client
// and a server connection that only record what the controller hands them:
// the server list, login and connection states, what "connect", "setup"
// and "server_mode" change in the store and under which tags, the setup
// reports that follow (and the ones that must not), metrics and error
// reports, and the records that may be missing when a message arrives.

#include "device/server/server_message_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "core/events/framework_events.h"
#include "core/storage/operation_info.h"
#include "device/brain/core_device_brain.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/jsonclient/server_tcp_events.h"
#include "device/records/device_values.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/settings/device_messages.h"
#include "net/json/json_base_msgs.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace {

using Network::Velmora::JsonMsgConnect;
using Network::Velmora::JsonMsgSetup;
using Network::Velmora::Core::JsonMsgConnectState;
using Network::Velmora::Core::JsonMsgServerMode;
using Redundancy::RedundancyRole;
using VelClient::ConnectInfo;
using VelClient::ConnectStateInfo;
using State = JsonMsgConnectState::State;

// Keeps what the controller asks of the JSON client.
class RecordingClient : public VelClient::IAbonentJsonClient {
 public:
  void SetConnectParams(std::vector<ConnectInfo> const& params) override {
    lists.push_back(params);
  }
  void Reconnect() override { ++reconnects; }
  ErrInfo Start() override {
    ++starts;
    return ErrInfo();
  }
  ErrInfo Stop() override {
    ++stops;
    return ErrInfo();
  }
  ErrInfo Deinit() override { return ErrInfo(); }
  std::uint32_t GetActiveConnectionsInfo(std::vector<ConnectStateInfo>* list) override {
    std::uint32_t up = 0;
    for (ConnectStateInfo const& entry : connections) up += entry.state == 2 ? 1 : 0;
    if (list) *list = connections;
    return up;
  }
  std::uint32_t SendOk(std::uint32_t) override { return 0; }
  std::uint32_t SendError(std::uint32_t code, wchar_t const* text, std::uint32_t) override {
    errors.emplace_back(code, text);
    return 0;
  }
  std::uint32_t SendSetup(JsonMsgSetup const& msg) override {
    setups.push_back(msg);
    return 0;
  }
  std::uint32_t SendConnectionsStateMessage(JsonMsgConnectState const& msg) override {
    states.push_back(msg);
    return 0;
  }
  std::uint32_t SendDeleteAllRegistrations(
      Network::Velmora::JsonMsgDeleteAllRegistrations const&) override {
    return 0;
  }
  std::uint32_t SendDeleteRegistrationById(
      Network::Velmora::JsonMsgDeleteRegistrationById const&) override {
    return 0;
  }
  std::uint32_t SendDectUnitPresenceState(
      std::vector<Network::Velmora::DectUnitPresenceInfo> const&) override {
    ++presences;
    return 0;
  }
  std::uint32_t SendDectRegistrationMode(VelmoraCommon::DectRegistrationModeType,
                                         std::uint32_t) override {
    return 0;
  }
  std::uint32_t SendDectUnitButtonEvent(std::wstring const&, std::uint32_t,
                                        std::uint32_t) override {
    return 0;
  }
  std::uint32_t SendMetrics(Network::JsonMsgMetrics const& msg) override {
    metrics.push_back(msg.clientTime);
    return 0;
  }
  std::uint32_t SendUserAuthorization(Network::Velmora::JsonMsgUserAuthorization const&) override {
    return 0;
  }

  // Sends the controller never makes.
  std::uint32_t SendIntercomGuiAction(Network::Velmora::JsonMsgIntercomGuiAction const&) override {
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

  std::vector<std::vector<ConnectInfo>> lists;
  std::vector<ConnectStateInfo> connections;
  int starts = 0;
  int stops = 0;
  int reconnects = 0;
  int presences = 0;
  std::vector<JsonMsgSetup> setups;
  std::vector<JsonMsgConnectState> states;
  std::vector<std::pair<std::uint32_t, std::wstring>> errors;
  std::vector<std::int64_t> metrics;
};

// A server connection that keeps the messages posted on it.
class RecordingConnection : public Network::IJsonTcpConnect {
 public:
  void SetId(std::wstring const&) override {}
  std::wstring GetId() const override { return L"A#Abonent-JSON-client.0"; }
  unsigned int GetIndex() const override { return 0; }
  void SetUserVal(unsigned int) override {}
  unsigned int GetUserVal() const override { return 0; }
  std::shared_ptr<Network::ITcpSock> GetTcpSocket() const override { return nullptr; }
  bool IsOutgoingConnection() const override { return true; }
  int GetConnectState() const override { return 2; }
  void SetKeepAliveSettings(Network::JsonTcpKeepAliveSettings const&) override {}
  Network::JsonTcpKeepAliveSettings GetKeepAliveSettings() const override { return {}; }
  std::int64_t GetLastRecvTimeStamp() const override { return 0; }
  std::int64_t GetLastSendTimeStamp() const override { return 0; }
  ErrInfo Post(std::unique_ptr<Network::Packet>&) override { return ErrInfo(); }
  ErrInfo Post(std::shared_ptr<Network::Packet> const&) override { return ErrInfo(); }
  ErrInfo Post(Network::JsonMsg const& msg) override {
    if (auto const* login = dynamic_cast<Network::Velmora::JsonMsgLogin const*>(&msg))
      logins.push_back(*login);
    names.push_back(msg.name);
    return ErrInfo();
  }
  ErrInfo Send(Network::JsonMsg const&, std::shared_ptr<Network::JsonMsg>&) override {
    return ErrInfo();
  }
  void Disconnect() override {}
  void SetPreprocessingFilter(Filter const&) override {}
  void RemovePreprocessingFilter() override {}
  void SetBinPipesEnabled(bool, bool) override {}
  void SetSendBinPipe(Network::PacketPipeManager&, std::wstring const&) override {}
  void SetRecvBinPipe(Network::PacketPipeManager&, std::wstring const&) override {}
  void ClearBinPipes() override {}

  std::vector<std::wstring> names;
  std::vector<Network::Velmora::JsonMsgLogin> logins;
};

struct Write {
  std::wstring key;
  std::wstring tag;
  bool operator==(Write const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Write const& write) {
  return out << text::UTF16_UTF8(write.key) << "/" << text::UTF16_UTF8(write.tag);
}

class ServerMessageControllerTest : public ::testing::Test {
 protected:
  ServerMessageControllerTest()
      : env_(ScopedTestEnvironment::WithLog::Yes, test_support::W(folder_.path())) {
    env_.Log().SetLogEnabled(VelClient::ServerMessageController::kLogStream, true);
    VelClient::RegisterDeviceValueTypes();
    Core::BaseBrainInfo info;
    info.storageRootFolder = test_support::W(folder_.path());
    info.suppressTicks = true;
    brain_ = std::make_unique<VelClient::CoreDeviceBrain>(info);
    EXPECT_TRUE(brain_->Init().IsOk());
    auto device = std::make_shared<VelClient::DeviceInfoValue>();
    device->unique_unit_id = L"unit-1";
    device->max_rtp_num_chans = 4;
    Put(L"DeviceInfo", device);
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    state->Init(4);
    state->guid = L"guid-1";
    Put(L"DeviceState0", state);
    auto connection = std::make_shared<VelClient::ConnectionInfoValue>();
    connection->InitForNewConnection();
    connection->server_ip_addr2 = L"10.1.0.1";
    connection->self_ip_addr2 = L"10.1.0.2";
    connection->server_b_ip_addr = L"";
    Put(L"ConnectionInfo0", connection);
    Put(L"ConnectionState0", std::make_shared<VelClient::ConnectionStateValue>());
    Put(L"DeviceData0", std::make_shared<VelClient::DeviceDataValue>());
    Store()->SubscribeAnyValueChanged([this](std::vector<Storage::NotifyStruct> const& changes) {
      for (Storage::NotifyStruct const& change : changes)
        writes_.push_back({change.key, change.operationInfo ? change.operationInfo->operationName
                                                            : std::wstring()});
    });
  }

  ~ServerMessageControllerTest() override {
    if (!deinitialised_) brain_->Deinit();
    brain_.reset();
    VelClient::UnregisterDeviceValueTypes();
  }

  std::shared_ptr<Storage::IKeyStorage> const& Store() { return brain_->GetDirectStorage(); }
  void Put(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value) {
    Store()->SetAnyTypeValue(key, std::move(value), Storage::OperationInfo::CreateSystem(L"Seed"));
  }

  // Builds the controller and runs its start-up, as the core's started
  // event does.
  VelClient::ServerMessageController& Start() {
    controller_ = brain_->AddController<VelClient::ServerMessageController>(
        VelClient::ControllerId::ServerMessages, *brain_, Velmora::Core::DeviceType::QN24, client_);
    brain_->FireSyncEvent(std::make_shared<Sync::Event>(Sync::kCoreStartedEventId));
    writes_.clear();
    return *controller_;
  }

  void Receive(std::shared_ptr<Network::JsonMsg const> msg) {
    brain_->FireSyncEvent(std::make_shared<VelClient::ServerTcpMessageEvent>(connection_, msg));
  }
  void Connected() {
    brain_->FireSyncEvent(std::make_shared<VelClient::ServerTcpConnectEvent>(connection_));
  }
  void Disconnected() {
    brain_->FireSyncEvent(
        std::make_shared<VelClient::ServerTcpDisconnectEvent>(connection_, L"closed"));
  }

  // A "connect" admitting the device on RTP port 5004.
  static std::shared_ptr<JsonMsgConnect> Connect(RedundancyRole role = RedundancyRole::A) {
    auto msg = std::make_shared<JsonMsgConnect>();
    msg->rtpPort = 5004;
    msg->redundRole = role;
    msg->samplingRate = 48000;
    msg->gainOut = {1.5f, std::nullopt, -3.0f};
    msg->chanName = {L"Desk", L"Stage"};
    msg->screensaverText = L"Hello";
    return msg;
  }

  VelClient::DeviceStateValue::ConstPtr DeviceState() {
    return Store()->GetValue<VelClient::DeviceStateValue>(L"DeviceState0");
  }
  VelClient::ConnectionStateValue::ConstPtr ConnectionState() {
    return Store()->GetValue<VelClient::ConnectionStateValue>(L"ConnectionState0");
  }

  int Logged(std::wstring const& part) {
    int n = 0;
    for (std::wstring const& text : env_.Log().Texts()) n += text.find(part) != std::wstring::npos;
    return n;
  }

  test_support::TempDir folder_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  std::shared_ptr<RecordingConnection> connection_ = std::make_shared<RecordingConnection>();
  VelClient::ServerMessageController* controller_ = nullptr;
  std::vector<Write> writes_;
  bool deinitialised_ = false;
};

TEST_F(ServerMessageControllerTest, StartHandsTheConfiguredSlotsToTheClientAndStartsIt) {
  Start();
  ASSERT_EQ(client_->lists.size(), 1u);
  std::vector<ConnectInfo> const expected = {
      {L"A", L"127.0.0.1", 15351, false, L"127.0.0.1", 0, L"unit-1.to_tcp.A", L"unit-1.from_tcp"},
      {L"A", L"10.1.0.1", 15351, false, L"10.1.0.2", 0, L"unit-1.to_tcp.A", L"unit-1.from_tcp"},
  };
  EXPECT_EQ(client_->lists.front(), expected);
  EXPECT_EQ(client_->starts, 1);
  EXPECT_EQ(Logged(L"Initializing JSON connections OK"), 1);
}

TEST_F(ServerMessageControllerTest, ANewConnectionGetsTheLoginFirstThenEveryServerTheStates) {
  Start();
  client_->connections = {{L"127.0.0.1", 15351, 2}, {L"10.1.0.1", 15351, 1}};
  Connected();
  ASSERT_EQ(connection_->logins.size(), 1u);
  Network::Velmora::JsonMsgLogin const& login = connection_->logins.front();
  EXPECT_EQ(login.peerType, Velmora::Core::DeviceType::QN24);
  EXPECT_EQ(login.peerId, L"unit-1");
  EXPECT_EQ(login.numChans, 4u);
  EXPECT_EQ(login.protocolVersion, 5u);
  EXPECT_EQ(login.gpoAmount, 4u);
  EXPECT_EQ(login.guid, L"guid-1");
  EXPECT_EQ(login.tcpPortServerA, 15351u);
  ASSERT_TRUE(login.capabilities && login.capabilities->RtpOverTcp);
  EXPECT_TRUE(*login.capabilities->RtpOverTcp);
  ASSERT_EQ(client_->states.size(), 1u);
  JsonMsgConnectState const& states = client_->states.front();
  EXPECT_EQ(states.connectionStateA1, State::Connected);
  EXPECT_EQ(states.connectionStateA2, State::Disconnected);
  EXPECT_EQ(states.connectionStateB1, State::NotConfigured);
  EXPECT_EQ(states.connectionStateB2, State::NotConfigured);
}

TEST_F(ServerMessageControllerTest, ConnectAdmitsWritesTheRecordsAndReportsOnlyTheErrors) {
  Start();
  Receive(Connect());
  std::vector<Write> const expected = {{L"DeviceState0", L"SetupDeviceParams"},
                                       {L"DeviceData0", L"UpdateDeviceData"},
                                       {L"ConnectionState0", L"SetConnectionState"}};
  EXPECT_EQ(writes_, expected);
  auto const state = DeviceState();
  EXPECT_EQ(state->audio_sampling_rate, 48000u);
  EXPECT_EQ(state->abonents_data[0].name, L"Desk");
  EXPECT_EQ(state->abonents_data[0].output_gain, 1.5f);
  EXPECT_EQ(state->abonents_data[1].output_gain, 0.0f);
  EXPECT_EQ(state->abonents_data[2].output_gain, -3.0f);
  auto const data = Store()->GetValue<VelClient::DeviceDataValue>(L"DeviceData0");
  EXPECT_EQ(data->ScreensaverConfig.ScreensaverText, L"Hello");
  auto const link = ConnectionState();
  EXPECT_EQ(link->server_rtp_port, 5004u);
  EXPECT_TRUE(link->connected_to_server);
  EXPECT_TRUE(controller_->IsConnected());
  // The device's own write is not echoed; the error list goes at once.
  ASSERT_EQ(client_->setups.size(), 1u);
  EXPECT_EQ(client_->setups.front().errors, L"");
  EXPECT_TRUE(client_->setups.front().chanName.empty());

  // The same settings again change nothing and report nothing.
  writes_.clear();
  for (int i = 0; i < 100; ++i) {
    auto setup = std::make_shared<JsonMsgSetup>();
    setup->gainOut = {1.5f};
    setup->chanName = {L"Desk"};
    setup->samplingRate = 16000;  // a "setup" does not carry the rate
    setup->screensaverText = L"Hello";
    Receive(setup);
  }
  EXPECT_TRUE(writes_.empty());
  EXPECT_EQ(client_->setups.size(), 1u);
}

TEST_F(ServerMessageControllerTest, ChangesByOtherComponentsAreReportedOnlyWhileAdmitted) {
  Start();
  struct Case {
    char const* what;
    bool admitted;
    void (*change)(VelClient::DeviceState&);
    std::size_t reports;
  };
  Case const cases[] = {
      {"gain, not admitted", false,
       [](VelClient::DeviceState& s) { s.abonents_data[2].output_gain = 4; }, 0},
      {"gain", true, [](VelClient::DeviceState& s) { s.abonents_data[2].output_gain = 5; }, 1},
      {"sampling rate", true, [](VelClient::DeviceState& s) { s.audio_sampling_rate = 32000; }, 0},
      {"GPI", true, [](VelClient::DeviceState& s) { s.gpi = 3; }, 1},
  };
  for (Case const& c : cases) {
    if (c.admitted && !controller_->IsConnected()) Receive(Connect());
    client_->setups.clear();
    VelClient::DeviceStateValue::Ptr changed = DeviceState()->Clone();
    c.change(*changed);
    Put(L"DeviceState0", changed);
    ASSERT_EQ(client_->setups.size(), c.reports) << c.what;
    if (c.reports == 0) continue;
    JsonMsgSetup const& report = client_->setups.front();
    EXPECT_EQ(report.chanName.size(), 4u) << c.what;
    EXPECT_EQ(report.gainOut[2], changed->abonents_data[2].output_gain) << c.what;
    EXPECT_EQ(report.gpi, changed->gpi) << c.what;
  }
}

TEST_F(ServerMessageControllerTest, AFailedOwnWriteLeavesLaterReportsGoing) {
  Start();
  Receive(Connect());
  // A subscriber of the device state fails while the controller writes.
  bool fail = true;
  Store()->SubscribeValueChangedByKey(L"DeviceState0", [&fail](auto const&) {
    if (fail) throw std::runtime_error("subscriber failed");
  });
  auto setup = std::make_shared<JsonMsgSetup>();
  setup->deviceName = L"Renamed";
  Receive(setup);
  EXPECT_EQ(Logged(L"exception in a handler of event 2"), 1);
  fail = false;
  client_->setups.clear();
  VelClient::DeviceStateValue::Ptr changed = DeviceState()->Clone();
  changed->abonents_data[0].input_gain = 7;
  Put(L"DeviceState0", changed);
  EXPECT_EQ(client_->setups.size(), 1u);
}

TEST_F(ServerMessageControllerTest, TheActiveServersRoleOutlivesTheAdmission) {
  Start();
  client_->connections = {{L"127.0.0.1", 15351, 2}};
  Receive(Connect(RedundancyRole::A));
  auto mode = std::make_shared<JsonMsgServerMode>();
  mode->mode = Redundancy::ServicesControl::Active;
  mode->redundancyRole = RedundancyRole::B;
  Receive(mode);
  EXPECT_EQ(ConnectionState()->redu_role, RedundancyRole::B);
  EXPECT_EQ(ConnectionState()->server_rtp_port, 5004u);
  // The last connection drops: the clean-up keeps the active role and names
  // the port the servers had.
  client_->connections = {{L"127.0.0.1", 15351, 0}};
  Disconnected();
  EXPECT_EQ(ConnectionState()->redu_role, RedundancyRole::B);
  EXPECT_FALSE(ConnectionState()->connected_to_server);
  EXPECT_EQ(Logged(L"Do KVS update: Connection CLEANUP"), 1);
  EXPECT_EQ(Logged(L"server A RTP#1 = \"127.0.0.1:5004\""), 2);
  // Standby changes nothing.
  writes_.clear();
  mode->mode = Redundancy::ServicesControl::Standby;
  mode->redundancyRole = RedundancyRole::A;
  Receive(mode);
  EXPECT_TRUE(writes_.empty());
}

TEST_F(ServerMessageControllerTest, ErrorsAndMetricsReachTheServers) {
  Start();
  brain_->SetError(7, L"seven");
  brain_->FireSyncEvent(std::make_shared<Sync::ErrorDetectedEvent>(7, L"seven"));
  EXPECT_TRUE(client_->setups.empty());  // not admitted: nothing
  Receive(Connect());
  ASSERT_EQ(client_->setups.size(), 1u);
  EXPECT_EQ(client_->setups.back().errors, L"7: seven\n");
  brain_->SetError(3, L"three");
  brain_->FireSyncEvent(std::make_shared<Sync::ErrorDetectedEvent>(3, L"three"));
  EXPECT_EQ(client_->setups.back().errors, L"3: three\n7: seven\n");
  brain_->RemoveError(7);
  brain_->FireSyncEvent(std::make_shared<Sync::ErrorFixedEvent>(7));
  EXPECT_EQ(client_->setups.back().errors, L"3: three\n");
  EXPECT_EQ(client_->setups.size(), 3u);
  brain_->FireSyncEvent(std::make_shared<Sync::ErrorNotifyEvent>(9, L"nine"));
  ASSERT_EQ(client_->errors.size(), 1u);
  EXPECT_EQ(client_->errors.front(), std::make_pair(9u, std::wstring(L"nine")));

  std::int64_t const before = Network::JsonMsgMetrics::GetMksSinceTheEpoche();
  Receive(std::make_shared<Network::JsonMsgGetMetrics>());
  ASSERT_EQ(client_->metrics.size(), 1u);
  EXPECT_GE(client_->metrics.front(), before);
  EXPECT_LE(client_->metrics.front(), Network::JsonMsgMetrics::GetMksSinceTheEpoche());
}

// Each record a message needs is taken away in turn: the message is
// skipped or applied without it, never read from a missing record.
TEST_F(ServerMessageControllerTest, MissingRecordsAreSkipped) {
  Start();
  for (wchar_t const* missing :
       {L"DeviceInfo", L"DeviceState0", L"ConnectionState0", L"ConnectionInfo0", L"DeviceData0"}) {
    auto const kept = Store()->GetAnyTypeValue(missing);
    Store()->SetAnyTypeValue(missing, nullptr, nullptr);
    Connected();
    auto mode = std::make_shared<JsonMsgServerMode>();
    mode->mode = Redundancy::ServicesControl::Active;
    mode->redundancyRole = RedundancyRole::B;
    Receive(mode);
    Receive(Connect());
    auto setup = std::make_shared<JsonMsgSetup>();
    setup->deviceName = L"Other";
    Receive(setup);
    Disconnected();
    if (kept) Put(missing, kept);
  }
  EXPECT_GE(Logged(L"No device info stored"), 1);
  EXPECT_GE(Logged(L"No connection state stored"), 1);
}

TEST_F(ServerMessageControllerTest, AGoneControllerHearsNoMoreOfTheStore) {
  Start();
  Receive(Connect());
  // The core deletes its controllers; the store lives on.
  brain_->Deinit();
  deinitialised_ = true;
  EXPECT_EQ(client_->stops, 1);
  VelClient::DeviceStateValue::Ptr changed = DeviceState()->Clone();
  changed->unit_name = L"After";
  Put(L"DeviceState0", changed);
  auto device = Store()->GetValue<VelClient::DeviceInfoValue>(L"DeviceInfo")->Clone();
  device->max_rtp_num_chans = 8;
  Put(L"DeviceInfo", device);
  EXPECT_EQ(client_->reconnects, 0);
}

}  // namespace
