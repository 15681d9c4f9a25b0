/*
 * Gives tests a running event core whose store holds the records of one device, and collects in
 * memory what the controller sends or writes. The constructor seeds the store and only then
 * subscribes to its changes; Start() adds the controller, fires the started event and empties
 * writes_. From there a test feeds in events through Receive(), Connected() and Disconnected() and
 * reads the outcome from the store, client_, connection_, the log and writes_. controller_ is null
 * until Start() has run.
 */
#pragma once
// The server-message controller over a bare event core, with a JSON client
// and a server connection that only record what the controller hands them.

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
#include "device/server/server_message_controller.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/settings/device_messages.h"
#include "net/json/json_base_msgs.h"
#include "support/device/recording_json_client.h"
#include "support/net/quiet_json_connection.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace server_test {

using Network::Velmora::JsonMsgConnect;
using Network::Velmora::JsonMsgSetup;
using Network::Velmora::Core::JsonMsgConnectState;
using Network::Velmora::Core::JsonMsgServerMode;
using Redundancy::RedundancyRole;
using VelClient::ConnectInfo;
using VelClient::ConnectStateInfo;
using State = JsonMsgConnectState::State;

// Keeps what the controller asks of the JSON client.
using RecordingClient = test_support::RecordingJsonClient;

// A server connection that keeps the messages posted on it.
class RecordingConnection : public test_support::QuietJsonConnection {
 public:
  std::wstring GetId() const override { return L"A#Abonent-JSON-client.0"; }
  using QuietJsonConnection::Post;
  // The message comes by reference, so whatever a test reads later is copied here. Names are kept
  // for all messages in order of arrival, full contents only for logins, since the pointer cast
  // gives null for other types.
  ErrInfo Post(Network::JsonMsg const& msg) override {
    if (auto const* login = dynamic_cast<Network::Velmora::JsonMsgLogin const*>(&msg))
      logins.push_back(*login);
    names.push_back(msg.name);
    return ErrInfo();
  }

  std::vector<std::wstring> names;
  std::vector<Network::Velmora::JsonMsgLogin> logins;
};

// One change of the store: the record's key and the operation name it was written under. The
// defaulted equality lets a test compare a whole sequence of writes at once, order included.
struct Write {
  std::wstring key;
  std::wstring tag;
  bool operator==(Write const&) const = default;
};

// gtest prints failed comparisons through this operator. The stream is narrow, hence the
// conversion to UTF-8.
inline std::ostream& operator<<(std::ostream& out, Write const& write) {
  return out << text::UTF16_UTF8(write.key) << "/" << text::UTF16_UTF8(write.tag);
}

class ServerMessageControllerTest : public ::testing::Test {
 protected:
  ServerMessageControllerTest()
      : env_(ScopedTestEnvironment::WithLog::Yes, test_support::W(folder_.path())) {
    env_.Log().SetLogEnabled(VelClient::ServerMessageController::kLogStream, true);
    // Undone in the destructor, after the core is gone.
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
    // The same four channels as max_rtp_num_chans above; keep the two in step.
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
    // Subscribed after the seeding, so the records put above do not show up in writes_. A change
    // without operation info is kept with an empty tag.
    Store()->SubscribeAnyValueChanged([this](std::vector<Storage::NotifyStruct> const& changes) {
      for (Storage::NotifyStruct const& change : changes)
        writes_.push_back({change.key, change.operationInfo ? change.operationInfo->operationName
                                                            : std::wstring()});
    });
  }

  ~ServerMessageControllerTest() override {
    // A test that has shut the core down itself sets deinitialised_, so Deinit() is not called a
    // second time.
    if (!deinitialised_) brain_->Deinit();
    // Destroyed here and not with the members: writes_ is declared after brain_ and would go
    // first, while the store's subscription still refers to it.
    brain_.reset();
    VelClient::UnregisterDeviceValueTypes();
  }

  std::shared_ptr<Storage::IKeyStorage> const& Store() { return brain_->GetDirectStorage(); }
  // Writes made after the constructor are recorded in writes_ too, under the tag "Seed".
  void Put(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value) {
    Store()->SetAnyTypeValue(key, std::move(value), Storage::OperationInfo::CreateSystem(L"Seed"));
  }

  // Builds the controller and runs its start-up, as the core's started
  // event does.
  VelClient::ServerMessageController& Start(
      Velmora::Core::DeviceType type = Velmora::Core::DeviceType::QN24) {
    brain_->SetGatewayDevType(type);
    controller_ = brain_->AddController<VelClient::ServerMessageController>(
        VelClient::ControllerId::ServerMessages, *brain_, type, client_);
    brain_->FireSyncEvent(std::make_shared<Sync::Event>(Sync::kCoreStartedEventId));
    // Drops the start-up's writes and any Put() a test made before Start(), so writes_ holds only
    // what follows.
    writes_.clear();
    return *controller_;
  }

  void Receive(std::shared_ptr<Network::JsonMsg const> msg) {
    brain_->FireSyncEvent(std::make_shared<VelClient::ServerTcpMessageEvent>(connection_, msg));
  }
  // The event does not touch client_->connections; a test that expects particular link states
  // fills that list first.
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
    // Three gains and two names for four channels: the empty second gain leaves channel 1 at its
    // stored value, and channel 3 gets none.
    msg->gainOut = {1.5f, std::nullopt, -3.0f};
    msg->chanName = {L"Desk", L"Stage"};
    msg->screensaverText = L"Hello";
    return msg;
  }

  // The record is read-only. To change it, alter a copy and Put() that; to see a later write, call
  // this again.
  VelClient::DeviceStateValue::ConstPtr DeviceState() {
    return Store()->GetValue<VelClient::DeviceStateValue>(L"DeviceState0");
  }
  VelClient::ConnectionStateValue::ConstPtr ConnectionState() {
    return Store()->GetValue<VelClient::ConnectionStateValue>(L"ConnectionState0");
  }

  // Counts log texts, not occurrences: a text holding the part twice adds 1. The count runs over
  // the whole test, so repeated steps compare it with an earlier value.
  int Logged(std::wstring const& part) {
    int n = 0;
    for (std::wstring const& text : env_.Log().Texts()) n += text.find(part) != std::wstring::npos;
    return n;
  }

  // Declared before env_, whose initialiser already uses the folder's path.
  test_support::TempDir folder_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  std::shared_ptr<RecordingConnection> connection_ = std::make_shared<RecordingConnection>();
  // Not owned: the core deletes its controllers in Deinit(), after which this pointer must not be
  // used.
  VelClient::ServerMessageController* controller_ = nullptr;
  std::vector<Write> writes_;
  bool deinitialised_ = false;
};

}  // namespace server_test
