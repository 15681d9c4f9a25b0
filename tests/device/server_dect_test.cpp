// The server-message controller's DECT side: the base boards' reports keep
// the registry and reach the servers; the servers' DECT messages, the
// stored registration mode and the channels' audio presence become frames
// for the boards, byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "device/brain/audio_events.h"
#include "device/dect/dect_board_events.h"
#include "intercom/board/device_board_info.h"
#include "messages/dect/dect_server_msgs.h"
#include "server_controller_fixture.h"

namespace {

using namespace server_test;
using DectByteData = DotMatrix::DectBoardData::DectByteData;
using Report = DotMatrix::DectBoardData::Dect26MClientData;
using VelmoraCommon::DectCtrlType;

// The IPEI of unit "0123456789".
constexpr std::array<std::uint8_t, 5> kIpei = {0x01, 0x23, 0x45, 0x67, 0x89};
// kIpei written as text, two digits for each byte: 0x01 gives "01", 0x89 gives "89". Change both
// together.
constexpr wchar_t kUnit[] = L"0123456789";

// One frame for the boards, as the panel side receives it.
struct Sent {
  // The kEventId of the event that carried the frame, so equal bytes sent through different events
  // still differ.
  unsigned event;
  std::uint8_t command;
  std::uint8_t address;
  std::vector<std::uint8_t> data;  // all 32 bytes
  bool operator==(Sent const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Sent const& sent) {
  out << "event " << sent.event << " cmd " << int(sent.command) << " addr " << int(sent.address)
      << " data";
  // Printed as numbers; a std::uint8_t would go to the stream as a character.
  for (std::uint8_t b : sent.data) out << ' ' << int(b);
  return out;
}

// 32 data bytes: `head`, then `fill`.
std::vector<std::uint8_t> Bytes(std::string const& head, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> bytes(32, fill);
  // A longer head is cut at 32 bytes. A literal ends at its first zero byte, so a head containing
  // one has to be passed as a std::string of explicit length.
  std::memcpy(bytes.data(), head.data(), std::min<std::size_t>(head.size(), 32));
  return bytes;
}

// Adds the boards' side to the fixture: Board() plays a base board's report into the core, and the
// handlers set up here catch the frames going the other way. They are attached to the core before
// Start(), so frames sent during start-up are caught as well.
class ServerDectTest : public ServerMessageControllerTest {
 protected:
  ServerDectTest() {
    env_.Log().SetLogLevel(4);
    Capture<VelClient::DectAbonentOwnNameEvent>();
    Capture<VelClient::DectAbonentRoamingParamEvent>();
    Capture<VelClient::DectUnitUnregistrationEvent>();
    Capture<VelClient::DectRegistrationModeEvent>();
    Capture<VelClient::DectRegistrationCtrlEvent>();
    Capture<VelClient::DectAudioPresenceEvent>();
    // Kept apart from sent_ because this event carries a pair of frames under one header, and the
    // second may be absent.
    brain_->AddEventHandler(
        VelClient::DectPartnerInfoChangedEvent::kEventId, [this](Sync::Event const& event) {
          partners_.push_back(
              static_cast<VelClient::DectPartnerInfoChangedEvent const&>(event).GetData());
        });
  }

  template <class E>
  void Capture() {
    // The frame is copied, as the event need not outlive the call. The reference cast throws
    // std::bad_cast if an event of another class comes under this id.
    brain_->AddEventHandler(E::kEventId, [this](Sync::Event const& event) {
      DectByteData const& frame = dynamic_cast<E const&>(event).GetData();
      sent_.push_back({E::kEventId, static_cast<std::uint8_t>(frame.id), frame.value,
                       std::vector<std::uint8_t>(frame.data, frame.data + 32)});
    });
  }

  // A report of a base board: `code` for the unit `ipei` at unit | base << 4.
  void Board(std::uint8_t code, std::uint8_t address, std::uint8_t parameter,
             std::array<std::uint8_t, 5> const& ipei = kIpei) {
    Report report{};
    report.code = code;
    report.address = address;
    // Bytes 0 to 4 carry the IPEI and byte 5 the parameter; the rest stay zero from the
    // initialiser. Some reports put other content into the IPEI field, such as a version text.
    std::memcpy(report.data, ipei.data(), ipei.size());
    report.data[5] = parameter;
    brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelDect26MClientEvent>(report));
  }
  // Unit kUnit comes up on base 1 as unit 2 (channel 5).
  void UnitUp(DectCtrlType type) { Board(2, 0x12, static_cast<std::uint8_t>(type)); }

  // Writes a copy of the stored device state changed by `change`.
  template <class Change>
  void ChangeState(Change&& change) {
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    // Copies only the DeviceState part into a fresh value. The stored record is shared and
    // read-only, and a new object leaves anyone still holding the old one undisturbed.
    static_cast<VelClient::DeviceState&>(*state) = *DeviceState();
    change(*state);
    Put(L"DeviceState0", state);
  }
  void SetBoards(std::size_t count) {
    ChangeState([count](VelClient::DeviceState& state) {
      // Replaces all boards with blank ones, so versions noted earlier are lost. The index is the
      // board number: with a count of 2, boards 0 and 1 exist.
      state.audio_board_info.assign(count, VelmoraCommon::DeviceBoardInfo{});
    });
  }
  // Before Start() this only prepares the stored mode; afterwards the write reaches the running
  // controller, which may answer with a frame.
  void SetRegistrationMode(VelmoraCommon::DectRegistrationModeType mode) {
    ChangeState([mode](VelClient::DeviceState& state) { state.DectRegistrationMode = mode; });
  }

  // Frames of all captured event types in one list, so a test also checks their order across
  // types.
  std::vector<Sent> sent_;
  std::vector<Sync::DectPartnerInfoChangedEventData> partners_;
};

TEST_F(ServerDectTest, BoardReportsKeepTheRegistryAndReachTheServers) {
  Start();
  // An empty IPEI is no unit: nothing reaches a server.
  Board(1, 0x12, 3, {0, 0, 0, 0, 0});
  EXPECT_EQ(Logged(L"Ignoring DECT unit #2 with empty ID \"0000000000\" connected to base 1"), 1);
  EXPECT_TRUE(client_->buttons.empty());

  Board(1, 0x12, 3);
  Board(0, 0x12, 3);
  using Button = RecordingClient::Button;
  // Code 1 arrives as state 1 and code 0 as state 0, both for button 3. The unit has not come up
  // yet: button reports are passed on without a registration.
  EXPECT_EQ(client_->buttons, (std::vector<Button>{{kUnit, 3, 1}, {kUnit, 3, 0}}));

  UnitUp(DectCtrlType::QN26M);
  UnitUp(DectCtrlType::QN26M);  // no change: no list
  ASSERT_EQ(client_->presenceLists.size(), 1u);
  ASSERT_EQ(client_->presenceLists[0].size(), 1u);
  EXPECT_EQ(client_->presenceLists[0][0].unitId, kUnit);
  EXPECT_EQ(client_->presenceLists[0][0].channelNum, 5u);
  EXPECT_EQ(client_->presenceLists[0][0].ctrlType, DectCtrlType::QN26M);

  Board(3, 0x12, 0);
  Board(3, 0x12, 0);  // already gone
  // One list from the unit coming up and one from the first removal; the second removal changes
  // nothing and adds none.
  ASSERT_EQ(client_->presenceLists.size(), 2u);
  EXPECT_TRUE(client_->presenceLists[1].empty());

  UnitUp(DectCtrlType::QN26);
  Board(6, 0x10, 0);  // base reset forgets every unit
  // The new registration made the third list, the reset of base 1 the fourth. Address 0x10 has
  // unit 0, as the report concerns the base itself.
  ASSERT_EQ(client_->presenceLists.size(), 4u);
  EXPECT_TRUE(client_->presenceLists[3].empty());
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ServerDectTest, ABaseStartingInAnotherModeIsSwitchedToTheStoredOne) {
  // Stored before Start(), so the controller finds Direct in place and has no change to announce;
  // sent_ is still empty further down.
  SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Direct);
  Start();
  UnitUp(DectCtrlType::QN26);
  Board(4, 0x20, 1);  // base 2 starts in Direct: confirmed
  EXPECT_EQ(Logged(L"Confirmed registration mode on base 2"), 1);
  EXPECT_TRUE(sent_.empty());
  // Initialisation forgets the units and says so.
  ASSERT_EQ(client_->presenceLists.size(), 2u);
  // The unit was on base 1 while base 2 started, so the forgetting is not limited to the starting
  // base.
  EXPECT_TRUE(client_->presenceLists[1].empty());

  Board(4, 0x30, 0);  // base 3 starts in Roaming
  // Only base 3 is addressed (0x30), and data byte 0 is 1, the stored Direct mode.
  EXPECT_EQ(sent_, (std::vector<Sent>{{35, 4, 0x30, Bytes("\x01")}}));
}

TEST_F(ServerDectTest, TheStoredRegistrationModeGoesToAllBasesConnectedOrNot) {
  struct Case {
    Velmora::Core::DeviceType type;
    std::uint8_t data0;
  };
  // Roaming (0) on every base the device can hold.
  for (Case const c :
       {Case{Velmora::Core::DeviceType::QN27, 0x30}, Case{Velmora::Core::DeviceType::QN24, 0xF0}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Makes the Roaming write below a real change. In the second round the stored mode is Roaming
    // from the first, so this write sends a frame of its own, which the clear removes.
    SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Direct);
    sent_.clear();
    // The controller is built once, for the first type. The second round changes the type on the
    // core alone and still expects 0xF0, so the controller has to ask the core for the type when
    // it sends.
    if (!controller_) Start(c.type);
    brain_->SetGatewayDevType(c.type);
    SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Roaming);
    std::string const head(1, static_cast<char>(c.data0));
    // One frame serves all bases: the address is 0 and the upper half of data byte 0 marks them,
    // two bits in 0x30 and four in 0xF0.
    EXPECT_EQ(sent_, (std::vector<Sent>{{35, 4, 0, Bytes(head)}}));
  }
  // A write that keeps the mode sends nothing.
  sent_.clear();
  SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Roaming);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ServerDectTest, FirmwareReportsUpdateTheirBoardOnce) {
  // Done before Start(), which empties writes_, so this write is missing from the list compared
  // below.
  SetBoards(2);
  Start();
  // Base 1 reports its version in the IPEI field.
  Board(9, 0x10, 0, {'2', '.', '1', '0', 0});
  VelClient::DeviceStateValue::ConstPtr state = DeviceState();
  // Base 1 updates board 1 directly, without the shift by one that the version answer's slots
  // have. The zero byte ends the text after four characters.
  EXPECT_EQ(state->audio_board_info[1].FirmwareVersion, L"2.10");
  EXPECT_EQ(writes_, (std::vector<Write>{{L"DeviceState0", L"UpdateDeviceHardwareState"}}));

  // Slot 1 of the version answer is board 0; the same version again writes
  // nothing.
  DotMatrix::DectBoardData::VersionAnswerData answer{};
  // The upper digit is the subcode and the lower one the slot, counted from 1: 0x11 is slot 1,
  // board 0. Below, 0x13 means board 2, which does not exist with two boards, and 0x21 has another
  // subcode.
  answer.id = 0x11;
  std::memcpy(answer.version, "V1.02.03", 8);
  for (int i = 0; i < 2; ++i)
    brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelDectVersionEvent>(answer));
  EXPECT_EQ(DeviceState()->audio_board_info[0].FirmwareVersion, L"V1.02.03");
  // The base's own report made the first write and the first version answer the second; the
  // repeated answer added none.
  EXPECT_EQ(writes_.size(), 2u);

  // A slot past the boards, and a subcode that is no DECT board's, change nothing.
  answer.id = 0x13;
  brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelDectVersionEvent>(answer));
  answer.id = 0x21;
  brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelDectVersionEvent>(answer));
  // Only 0x21 is logged under this text; the slot past the boards does not add a second record.
  EXPECT_EQ(Logged(L"Invalid INFO subcode."), 1);
  EXPECT_EQ(writes_.size(), 2u);
}

TEST_F(ServerDectTest, OwnNameAndRoamingFramesForKnownUnitsOnly) {
  Start();
  auto name = std::make_shared<Network::Velmora::JsonMsgDectAbonentOwnName>();
  name->dectUnitId = kUnit;
  name->dectAbonentName = L"Desk1";
  Receive(name);  // not registered yet
  EXPECT_TRUE(sent_.empty());

  UnitUp(DectCtrlType::QN26M2);
  Receive(name);
  // Forty characters, of which the 32 data bytes take "A name of forty characters, cut " with its
  // closing space, leaving no room for padding.
  name->dectAbonentName = L"A name of forty characters, cut at 32!!!";
  Receive(name);
  Board(3, 0x12, 0);
  Board(2, 0x12, 0);  // as a QN26
  name->dectAbonentName = L"Desk1";
  Receive(name);
  // The padding follows the handset type: as a QN26M2 the unit gets "Desk1" filled up with ';',
  // and after it comes back as a QN26 the same name is filled with zeros.
  EXPECT_EQ(sent_, (std::vector<Sent>{
                       {32, 1, 0x12, Bytes("Desk1", ';')},
                       {32, 1, 0x12, Bytes("A name of forty characters, cut ")},
                       {32, 1, 0x12, Bytes("Desk1")},
                   }));

  sent_.clear();
  auto roaming = std::make_shared<Network::Velmora::JsonMsgDectAbonentRoamingParam>();
  roaming->dectUnitId = kUnit;
  Receive(roaming);
  Receive(roaming);  // the unit has these already
  // The same message object is altered and sent again, so the controller notices the change only
  // if it kept its own copy of the earlier values.
  roaming->roamingParam.RssiForConnect = 90;
  Receive(roaming);
  std::vector<std::uint8_t> params(32, 0);
  roaming->roamingParam.CopyParamToArr(params.data(), 32, roaming->roamingParam);
  // Three messages, two frames: the unchanged repeat is held back.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], (Sent{33, 6, 0x12, params}));
  // The expected bytes come from the message's own conversion, so these two checks fix the place
  // of RssiForConnect independently: byte 1, with 95 before the change and 90 after.
  EXPECT_EQ(params[1], 90);
  EXPECT_EQ(sent_[0].data[1], 95);
}

TEST_F(ServerDectTest, UnregistrationOnlyInDirectModeAndOnlyForBoardChannels) {
  SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Roaming);
  Start();
  auto msg = std::make_shared<Network::Velmora::JsonMsgDectUnregistration>();
  // Channels 5 and 0 belong to boards, 16 does not. The bad entry stands in the middle to show
  // that the one after it is still handled.
  msg->infos = {{kUnit, 5}, {L"aabbccddee", 16}, {L"0a0b0c0d0e", 0}};
  Receive(msg);
  // Logged once for the whole message, not once for each of its three entries.
  EXPECT_EQ(Logged(L"sending unregistration request only allowed in 'Direct' mode"), 1);
  EXPECT_TRUE(sent_.empty());

  SetRegistrationMode(VelmoraCommon::DectRegistrationModeType::Direct);
  // Switching the mode sends a frame of its own, which is not part of this check.
  sent_.clear();
  Receive(msg);
  // The IPEI goes out with the id's last digit pair first.
  std::string const ipei5 = {'\x89', '\x67', '\x45', '\x23', '\x01'};
  std::string const ipei0 = {'\x0e', '\x0d', '\x0c', '\x0b', '\x0a'};
  // No unit ever came up here, so the addresses follow from the channels: base = channel / 4, unit
  // = channel % 4 + 1. Channel 5 gives base 1 and unit 2, 0x12; channel 0 gives base 0 and unit 1,
  // 0x01.
  EXPECT_EQ(sent_, (std::vector<Sent>{{34, 3, 0x12, Bytes(ipei5)}, {34, 3, 0x01, Bytes(ipei0)}}));
  EXPECT_EQ(
      Logged(L"ASSERT(!L\"Invalid channel number\") Method=_HandleServerMsgDectUnregistration"), 1);
}

// The operation mode is the same in both cases; only the connection state tells speaking from
// silence.
VelmoraCommon::IntercomState Speaking(bool speaking) {
  VelmoraCommon::IntercomStateData data;
  data.OperationMode = VelmoraCommon::IntercomOperationMode::OffSpeak;
  data.ConnectState = speaking ? VelmoraCommon::IntercomConnectionState::Speak
                               : VelmoraCommon::IntercomConnectionState::Off;
  return VelmoraCommon::IntercomState(data);
}

VelmoraCommon::DectPartnerInfo Partner(std::wstring const& id, std::wstring const& name,
                                       bool selfSpeaks, bool partnerSpeaks, bool connected) {
  VelmoraCommon::DectPartnerInfo partner;
  partner.PartnerInfo.Ref.Id = id;
  partner.PartnerInfo.Name = name;
  partner.SelfIntercomState = Speaking(selfSpeaks);
  partner.PartnerIntercomState = Speaking(partnerSpeaks);
  partner.NetworkState = connected ? VelmoraCommon::IntercomNetworkStatus::NetConnected
                                   : VelmoraCommon::IntercomNetworkStatus::NetDisconnected;
  return partner;
}

TEST_F(ServerDectTest, PartnerListsBecomeTheHandsetsIndicatorsAndNames) {
  // Checks the helper first: if its state did not count as speaking, the indicator bits expected
  // below would mean nothing.
  ASSERT_TRUE(Speaking(true).IsSpeaking());
  Start();
  auto msg = std::make_shared<Network::Velmora::JsonMsgDectPartnerInfoList>();
  msg->dectUnitId = kUnit;
  msg->partnerInfos = {
      Partner(L"a", L"Alpha", true, true, true),
      Partner(L"b", L"Bravo-long", false, true, false),  // speaks, but not connected
      Partner(L"", L"Ghost", true, false, true),         // no abonent: its bit is cleared
      Partner(L"d", L"D", false, true, true),
      Partner(L"e", L"Echo", true, true, true),  // past the fourth: not shown
      Partner(L"f", L"Fox", true, true, true),
  };
  Receive(msg);
  EXPECT_TRUE(partners_.empty());  // unknown unit

  UnitUp(DectCtrlType::QN26M);
  Receive(msg);
  ASSERT_EQ(partners_.size(), 1u);
  Sync::DectPartnerInfoChangedEventData const& m = partners_[0];
  EXPECT_EQ(static_cast<int>(m.id), 0);
  EXPECT_EQ(m.address, 0x12);
  EXPECT_EQ(m.value, 0x01);
  // Stops the test here if a frame is absent, as both pointers are followed below.
  ASSERT_TRUE(m.first && m.second);
  EXPECT_EQ(static_cast<int>(m.first->id), 2);
  EXPECT_EQ(m.first->value, 0x12);
  // Bits 0 to 3 show which of the four partners speaks, bits 4 to 7 to whom the unit itself
  // speaks. Alpha sets bits 0 and 4 and D sets bit 3, which makes 0x19; Bravo is not connected and
  // Ghost has no id, so neither sets a bit.
  EXPECT_EQ(std::vector<std::uint8_t>(m.first->data, m.first->data + 32), Bytes("\x19"));
  // Eight bytes for each of the four partners, cut or filled with 0x98; the one without an id gets
  // eight fill bytes. The literal is split because a hex escape takes in all hex digits that
  // follow, and the B of "Bravo" and the D would be read as part of it.
  std::string names =
      "Alpha\x98\x98\x98"
      "Bravo-lo"
      "\x98\x98\x98\x98\x98\x98\x98\x98"
      "D";
  EXPECT_EQ(std::vector<std::uint8_t>(m.second->data, m.second->data + 32), Bytes(names, 0x98));

  // A QN26 handset has one indicator for all partners and no names.
  partners_.clear();
  Board(3, 0x12, 0);
  UnitUp(DectCtrlType::QN26);
  Receive(msg);
  ASSERT_EQ(partners_.size(), 1u);
  EXPECT_EQ(partners_[0].value, 0x01);
  EXPECT_FALSE(partners_[0].second);
  // The partners are merged into one: bit 0 is set because a connected partner speaks, bit 4
  // because the unit speaks to one, which makes 0x11.
  EXPECT_EQ(std::vector<std::uint8_t>(partners_[0].first->data, partners_[0].first->data + 32),
            Bytes("\x11"));
}

TEST_F(ServerDectTest, AudioPresenceLightsTheUnitOnThatChannel) {
  Start();
  // Follow the values, not the parameter name: true arrives at the unit as data byte 1, false as
  // 0.
  auto presence = [this](std::wstring channel, bool silent, std::uint32_t source) {
    brain_->FireSyncEvent(
        std::make_shared<Sync::AudioPresenceStateEvent>(std::move(channel), silent, source));
  };
  presence(L"5", true, 0);  // no unit yet
  UnitUp(DectCtrlType::QN26);
  presence(L"5", true, 0);
  presence(L"5", false, 0);
  presence(L"5", true, 1);  // another source
  presence(L"6", true, 0);  // no unit there
  presence(L"x5", true, 0);
  presence(L"", true, 0);
  // Of the eight events only the two for channel 5 from source 0, sent once the unit is up, become
  // frames. The second has 32 zero bytes.
  EXPECT_EQ(sent_, (std::vector<Sent>{{38, 7, 0x12, Bytes("\x01")}, {38, 7, 0x12, Bytes("")}}));
}

}  // namespace
