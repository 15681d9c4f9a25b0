/*
 * Checks the board and DECT enumerations, the roaming parameters, the screensaver settings and the
 * product name. The enumerations share one pattern: a table of numbers and names goes through
 * common helpers, and an unknown text must read as number 0. The two settings records are written
 * to JSON, read back and then read from incomplete input, where a missing key does not always give
 * the value a new object starts with. Roaming parameters also have a byte form, checked for its
 * length rule and for writes past its end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/board/board_types.h"
#include "intercom/board/dect_registration_mode.h"
#include "intercom/board/dect_roaming_params.h"
#include "intercom/board/mic_gain_mode.h"
#include "intercom/board/product_name.h"
#include "intercom/board/screensaver_config.h"
#include "json_text.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;

TEST(BoardTypeNames, BothWaysNoneForAMiss) {
  const std::vector<NameRow> rows = {{0, L"None"},     {1, L"AES"},  {2, L"Analog"}, {3, L"Dante"},
                                     {4, L"Dante_Ex"}, {5, L"DECT"}, {6, L"MIC"}};
  // ToWstring is called with three different enumerations in these tests; the lambda settles which
  // one is meant before it is handed to the helpers.
  auto toText = [](Qn24BoardType t) { return ToWstring(t); };
  ExpectRowsBothWays<Qn24BoardType>(rows, toText, StrToQn24BoardType);
  ExpectMissesReadAs(rows, StrToQn24BoardType, 0);
  ExpectOptionalReader(rows, StrToQn24BoardTypeOpt);
  ExpectOptionalTextReader(rows, StrOptToQn24BoardTypeOpt);
  ExpectNumbersWriteAs<Qn24BoardType>({7}, toText, L"");
}

TEST(DectControllerNames, BothWaysAndBaseBoardNumbers) {
  const std::vector<NameRow> rows = {{0, L"QN26"}, {1, L"QN26M"}, {2, L"QN26M2"}};
  ExpectRowsBothWays<DectCtrlType>(rows, DectCtrlTypeToStr, StrToDectCtrlType);
  ExpectMissesReadAs(rows, StrToDectCtrlType, 0);
  ExpectOptionalReader(rows, StrToDectCtrlTypeOpt);
  ExpectOptionalTextReader(rows, StrOptToDectCtrlTypeOpt);
  ExpectNumbersWriteAs<DectCtrlType>({3, 9}, DectCtrlTypeToStr, L"");

  // A number outside 0 to 2 becomes 0 in both directions. This differs from the text form just
  // above, where 3 and 9 are written as the empty text and not as "QN26".
  const std::pair<unsigned, unsigned> numbers[] = {{0, 0}, {1, 1}, {2, 2},
                                                   {3, 0}, {9, 0}, {0xFFFFFFFF, 0}};
  for (auto [number, type] : numbers) {
    EXPECT_EQ(Number(NumToDectCtrlType(number)), type) << number;
    EXPECT_EQ(DectCtrlTypeToNum(static_cast<DectCtrlType>(number)), type) << number;
  }
}

// Controllers 9 and 10 are included because those numbers are valid device types. A plain cast, or
// an offset added without a range check, would not give the 0 expected here.
TEST(DectControllerNames, DeviceTypeOfTheSameNameNeverTheSameNumber) {
  // Controllers 0, 1, 2 are the device types 9, 10, 11 of the same names.
  const std::pair<unsigned, unsigned> cases[] = {{0, 9}, {1, 10}, {2, 11}, {3, 0},
                                                 {5, 0}, {9, 0},  {10, 0}};
  for (auto [controller, device] : cases) {
    EXPECT_EQ(Number(DectCtrlTypeToDeviceType(static_cast<DectCtrlType>(controller))), device)
        << controller;
  }
}

// "Unknown" is a real name with number 2. A text in no table still reads as Roaming, number 0, and
// not as Unknown.
TEST(DectRegistrationModeNames, BothWaysRoamingForAMiss) {
  const std::vector<NameRow> rows = {{0, L"Roaming"}, {1, L"Direct"}, {2, L"Unknown"}};
  auto toText = [](DectRegistrationModeType m) { return ToWstring(m); };
  ExpectRowsBothWays<DectRegistrationModeType>(rows, toText, StrToDectRegistrationModeType);
  ExpectMissesReadAs(rows, StrToDectRegistrationModeType, 0);
  ExpectOptionalReader(rows, StrToDectRegistrationModeTypeOpt);
  ExpectOptionalTextReader(rows, StrOptToDectRegistrationModeTypeOpt);
  ExpectNumbersWriteAs<DectRegistrationModeType>({3}, toText, L"");
}

TEST(MicGainModeNames, BothWaysImmediateForAMiss) {
  const std::vector<NameRow> rows = {{0, L"ImmediateGainUpdate"}, {1, L"ZeroCrossingGainUpdate"}};
  auto toText = [](Qn24MicBoardGainAdjustingMode m) { return ToWstring(m); };
  ExpectRowsBothWays<Qn24MicBoardGainAdjustingMode>(rows, toText,
                                                    StrToQn24MicBoardGainAdjustingMode);
  ExpectMissesReadAs(rows, StrToQn24MicBoardGainAdjustingMode, 0);
  ExpectNumbersWriteAs<Qn24MicBoardGainAdjustingMode>({2}, toText, L"");
}

// The initial values of all 18 parameters, with the keys in alphabetical order. The text is
// compared as a whole, so a changed default, a renamed key or an added parameter must be carried
// over here. The count field is not part of the JSON.
const wchar_t kRoamingJson[] =
    L"{\"AcrcThrForReconnect\":10,\"AcrcThrForSearch\":2,\"CtrlOfThreshold\":0,\"CtrlOptions\":1,"
    L"\"RssiForConnect\":95,\"RssiForTimeSlot\":35,\"RssiMinForSearch\":70,"
    L"\"RssiThrTxPowerOn\":96,\"RssiValDiffForConnect\":5,\"ThrNonSyncForReconnect\":10,"
    L"\"ThrNonSyncForSearch\":2,\"ThrUnackForReconnect\":10,\"ThrUnackForSearch\":10,"
    L"\"TimeoutAfterFailure\":5,\"TimeoutAfterSuccess\":5,\"XcrcThrForReconnect\":10,"
    L"\"XcrcThrForSearch\":2,\"ZThrForSearch\":2}";

TEST(DectRoamingParams, InitialValuesJsonFormAndEmptyRead) {
  DectRoamingParamType params;
  EXPECT_EQ(params.GetNumOfParam(), 18u);
  JSON::Value v = Parse(L"{\"stale\":1}");
  params.GetToJson(v);
  EXPECT_EQ(v.GetString(), kRoamingJson);

  DectRoamingParamType read;
  // Moves one field off its initial value of 95, so the equality below proves that the read stored
  // something.
  read.RssiForConnect = 7;
  EXPECT_TRUE(read.SetFromJson(v));
  EXPECT_EQ(read, params);

  // Missing keys read as 0, not as the initial values.
  EXPECT_TRUE(read.SetFromJson(Parse(L"{}")));
  JSON::Value zeros;
  read.GetToJson(zeros);
  std::wstring text = zeros.GetString();
  // The initial values 95 and 96 would appear as ":95" and ":96", so this search notices them if a
  // missing key kept its default.
  EXPECT_EQ(text.find(L":9"), std::wstring::npos);
  EXPECT_EQ(read.RssiThrTxPowerOn, 0u);
  EXPECT_EQ(read.ThrUnackForReconnect, 0u);
  // The count is no parameter: reading an empty object sets the parameters to 0 and leaves it at
  // 18.
  EXPECT_EQ(read.GetNumOfParam(), 18u);
  EXPECT_NE(read, params);
}

// The fields are unsigned but are read as signed 32-bit integers. 2147483647 is the largest value
// accepted, and 2147483648, 35.0 and the text "70" all give 0. A negative number is not refused;
// its bits are stored.
TEST(DectRoamingParams, ReadsSigned32BitIntegersOnly) {
  DectRoamingParamType read;
  read.SetFromJson(
      Parse(L"{\"RssiThrTxPowerOn\":-1,\"RssiForConnect\":2147483648,\"RssiForTimeSlot\":35.0,"
            L"\"RssiMinForSearch\":\"70\",\"CtrlOptions\":2147483647}"));
  EXPECT_EQ(read.RssiThrTxPowerOn, 0xFFFFFFFFu);  // the bits of -1
  EXPECT_EQ(read.RssiForConnect, 0u);
  EXPECT_EQ(read.RssiForTimeSlot, 0u);
  EXPECT_EQ(read.RssiMinForSearch, 0u);
  EXPECT_EQ(read.CtrlOptions, 2147483647u);
}

TEST(DectRoamingParams, EqualityLeavesTheCountOut) {
  DectRoamingParamType a, b;
  // The count is neither written to JSON nor compared, so two records with different counts are
  // equal as long as their parameters match.
  b.NumOfParam = 5;
  EXPECT_EQ(a, b);
  b.ThrUnackForReconnect = 11;
  EXPECT_NE(a, b);
}

// The byte form holds one byte per parameter, its low 8 bits: 300 = 256 + 44 gives 44, and 0x1FF
// gives 0xFF. The first and the last byte are the ones altered here, which fixes both ends of the
// layout.
TEST(DectRoamingParams, BytesForTheUnit) {
  DectRoamingParamType params;
  params.RssiThrTxPowerOn = 300;  // the low byte: 44
  params.ThrUnackForReconnect = 0x1FF;

  std::array<unsigned char, 32> out;
  // 0xEE occurs nowhere in the expected bytes, so each byte that was written can be told from one
  // left alone.
  out.fill(0xEE);
  // One byte short of 18: the copy must refuse before it writes anything, not fill the 17 bytes
  // that would fit.
  EXPECT_FALSE(params.CopyParamToArr(out.data(), 17, params));
  for (unsigned char byte : out) EXPECT_EQ(byte, 0xEE);

  // The byte order is its own and not the alphabetical one of the JSON keys; it starts with
  // RssiThrTxPowerOn and ends with ThrUnackForReconnect.
  const unsigned char expected[18] = {44, 95, 35, 70, 2, 2, 2, 2,  10,
                                      10, 10, 5,  1,  0, 5, 5, 10, 0xFF};
  for (unsigned int len : {18u, 32u}) {
    out.fill(0xEE);
    EXPECT_TRUE(params.CopyParamToArr(out.data(), len, params));
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], i < 18 ? expected[i] : 0xEE) << "len " << len << " byte " << i;
    }
  }

  // The length is checked against the 18 bytes written, whatever the count
  // field says; the bytes come from the other record.
  for (const std::uint32_t count : {0u, 2u, 18u, 0xFFFFFFFFu}) {
    DectRoamingParamType counted;
    counted.NumOfParam = count;
    std::vector<unsigned char> tight(4, 0xEE);  // heap memory: a write past it is caught
    EXPECT_FALSE(counted.CopyParamToArr(tight.data(), 4, params)) << count;
    EXPECT_EQ(tight, std::vector<unsigned char>(4, 0xEE)) << count;
    out.fill(0xEE);
    EXPECT_TRUE(counted.CopyParamToArr(out.data(), 18, params)) << count;
    // The record the method is called on holds the initial 96 here; 44 can only come from the one
    // passed as the argument.
    EXPECT_EQ(out[0], 44) << count;
  }
}

TEST(ScreensaverConfig, ConstructionJsonAndReadingDefaults) {
  DeviceScreensaverConfig config;
  EXPECT_TRUE(config.UseScreensaver);
  EXPECT_EQ(config.ScreensaverOnTimeS, 180u);
  EXPECT_EQ(config.ScreensaverText, L"Люмен");
  EXPECT_FALSE(config.ForcedScreensaver);

  JSON::Value v;
  config.GetToJson(v);
  EXPECT_EQ(v.GetString(),
            L"{\"ForcedScreensaver\":false,\"ScreensaverOnTimeS\":180,\"ScreensaverText\":"
            L"\"Люмен\",\"UseScreensaver\":true}");
  DeviceScreensaverConfig back;
  back.ScreensaverText = L"x";
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back, config);

  // Missing keys do not all give the constructed values. UseScreensaver is true in a new object
  // but reads as false and the text becomes empty, while the time comes out as 180.
  EXPECT_TRUE(back.SetFromJson(Parse(L"{}")));
  EXPECT_FALSE(back.UseScreensaver);
  EXPECT_EQ(back.ScreensaverOnTimeS, 180u);
  EXPECT_EQ(back.ScreensaverText, L"");
  EXPECT_FALSE(back.ForcedScreensaver);

  // 4294967295 does not fit a signed 32-bit number and ends in 180 like a missing key. The number
  // 1 is accepted as true for the flag.
  back.SetFromJson(Parse(L"{\"ScreensaverOnTimeS\":4294967295,\"UseScreensaver\":1}"));
  EXPECT_EQ(back.ScreensaverOnTimeS, 180u);  // read as a signed 32-bit number
  EXPECT_TRUE(back.UseScreensaver);
}

// The REST form can leave members without a value. CopyTo fills all four, while SetFrom changes
// only those that hold one, so a partial update carrying just the text keeps the time and both
// flags.
TEST(ScreensaverConfig, RestFormCopiesAllAndSetsOnlyWhatItHolds) {
  DeviceScreensaverConfig config;
  RestApi::DeviceScreensaverConfig rest;
  config.CopyTo(rest);
  EXPECT_EQ(rest.UseScreensaver, true);
  EXPECT_EQ(rest.ScreensaverOnTimeS, 180u);
  EXPECT_EQ(rest.ScreensaverText, L"Люмен");
  EXPECT_EQ(rest.ForcedScreensaver, false);

  RestApi::DeviceScreensaverConfig onlyText;
  onlyText.ScreensaverText = L"Пост 3";
  DeviceScreensaverConfig changed = config;
  changed.SetFrom(onlyText);
  DeviceScreensaverConfig expected = config;
  expected.ScreensaverText = L"Пост 3";
  EXPECT_EQ(changed, expected);
}

// Narrow and wide text, each in lower case and capitalised, and a wide Cyrillic form.
TEST(ProductName, FiveForms) {
  EXPECT_EQ(productNameStr(), "velmora");
  EXPECT_EQ(ProductNameStr(), "Velmora");
  EXPECT_EQ(productNameWStr(), L"velmora");
  EXPECT_EQ(ProductNameWStr(), L"Velmora");
  EXPECT_EQ(ProductNameRuWStr(), L"Велмора");
  // Comparing addresses also requires the function to return a reference, since the address of a
  // temporary cannot be taken.
  EXPECT_EQ(&ProductNameWStr(), &ProductNameWStr());  // built once
}

}  // namespace
