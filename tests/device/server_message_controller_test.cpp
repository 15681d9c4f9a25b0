// The server-message controller over a bare event core, with a JSON client
// and a server connection that only record what the controller hands them:
// the server list, login and connection states, what "connect", "setup"
// and "server_mode" change in the store and under which tags (a write
// whose subscriber fails holding back none of the others), receive delays
// the device type's queue cannot take refused, the setup reports that
// follow (and the ones that must not), metrics and error reports, and the
// records that may be missing when a message arrives.

#include "device/server/server_message_controller.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "server_controller_fixture.h"

namespace {

using namespace server_test;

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

TEST_F(ServerMessageControllerTest, NoServerHearsTheStatesBeforeItsLogin) {
  Start();
  // The second slot is refused while the first is already up, its connect
  // event still queued: that server has not had its login yet.
  client_->connections = {{L"127.0.0.1", 15351, 2}, {L"10.1.0.1", 15351, 0}};
  auto const refused = std::make_shared<RecordingConnection>();
  brain_->FireSyncEvent(std::make_shared<VelClient::ServerTcpDisconnectEvent>(refused, L"refused"));
  EXPECT_TRUE(client_->states.empty());
  // Its connect event: the login, then the states.
  Connected();
  EXPECT_EQ(connection_->logins.size(), 1u);
  ASSERT_EQ(client_->states.size(), 1u);
  EXPECT_EQ(client_->states.front().connectionStateA1, State::Connected);
  // Once every connected server has had its login, a drop is reported.
  brain_->FireSyncEvent(std::make_shared<VelClient::ServerTcpDisconnectEvent>(refused, L"refused"));
  EXPECT_EQ(client_->states.size(), 2u);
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
  EXPECT_EQ(Logged(L"Writing \"DeviceState0\" failed in a subscriber: subscriber failed"), 1);
  fail = false;
  client_->setups.clear();
  VelClient::DeviceStateValue::Ptr changed = DeviceState()->Clone();
  changed->abonents_data[0].input_gain = 7;
  Put(L"DeviceState0", changed);
  EXPECT_EQ(client_->setups.size(), 1u);
}

// A subscriber that fails while one record of a "connect" is written
// (on the device a std::bad_alloc will do): the records after it are
// written all the same, so the admission never stays behind the state.
TEST_F(ServerMessageControllerTest, AConnectWhoseWriteFailsInASubscriberStillAdmits) {
  struct Case {
    wchar_t const* failing;
    void (*fail)();
  };
  Case const cases[] = {
      {L"DeviceState0", [] { throw std::bad_alloc(); }},
      {L"DeviceState0", [] { throw 42; }},
      {L"DeviceData0", [] { throw std::runtime_error("subscriber failed"); }},
  };
  Start();
  for (Case const& c : cases) {
    SCOPED_TRACE(text::UTF16_UTF8(c.failing));
    Put(L"ConnectionState0", std::make_shared<VelClient::ConnectionStateValue>());
    Receive(std::make_shared<Network::JsonMsgError>());  // no connection: the admission ends
    ASSERT_FALSE(controller_->IsConnected());
    Put(L"DeviceData0", std::make_shared<VelClient::DeviceDataValue>());
    auto const renamed = DeviceState()->Clone();
    renamed->abonents_data[0].name = L"Before";
    Put(L"DeviceState0", renamed);
    client_->setups.clear();
    unsigned int const subscription = Store()->SubscribeValueChangedByKey(
        c.failing, [&c](std::vector<Storage::NotifyStruct> const&) { c.fail(); });
    int const failuresBefore = Logged(L"failed in a subscriber");
    Receive(Connect());
    Store()->UnsubscribeValueChanged(subscription);
    EXPECT_EQ(Logged(L"failed in a subscriber"), failuresBefore + 1);
    EXPECT_EQ(DeviceState()->abonents_data[0].name, L"Desk");
    EXPECT_EQ(Store()
                  ->GetValue<VelClient::DeviceDataValue>(L"DeviceData0")
                  ->ScreensaverConfig.ScreensaverText,
              L"Hello");
    auto const link = ConnectionState();
    EXPECT_TRUE(link->connected_to_server);
    EXPECT_EQ(link->server_rtp_port, 5004u);
    EXPECT_TRUE(controller_->IsConnected());
    EXPECT_EQ(client_->setups.size(), 1u) << "the error list follows the admission";
  }
}

// The receive delays size the receive buffer: a pair the device type's
// queue (9999 ms here) cannot take is refused with one log record, the
// stored pair stays, the rest of the message is applied and the refusal
// travels in the "errors" of the setup reports until a good pair comes.
TEST_F(ServerMessageControllerTest, ReceiveDelaysTheQueueCannotTakeAreRefused) {
  struct Case {
    char const* what;
    std::optional<std::uint32_t> delay;
    std::optional<std::uint32_t> delayMax;
    std::uint32_t storedDelay;
    std::uint32_t storedMax;
    wchar_t const* error;  // null: accepted
  };
  Case const cases[] = {
      {"a pair within the queue", 20, 40, 20, 40, nullptr},
      {"the largest maximum", 4294967295u, 4294967295u, 20, 40,
       L"Max receive delay is more than rtp queue length"},
      {"a maximum just past the queue", std::nullopt, 10000, 20, 40,
       L"Max receive delay is more than rtp queue length"},
      {"the queue's own length", 9999, 9999, 9999, 9999, nullptr},
      {"a delay past its maximum", 100000, std::nullopt, 9999, 9999,
       L"Max receive delay is less than receive delay"},
      {"no delay", 0, 9, 9999, 9999, L"Receive delay is less than rtp packet length"},
      {"a delay within the stored maximum", 10, std::nullopt, 10, 9999, nullptr},
      {"the defaults again", 5, 9, 5, 9, nullptr},
  };
  Start();
  Receive(Connect());
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    client_->setups.clear();
    int const refusalsBefore = Logged(L"Refused \"rtp-delay\"");
    auto setup = std::make_shared<JsonMsgSetup>();
    setup->rtpDelay = c.delay;
    setup->rtpDelayMax = c.delayMax;
    setup->deviceName = text::UTF8_UTF16(c.what);
    Receive(setup);
    auto const state = DeviceState();
    EXPECT_EQ(state->rtp_queue_params.RecvDelay, c.storedDelay);
    EXPECT_EQ(state->rtp_queue_params.RecvDelayMax, c.storedMax);
    EXPECT_EQ(state->unit_name, text::UTF8_UTF16(c.what)) << "the rest of the message applies";
    EXPECT_EQ(Logged(L"Refused \"rtp-delay\""), refusalsBefore + (c.error ? 1 : 0));
    auto const errors = brain_->GetErrorList();
    auto const raised = errors.find(VelClient::ServerMessageController::kRtpQueueErrorId);
    if (!c.error) {
      EXPECT_EQ(raised, errors.end());
      continue;
    }
    ASSERT_NE(raised, errors.end());
    EXPECT_EQ(raised->second, c.error);
  }
  // While admitted, a refusal reaches the servers in the next report.
  client_->setups.clear();
  auto connect = Connect();
  connect->rtpDelayMax = 100000;
  Receive(connect);
  ASSERT_EQ(client_->setups.size(), 1u);
  EXPECT_EQ(client_->setups.back().errors, L"6: Max receive delay is more than rtp queue length\n");
  EXPECT_EQ(DeviceState()->rtp_queue_params.RecvDelayMax, 9u);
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
