/*
 * Checks the JSON text that the device records write and what they take from complete, partial and
 * malformed input. The usual path fills a record, writes it with GetToJson, compares the exact
 * text, then reads it into a second record with SetFromJson and compares the two. Records differ
 * in how they treat an absent key: it may become a plain default, become an unknown optional, or
 * leave the old member alone. ConnectionState also derives summary states from its four links, and
 * these together with the active server decide which peer parameters it hands out.
 */
#include <gtest/gtest.h>

#include "base/json/json_value.h"
#include "intercom/device/connection_info.h"
#include "intercom/device/connection_state.h"
#include "intercom/device/device_capabilities.h"
#include "intercom/device/device_version.h"
#include "json_text.h"

namespace {

using namespace Velmora::Core;
using namespace intercom_test;
using CS = ClientConnectionState;

TEST(ConnectionInfo, NewInstallationValuesAndTypeId) {
  ConnectionInfo info;
  info.InitNewStruct();
  EXPECT_EQ(info.SelfIpAddr1, L"127.0.0.1");
  EXPECT_EQ(info.SelfIpAddr2, L"");
  EXPECT_EQ(info.SelfRtpPort, 17777);
  EXPECT_EQ(info.ServerIpAddrA1, L"127.0.0.1");
  EXPECT_EQ(info.ServerIpAddrA2, L"");
  EXPECT_EQ(info.ServerTcpPortA, 15352);
  // Server B differs from server A by address alone, since both defaults use port 15352.
  EXPECT_EQ(info.ServerIpAddrB1, L"127.0.0.3");
  EXPECT_EQ(info.ServerIpAddrB2, L"");
  EXPECT_EQ(info.ServerTcpPortB, 15352);
  EXPECT_TRUE(info.ServerSecureTcpA);
  EXPECT_TRUE(info.ServerSecureTcpB);
  EXPECT_EQ(std::wstring(ConnectionInfoTypeId), L"VelConnectionInfo");
}

// SelfIpAddr2 and ServerSecureTcpB are moved away from their initial values, so a reader that
// merely reapplied InitNewStruct would fail the final comparison.
TEST(ConnectionInfo, JsonFormAndRoundTrip) {
  ConnectionInfo info;
  info.InitNewStruct();
  info.SelfIpAddr2 = L"10.0.0.2";
  info.ServerSecureTcpB = false;
  JSON::Value v;
  info.GetToJson(v);
  EXPECT_EQ(v.GetString(),
            L"{\"SelfIpAddr1\":\"127.0.0.1\",\"SelfIpAddr2\":\"10.0.0.2\",\"SelfRtpPort\":17777,"
            L"\"ServerIpAddrA1\":\"127.0.0.1\",\"ServerIpAddrA2\":\"\",\"ServerIpAddrB1\":"
            L"\"127.0.0.3\",\"ServerIpAddrB2\":\"\",\"ServerSecureTcpA\":true,"
            L"\"ServerSecureTcpB\":false,\"ServerTcpPortA\":15352,\"ServerTcpPortB\":15352}");
  ConnectionInfo back;
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back, info);
}

// Reading overwrites the whole record. An absent key doesn't fall back to the InitNewStruct value:
// the loopback address becomes empty text and the secure flags become false.
TEST(ConnectionInfo, MissingOrUnconvertibleKeysReadAsEmptyZeroAndFalse) {
  ConnectionInfo info;
  info.InitNewStruct();
  EXPECT_TRUE(info.SetFromJson(Parse(L"{}")));
  EXPECT_EQ(info.SelfIpAddr1, L"");
  EXPECT_EQ(info.ServerIpAddrB1, L"");
  EXPECT_EQ(info.SelfRtpPort, 0);
  EXPECT_EQ(info.ServerTcpPortA, 0);
  EXPECT_FALSE(info.ServerSecureTcpA);
  EXPECT_FALSE(info.ServerSecureTcpB);
  // A default-constructed record is not the same as one read from an empty object, so neither can
  // stand in for the other.
  EXPECT_NE(info, ConnectionInfo());

  // A port is an integer from 0 to 65535; anything else is 0.
  const wchar_t* ports[] = {L"65536", L"-1", L"15352.0", L"\"15352\"", L"4294982648", L"null"};
  // 4294982648 is 4294967296 + 15352, so narrowing before the range check would yield a believable
  // 15352. Likewise -1 would wrap to 65535. 15352.0 and the quoted number have the right value but
  // the wrong kind.
  for (const wchar_t* port : ports) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    // Puts the port back to 15352 before each read, so the 0 checked below must come from that
    // read and not from the previous pass.
    info.InitNewStruct();
    info.SetFromJson(Parse((std::wstring(L"{\"ServerTcpPortA\":") + port + L"}").c_str()));
    EXPECT_EQ(info.ServerTcpPortA, 0);
  }
  // The top of the port range is accepted. Conversion depends on the target: the number 7 does not
  // become text, but the number 1 does become true.
  info.SetFromJson(Parse(L"{\"ServerTcpPortA\":65535,\"SelfIpAddr1\":7,\"ServerSecureTcpA\":1}"));
  EXPECT_EQ(info.ServerTcpPortA, 65535);
  EXPECT_EQ(info.SelfIpAddr1, L"");
  EXPECT_TRUE(info.ServerSecureTcpA);
  EXPECT_TRUE(info.SetFromJson(Parse(L"[1,2]")));  // not an object: every default
  EXPECT_EQ(info.ServerTcpPortA, 0);
}

// These members are optional: an unset one gets no key at all, and an absent key makes the member
// unset again on reading.
TEST(PeerRtpParams, OnlyKnownMembersTravel) {
  PeerRtpParams peer;
  JSON::Value v = Parse(L"{\"stale\":1}");
  // Writing replaces the content of the target, so the "stale" key is gone even though the record
  // has nothing to put in its place.
  peer.GetToJson(v);
  EXPECT_EQ(v.GetString(), L"{}");
  peer.PeerRtpIpAddr1 = L"10.1.1.1";
  peer.PeerRtpPort = 5004;
  peer.GetToJson(v);
  EXPECT_EQ(v.GetString(), L"{\"PeerRtpIpAddr1\":\"10.1.1.1\",\"PeerRtpPort\":5004}");

  PeerRtpParams back;
  back.PeerRtpIpAddr0 = L"stays?";
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back, peer);  // the missing address became unknown
  EXPECT_FALSE(back.PeerRtpIpAddr0.has_value());

  // A bad value makes the member unknown here, whereas ConnectionInfo turns a bad port into 0.
  // 70000 is above the 65535 limit, and a number is not accepted as an address.
  back.SetFromJson(Parse(L"{\"PeerRtpIpAddr0\":1,\"PeerRtpPort\":70000}"));
  EXPECT_FALSE(back.PeerRtpIpAddr0.has_value());
  EXPECT_FALSE(back.PeerRtpPort.has_value());

  // Presence counts in equality.
  PeerRtpParams a, b;
  // A known port 0 and an unknown port are different states, so code must test has_value rather
  // than compare with zero.
  b.PeerRtpPort = 0;
  EXPECT_NE(a, b);
}

// The input contradicts itself on purpose: its summary keys say Disconnected while link B1 is
// Connected. Server A combines NotConfigured and Disconnected into Disconnected, B combines
// Disconnected and Connected into Connected, and one connected server makes the overall state
// Connected.
TEST(ConnectionState, ReadingDerivesTheOverallStateAndIgnoresItsKeys) {
  ConnectionState state;
  EXPECT_TRUE(state.SetFromJson(
      Parse(L"{\"ConnectionStateA0\":\"NotConfigured\",\"ConnectionStateB1\":\"Connected\","
            L"\"OverallConnState\":\"Disconnected\",\"ConnectionStateB\":\"Disconnected\"}")));
  EXPECT_EQ(state.ConnectionStateA0, CS::NotConfigured);
  EXPECT_EQ(state.ConnectionStateA1, CS::Disconnected);
  EXPECT_EQ(state.ConnectionStateB0, CS::Disconnected);
  EXPECT_EQ(state.ConnectionStateB1, CS::Connected);
  EXPECT_EQ(state.ConnectionStateA, CS::Disconnected);
  EXPECT_EQ(state.ConnectionStateB, CS::Connected);
  EXPECT_EQ(state.OverallConnState, CS::Connected);
  // With no "ActiveServer" key the role is A, although only B has a connected link. The peer
  // follows that role and not the server that is really connected.
  EXPECT_EQ(state.ActiveServer, ActiveServerRole::A);
  // The result points into the state object itself, so it must not outlive that object.
  EXPECT_EQ(state.GetPeerRtpParams(), &state.RtpA);
}

TEST(ConnectionState, ReadingStatesRolesAndPeers) {
  ConnectionState state;
  // Set beforehand to show that a nested peer record survives a read that doesn't mention it.
  state.RtpB.PeerRtpPort = 9;
  // Other texts than the two states are NotConfigured; other kinds are
  // Disconnected; only "B" makes B active.
  state.SetFromJson(
      Parse(L"{\"ConnectionStateA0\":\"connected\",\"ConnectionStateA1\":1,\"ConnectionStateB0\":"
            L"\"Connected\",\"ActiveServer\":\"b\",\"RtpA\":{\"PeerRtpPort\":5004}}"));
  EXPECT_EQ(state.ConnectionStateA0, CS::NotConfigured);
  EXPECT_EQ(state.ConnectionStateA1, CS::Disconnected);
  EXPECT_EQ(state.ConnectionStateB0, CS::Connected);
  EXPECT_EQ(state.ActiveServer, ActiveServerRole::A);
  EXPECT_EQ(state.RtpA.PeerRtpPort, 5004);
  EXPECT_EQ(state.RtpB.PeerRtpPort, 9);  // no "RtpB": the peer stays

  // Only a link of A is connected now, yet the peer is RtpB: the overall state decides whether
  // there is a peer, and ActiveServer decides which one.
  state.SetFromJson(Parse(L"{\"ConnectionStateA1\":\"Connected\",\"ActiveServer\":\"B\"}"));
  EXPECT_EQ(state.ActiveServer, ActiveServerRole::B);
  EXPECT_EQ(state.GetPeerRtpParams(), &state.RtpB);
  const ConnectionState& constState = state;
  EXPECT_EQ(constState.GetPeerRtpParams(), &state.RtpB);
}

TEST(ConnectionState, NoPeerWhileDisconnectedWhateverTheActiveServer) {
  for (ActiveServerRole role : {ActiveServerRole::A, ActiveServerRole::B}) {
    ConnectionState state;
    state.ConnectionStateA0 = CS::NotConfigured;
    state.ConnectionStateB1 = CS::NotConfigured;
    state.ActiveServer = role;
    // Assigning link states directly does not refresh the summary members, so this call has to
    // follow. SetFromJson derives them by itself.
    state.SetOverallConnectionState();
    EXPECT_EQ(state.OverallConnState, CS::Disconnected);
    EXPECT_EQ(state.GetPeerRtpParams(), nullptr);
  }
}

// The derived states must be up to date before writing, because GetToJson puts them into the text.
// Reading ignores those keys and derives them again, and the round trip shows that both ways
// agree.
TEST(ConnectionState, JsonFormRoundTripAndEquality) {
  ConnectionState state;
  state.ConnectionStateA1 = CS::Connected;
  state.ConnectionStateB0 = CS::NotConfigured;
  state.ActiveServer = ActiveServerRole::B;
  state.RtpB.PeerRtpIpAddr0 = L"10.0.0.9";
  state.SetOverallConnectionState();
  JSON::Value v = Parse(L"{\"stale\":true}");
  state.GetToJson(v);
  EXPECT_EQ(v.GetString(),
            L"{\"ActiveServer\":\"B\",\"ConnectionStateA\":\"Connected\",\"ConnectionStateA0\":"
            L"\"Disconnected\",\"ConnectionStateA1\":\"Connected\",\"ConnectionStateB\":"
            L"\"Disconnected\",\"ConnectionStateB0\":\"NotConfigured\",\"ConnectionStateB1\":"
            L"\"Disconnected\",\"OverallConnState\":\"Connected\",\"RtpA\":{},\"RtpB\":"
            L"{\"PeerRtpIpAddr0\":\"10.0.0.9\"}}");
  ConnectionState back;
  back.SetFromJson(v);
  EXPECT_EQ(back, state);
  // Equality reaches into the nested peer records, even that of the server which is not active.
  back.RtpA.PeerRtpPort = 1;
  EXPECT_FALSE(back == state);
}

TEST(DeviceVersion, JsonRoundTripAndMissingKeys) {
  // Members are initialized in the order build version, build date, hardware firmware, front
  // firmware text "3.1", which is not the key order of the JSON below.
  DeviceVersion version{L"2.4.1", L"Mar  5 2024", L"1.8", L"3.1"};
  JSON::Value v;
  version.GetToJson(v);
  EXPECT_EQ(v.GetString(),
            L"{\"BuildDate\":\"Mar  5 2024\",\"BuildVersion\":\"2.4.1\",\"FpFirmware\":\"3.1\","
            L"\"HwFirmware\":\"1.8\"}");
  DeviceVersion back;
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back, version);
  // The number 1.8 is not taken as text, so HwFirmware becomes empty along with the absent
  // members.
  back.SetFromJson(Parse(L"{\"HwFirmware\":1.8}"));
  EXPECT_EQ(back, DeviceVersion());
  EXPECT_EQ(std::wstring(DeviceVersionTypeId), L"DeviceVersion");
}

// The comparison is strict and goes part by part as numbers: 1.10 is higher than 1.8 because 10
// exceeds 8, though as text or as a decimal it would be lower. Both sides need exactly two parts
// made of digits. The exception is an empty b, below which a valid a such as 1.8 counts as higher.
// False therefore means either "not higher" or "not comparable", and a caller can't tell which.
TEST(DeviceVersion, HardwareFirmwareComparison) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool higher;
  };
  const Case cases[] = {
      {L"1.9", L"1.8", true},     {L"1.8", L"1.8", false},   {L"1.8", L"", true},
      {L"", L"1.0", false},       {L"", L"", false},         {L"1", L"0.1", false},
      {L"1.9", L"1", false},      {L"1.2.3", L"1.0", false}, {L"1.0", L"1.2.3", false},
      {L"1.a", L"1.0", false},    {L"1.0", L"x.0", false},   {L"1234.567", L"1.0", false},
      {L"123.567", L"1.0", true}, {L"1.10", L"1.8", true},   {L"2.0", L"1.9", true},
      {L"1.8", L"1.10", false},   {L"1.9", L"2.0", false},   {L"01.9", L"1.8", true},
      {L"1.", L"1.0", false},     {L".5", L"0.1", false},    {L"1.5", L"1.", false},
      {L"-1.5", L"1.0", false},   {L"+2.0", L"1.0", false},  {L"1.5 ", L"1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceVersion::CompareHardwareFirmwareVersionIsHigher(c.a, c.b), c.higher)
        << "a '" << c.a << "' b '" << c.b << "'";
  }
}

TEST(DeviceVersion, NumberCheck) {
  // Empty text passes because it holds no character that is not a digit. A caller that needs an
  // actual number must test for emptiness separately.
  EXPECT_TRUE(DeviceVersion::NumberCheck(L""));
  EXPECT_TRUE(DeviceVersion::NumberCheck(L"0123456789"));
  EXPECT_FALSE(DeviceVersion::NumberCheck(L"1.8"));
  EXPECT_FALSE(DeviceVersion::NumberCheck(L"-1"));
  EXPECT_FALSE(DeviceVersion::NumberCheck(L"١"));  // a digit of another script
}

TEST(VelDeviceCapabilities, PresentMembersTravelAndReadingRules) {
  VelDeviceCapabilities caps;
  JSON::Value v;
  caps.GetToJson(v);
  // With no member set the value stays Undefined instead of becoming {}, so a caller can't count
  // on finding an object after the call.
  EXPECT_EQ(v.Type(), JSON::ObjectType_Undefined);  // nothing added
  caps.RtpOverTcp = true;
  caps.Service = ServiceType::Logging;
  caps.GetToJson(v);
  EXPECT_EQ(v.GetString(), L"{\"rtp-over-tcp\":true,\"service-type\":\"Logging\"}");
  VelDeviceCapabilities back;
  back.SetFromJson(v);
  EXPECT_EQ(back, caps);

  // A service type that is not a text keeps the member; an unknown text is
  // Undefined; no "rtp-over-tcp" makes that member unknown.
  back.SetFromJson(Parse(L"{\"service-type\":5}"));
  // Logging is left over from the previous read, so reusing one record for several inputs can
  // carry an old service type forward.
  EXPECT_EQ(back.Service, ServiceType::Logging);
  EXPECT_FALSE(back.RtpOverTcp.has_value());
  // The service text must match exactly, including case. The number 0 is a present false, which
  // differs from the unknown left by the text "yes" below.
  back.SetFromJson(Parse(L"{\"service-type\":\"logging\",\"rtp-over-tcp\":0}"));
  EXPECT_EQ(back.Service, ServiceType::Undefined);
  EXPECT_EQ(back.RtpOverTcp, false);
  back.SetFromJson(Parse(L"{\"rtp-over-tcp\":\"yes\"}"));
  EXPECT_FALSE(back.RtpOverTcp.has_value());
}

}  // namespace
