/*
 * Checks the conversions between numbers and names for device types, service types, test modes,
 * system names and client connection states, along with the small rules built on those types. Each
 * name table lists the expected pairs once, and the helpers of name_table.h run the converters
 * over it in both directions and on inputs that have no row. What a miss gives differs from type
 * to type, so each test states its own fallback. The rule tests then check predicates against
 * explicit expectations.
 */
#include <gtest/gtest.h>

#include "intercom/device/client_connection_state.h"
#include "intercom/device/device_type.h"
#include "intercom/device/service_type.h"
#include "intercom/device/system_name.h"
#include "intercom/device/test_mode.h"
#include "name_table.h"

namespace {

using namespace Velmora::Core;
using namespace intercom_test;

// The numbers run from 0 to 27 without a gap. A new type at 28 needs a row here and one in the
// predicate table, and the checks that use 28 as an unknown number must move on.
const std::vector<NameRow> kDeviceTypes = {
    {0, L"None"},     {1, L"QN24"},    {2, L"QN27"},      {3, L"Desktop"}, {4, L"QN21"},
    {5, L"QN22"},     {6, L"QN23"},    {7, L"QN23P"},     {8, L"QN25"},    {9, L"QN26"},
    {10, L"QN26M"},   {11, L"QN26M2"}, {12, L"QN28"},     {13, L"QN30"},   {14, L"QN32"},
    {15, L"QN36"},    {16, L"QN36S"},  {17, L"QN40"},     {18, L"QN44"},   {19, L"QN60"},
    {20, L"QN60T"},   {21, L"QN52"},   {22, L"SipProxy"}, {23, L"Trunk"},  {24, L"Ingest"},
    {25, L"Virtual"}, {26, L"DECT"},   {27, L"PLEXOR"},
};

TEST(DeviceTypeNames, EveryTypeBothWaysAndNoneForAMiss) {
  ExpectRowsBothWays<DeviceType>(kDeviceTypes, DeviceTypeToStr, StrToDeviceType);
  ExpectMissesReadAs(kDeviceTypes, StrToDeviceType, 0);
  // A number without a row writes as "None", which is also the text of row 0, so it does not
  // survive a round trip: 28 comes back as 0.
  ExpectNumbersWriteAs<DeviceType>({28, -1, 100}, DeviceTypeToStr, L"None");
  // The lambda gives the optional-text reader a plain string parameter; the absent text is checked
  // on its own below.
  ExpectMissesReadAs(
      kDeviceTypes, [](const std::wstring& t) { return StrOptToDeviceType(t); }, 0);
  EXPECT_EQ(StrOptToDeviceType(std::nullopt), DeviceType::None);
}

// StrToDeviceType answers 0 both for the text "None" and for an unknown text. Code that must tell
// the two apart needs the optional readers.
TEST(DeviceTypeNames, OptionalReadersTellNoneFromAMiss) {
  ExpectOptionalReader(kDeviceTypes, StrToDeviceTypeOpt);
  ExpectOptionalTextReader(kDeviceTypes, StrOptToDeviceTypeOpt);
}

TEST(DeviceTypePredicates, ExactSetsOverEveryType) {
  struct Expect {
    const wchar_t* name;
    bool qnxx, intercom, gateway, isVirtual;
  };
  // The sets overlap without containing one another: QN52 is Qnxx but not intercom, while Desktop,
  // SipProxy and Trunk are intercom but not Qnxx. The gateways QN24 and QN27 belong to neither.
  const Expect cases[] = {
      {L"None", false, false, false, false},    {L"QN24", false, false, true, false},
      {L"QN27", false, false, true, false},     {L"Desktop", false, true, false, false},
      {L"QN21", true, true, false, false},      {L"QN22", true, true, false, false},
      {L"QN23", true, true, false, false},      {L"QN23P", true, true, false, false},
      {L"QN25", true, true, false, false},      {L"QN26", false, false, false, false},
      {L"QN26M", false, false, false, false},   {L"QN26M2", false, false, false, false},
      {L"QN28", true, true, false, false},      {L"QN30", true, true, false, false},
      {L"QN32", true, true, false, false},      {L"QN36", true, true, false, false},
      {L"QN36S", true, true, false, false},     {L"QN40", true, true, false, false},
      {L"QN44", true, true, false, false},      {L"QN60", true, true, false, false},
      {L"QN60T", true, true, false, false},     {L"QN52", true, false, false, false},
      {L"SipProxy", false, true, false, false}, {L"Trunk", false, true, false, false},
      {L"Ingest", false, false, false, false},  {L"Virtual", false, false, false, true},
      {L"DECT", false, false, false, true},     {L"PLEXOR", false, false, false, false},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.name);
    // Names must be spelled as in kDeviceTypes, because a misspelt one reads as None and the row
    // would then test None.
    const DeviceType type = StrToDeviceType(c.name);
    EXPECT_EQ(IsDeviceTypeQnxx(type), c.qnxx);
    EXPECT_EQ(IsIntercomDevice(type), c.intercom);
    EXPECT_EQ(IsGatewayDevice(type), c.gateway);
    EXPECT_EQ(IsVirtualDevice(type), c.isVirtual);
  }
  EXPECT_FALSE(IsDeviceTypeQnxx(static_cast<DeviceType>(28)));
  EXPECT_FALSE(IsIntercomDevice(static_cast<DeviceType>(28)));
}

const std::vector<NameRow> kServiceTypes = {
    {0, L"Undefined"},        {1, L"Logging"},   {2, L"Generator"},
    {3, L"RtpProxy"},         {4, L"SharedMem"}, {5, L"Aes67"},
    {6, L"SysAudio"},         {7, L"Velmora"},   {8, L"HttpStreamer"},
    {9, L"VoiceRecognition"}, {10, L"Meter"},
};

TEST(ServiceTypeNames, EveryTypeBothWaysAndUndefinedForAMiss) {
  ExpectRowsBothWays<ServiceType>(kServiceTypes, ServiceTypeToStr, StrToServiceType);
  ExpectMissesReadAs(kServiceTypes, StrToServiceType, 0);
  // Unlike DeviceTypeToStr, this writer does not fall back to the name of row 0, although the
  // reader falls back to number 0.
  ExpectNumbersWriteAs<ServiceType>({11, 255}, ServiceTypeToStr, L"");
}

TEST(ServiceTypeRules, ServiceDevicesAndAudioDirections) {
  // Device type and service both count: PLEXOR passes with Logging but not with RtpProxy, and
  // Ingest fails even with Logging.
  EXPECT_TRUE(IsServiceDevice(DeviceType::PLEXOR, ServiceType::Undefined));
  EXPECT_TRUE(IsServiceDevice(DeviceType::PLEXOR, ServiceType::Logging));
  EXPECT_TRUE(IsServiceDevice(DeviceType::PLEXOR, ServiceType::Generator));
  EXPECT_FALSE(IsServiceDevice(DeviceType::PLEXOR, ServiceType::RtpProxy));
  EXPECT_FALSE(IsServiceDevice(DeviceType::Ingest, ServiceType::Logging));

  struct Case {
    ServiceType service;
    bool flag, input, output;
  };
  // The flag swaps the direction of the one-way services: Logging has only input without it and
  // only output with it, and Generator is the reverse. Meter and Undefined show both directions
  // for the flag tried here.
  const Case cases[] = {
      {ServiceType::Logging, false, true, false},   {ServiceType::Logging, true, false, true},
      {ServiceType::Generator, false, false, true}, {ServiceType::Generator, true, true, false},
      {ServiceType::Meter, false, true, true},      {ServiceType::Undefined, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "service " << Number(c.service) << " flag " << c.flag);
    EXPECT_EQ(IsAudioInputPresent(c.service, c.flag), c.input);
    EXPECT_EQ(IsAudioOutputPresent(c.service, c.flag), c.output);
  }
}

// Number 11 is left out on purpose of the numbering: 10 is followed by 12, and NotSet stands apart
// at 255.
const std::vector<NameRow> kTestModes = {
    {0, L"Off"},         {1, L"Tone"},    {2, L"Loop"},         {3, L"LoopAndTone"},
    {4, L"LoopBack"},    {5, L"Tone2"},   {6, L"LoopAndTone2"}, {7, L"ToneServer"},
    {8, L"Tone2Server"}, {9, L"ToneAll"}, {10, L"Tone2All"},    {12, L"PlayAudioFile"},
    {255, L"NotSet"},
};

TEST(TestModeNames, EveryModeBothWaysOffForAMissAndNoEleven) {
  ExpectRowsBothWays<ETestMode>(kTestModes, TestModeToStr, StrToTestMode);
  ExpectMissesReadAs(kTestModes, StrToTestMode, 0);
  ExpectOptionalReader(kTestModes, StrToTestModeOpt);
  ExpectOptionalTextReader(kTestModes, StrOptToTestModeOpt);
  // Tries the gap at 11 and the unused numbers next to 12 and 255.
  ExpectNumbersWriteAs<ETestMode>({11, 13, 254}, TestModeToStr, L"");
}

TEST(TestModeRules, OnlyTheLoopingModesLoop) {
  for (const NameRow& row : kTestModes) {
    const std::wstring name = row.name;
    // LoopBack does not count as looping despite its name; only modes 2, 3 and 6 do.
    const bool loop = name == L"Loop" || name == L"LoopAndTone" || name == L"LoopAndTone2";
    EXPECT_EQ(IsTestModeLoop(static_cast<ETestMode>(row.number)), loop) << row.number;
  }
}

const std::vector<NameRow> kSystemNames = {
    {0, L"Undefined"}, {1, L"Windows"}, {2, L"Linux"},   {3, L"FreeBSD"},
    {4, L"macOS"},     {5, L"iOS"},     {6, L"Android"},
};

TEST(SystemNames, EveryNameBothWaysAndThisSystem) {
  ExpectRowsBothWays<SystemName>(kSystemNames, SystemNameToStr, StrToSystemName);
  ExpectMissesReadAs(kSystemNames, StrToSystemName, 0);
  ExpectNumbersWriteAs<SystemName>({7}, SystemNameToStr, L"");
  // This expectation holds only for a Linux build.
  EXPECT_EQ(GetSystemName(), SystemName::Linux);
  EXPECT_FALSE(IsCircularDefined());
}

TEST(ClientConnectionStateNames, TwoExactTextsAndNotConfiguredForTheRest) {
  const std::vector<NameRow> rows = {
      {0, L"Disconnected"}, {1, L"Connected"}, {2, L"NotConfigured"}};
  ExpectRowsBothWays<ClientConnectionState>(rows, ClientConnectionStateToStr,
                                            StrToClientConnectionState);
  ExpectMissesReadAs(rows, StrToClientConnectionState, 2);
  // Unknown numbers and unknown texts both end at NotConfigured, which is number 2 here and not 0
  // as in the tables above.
  ExpectNumbersWriteAs<ClientConnectionState>({3, 7, 0xFFFFFFFF}, ClientConnectionStateToStr,
                                              L"NotConfigured");

  // The optional reader knows only the two real states.
  EXPECT_EQ(StrOptToClientConnectionStateOpt(L"Connected"), ClientConnectionState::Connected);
  EXPECT_EQ(StrOptToClientConnectionStateOpt(L"Disconnected"), ClientConnectionState::Disconnected);
  EXPECT_EQ(StrOptToClientConnectionStateOpt(L"NotConfigured"), std::nullopt);
  EXPECT_EQ(StrOptToClientConnectionStateOpt(L"connected"), std::nullopt);
  EXPECT_EQ(StrOptToClientConnectionStateOpt(std::nullopt), std::nullopt);

  // The default is Disconnected, while StrToClientConnectionState gives NotConfigured for a miss,
  // so a default and a failed read are different answers.
  EXPECT_EQ(ClientConnectionStateString.defaultValue, ClientConnectionState::Disconnected);
  EXPECT_EQ(ClientConnectionStateString.toText(ClientConnectionState::Connected), L"Connected");
  EXPECT_EQ(ClientConnectionStateString.fromText(L""), ClientConnectionState::NotConfigured);
}

}  // namespace
