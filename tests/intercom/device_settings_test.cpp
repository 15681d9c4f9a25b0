/*
 * Checks the names, defaults, JSON forms and reading rules of the settings and board records, and
 * the shape of generated identifiers. Many tests run a table of inputs against a record prefilled
 * with non-default values, so that a reset member can be told from one that was never touched.
 * Most readers here return true even for an array or a wrong kind and fall back to defaults.
 * ServerLogShareParams keeps its old values instead, and CustomAttribute throws when the input is
 * not an object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cwctype>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/board/device_board_info.h"
#include "intercom/board/mic_board_config.h"
#include "intercom/settings/custom_attribute.h"
#include "intercom/settings/filter_data.h"
#include "intercom/settings/intercom_ids.h"
#include "intercom/settings/level_indicators.h"
#include "intercom/settings/log_share_params.h"
#include "intercom/settings/redundancy_state.h"
#include "intercom/settings/storage_type_ids.h"
#include "intercom/settings/vu_params.h"
#include "json_text.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;

// Unknown text read without an optional falls back to number 0, which is "en". In the other
// direction, a number past the table writes as empty text; 2 is the first such number and
// 0xFFFFFFFF the largest in 32 bits.
TEST(DeviceSettingNames, LanguagesAndLevelIndicators) {
  const std::vector<NameRow> languages = {{0, L"en"}, {1, L"ru"}};
  ExpectRowsBothWays<Language>(languages, LanguageToString, StringToLanguage);
  ExpectMissesReadAs(languages, StringToLanguage, 0);
  ExpectOptionalReader(languages, StringToLanguageOpt);
  ExpectOptionalTextReader(languages, StringOptToLanguageOpt);
  ExpectNumbersWriteAs<Language>({2, 0xFFFFFFFF}, LanguageToString, L"");

  const std::vector<NameRow> indicators = {{0, L"Default"}, {1, L"Squares"}};
  ExpectRowsBothWays<LevelIndicatorType>(indicators, LevelIndicatorTypeToString,
                                         StringToLevelIndicatorType);
  ExpectMissesReadAs(indicators, StringToLevelIndicatorType, 0);
  ExpectNumbersWriteAs<LevelIndicatorType>({2}, LevelIndicatorTypeToString, L"");
}

TEST(DeviceSettings, StorageTypeIds) {
  EXPECT_EQ(std::wstring(ClientRedundancyStateTypeId), L"ClientRedundancyState");
  EXPECT_EQ(std::wstring(AudioDeviceTypeId), L"AudioDevice");
}

TEST(FilterData, DefaultsWidenedFloatsAndReading) {
  // The float members are widened to double before printing, so 0.85f appears as
  // 0.8500000238418579. Writing the double 0.85 instead would change this text.
  EXPECT_EQ(Written(FilterData()),
            L"{\"Amplif\":1.0,\"Quality\":0.8500000238418579,\"Rate\":6000.0,"
            L"\"ShelfGain\":0.009999999776482582,\"Type\":1}");
  struct Case {
    const wchar_t* json;
    std::uint32_t type;
    float rate;
  } cases[] = {
      {L"{}", 1, 6000.0f},
      {L"{\"Type\":-1,\"Rate\":\"100\"}", 1, 6000.0f},
      {L"{\"Type\":4294967295,\"Rate\":100}", 4294967295u, 100.0f},
      // Beyond the float range: the default, not an infinity.
      {L"{\"Type\":4294967296,\"Rate\":1e300}", 1, 6000.0f},
      {L"{\"Type\":2.0,\"Rate\":-2.5}", 1, -2.5f},
      {L"[1]", 1, 6000.0f},
  };
  // Type accepts only integers from 0 to 4294967295, so -1, 2.0 and 4294967296 all give the
  // default 1. Rate takes integers and negative fractions, but not the quoted "100".
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // None of these values is a default, so the checks prove that absent keys reset members rather
    // than keep them.
    FilterData filter{9, 1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_TRUE(filter.SetFromJson(Parse(c.json)));
    EXPECT_EQ(filter.Type, c.type);
    EXPECT_EQ(filter.Rate, c.rate);
    EXPECT_EQ(filter.Amplif, 1.0f);
    EXPECT_EQ(filter.Quality, 0.85f);
    EXPECT_EQ(filter.ShelfGain, 0.01f);
  }
}

TEST(AudioDetectionData, FloatComparison) {
  AudioDetectionData a, b;
  EXPECT_TRUE(a == b);
  b.Count = 1;
  EXPECT_TRUE(a != b);
  b = a;
  b.Levels[2] = -0.0f;
  EXPECT_TRUE(a == b);  // -0.0 equals 0.0 as floats
  a.Levels[1] = b.Levels[1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(a == b);
  // A record holding a NaN is unequal even to itself, so code that uses this comparison to detect
  // changes would see one every time.
  EXPECT_FALSE(a == a);
}

// The JSON names are not always the enumerator names: the text "Roamin" reads as Roaming.
// Unmatched text, numbers and a non-object input give None and Unknown.
TEST(DeviceBoardInfo, ReadingTypesByNameAndChannels) {
  struct Case {
    const wchar_t* json;
    Qn24BoardType type;
    DectRegistrationModeType mode;
  } cases[] = {
      {L"{}", Qn24BoardType::None, DectRegistrationModeType::Unknown},
      {L"{\"DectRegMode\":\"Roamin\",\"Type\":\"dect\"}", Qn24BoardType::None,
       DectRegistrationModeType::Roaming},
      {L"{\"DectRegMode\":\"Direct\",\"Type\":\"Dante_Ex\"}", Qn24BoardType::Dante_Ex,
       DectRegistrationModeType::Direct},
      {L"{\"DectRegMode\":1,\"Type\":5}", Qn24BoardType::None, DectRegistrationModeType::Unknown},
      {L"[\"DECT\"]", Qn24BoardType::None, DectRegistrationModeType::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    DeviceBoardInfo board;
    // Serial and Presence appear in none of the inputs, so both must be cleared by the read.
    board.Serial = L"s";
    board.Presence = true;
    EXPECT_TRUE(board.SetFromJson(Parse(c.json)));
    EXPECT_EQ(board.Type, c.type);
    EXPECT_EQ(board.DectRegMode, c.mode);
    EXPECT_EQ(board.Serial, L"");
    EXPECT_FALSE(board.Presence);
  }
  EXPECT_EQ(Written(DeviceBoardInfo()),
            L"{\"DectRegMode\":\"Unknown\",\"FirmwareVersion\":\"\",\"Presence\":false,"
            L"\"RFPI\":\"\",\"Serial\":\"\",\"Type\":\"None\"}");
  // Indexed by the numeric value of Qn24BoardType: 3 and 4 have eight channels, 6 and 7 have none,
  // and the rest have four. Renumbering the enumerators would shift this table.
  const unsigned channels[] = {4, 4, 4, 8, 8, 4, 0, 0};
  for (unsigned t = 0; t < 8; ++t) {
    DeviceBoardInfo board;
    board.Type = static_cast<Qn24BoardType>(t);
    EXPECT_EQ(board.GetBoardChannelsByType(), channels[t]) << t;
  }
  std::vector<DeviceBoardInfo> boards(2), same(2);
  EXPECT_TRUE(boards == same);
  same[1].RFPI = L"r";
  EXPECT_FALSE(boards == same);
}

// One record goes through three reads in a row. The empty object and the array change nothing, and
// the last input replaces only Server2AudioLogPath, because the number 5 is not text and leaves
// "3" in place.
TEST(ServerLogShareParams, ReadingKeepsWhatIsMissing) {
  ServerLogShareParams params{L"1", L"2", L"3", L"4"};
  EXPECT_TRUE(params.SetFromJson(Parse(L"{}")));
  EXPECT_TRUE(params.SetFromJson(Parse(L"[\"x\"]")));
  EXPECT_TRUE(
      params.SetFromJson(Parse(L"{\"Server2AudioLogPath\":\"b\",\"Server1AudioLogPath\":5}")));
  EXPECT_EQ(Written(params),
            L"{\"Server1AudioLogPath\":\"3\",\"Server1OperationLogPath\":\"1\","
            L"\"Server2AudioLogPath\":\"b\",\"Server2OperationLogPath\":\"2\"}");
}

TEST(ClientRedundancyState, ServerLettersAndDefaults) {
  struct Case {
    int server;
    const wchar_t* letter;
  } writes[] = {{0, L"A"}, {1, L"B"}, {7, L"A"}, {-1, L"A"}};
  // The server is held as a number but written as a letter. Only 1 gives "B"; the other values
  // tried, 7 and -1 included, give "A", so an odd number does not survive a round trip.
  for (const Case& c : writes) {
    JSON::Value v;
    ClientRedundancyState{c.server, Redundancy::ServicesControl::Active, 3}.GetToJson(v);
    EXPECT_EQ(v[L"CurrentServer"].GetString(), std::wstring(L"\"") + c.letter + L"\"") << c.server;
  }
  EXPECT_EQ(Written(ClientRedundancyState()),
            L"{\"CurrentServer\":\"A\",\"NetworkIdx\":0,\"ServerState\":\"Inactive\"}");
  // A state number outside the known ones is written as "Invalid". Reading that text back gives
  // Inactive, as the second row of the table below shows.
  EXPECT_EQ(Written(ClientRedundancyState{0, static_cast<Redundancy::ServicesControl>(5), 0}),
            L"{\"CurrentServer\":\"A\",\"NetworkIdx\":0,\"ServerState\":\"Invalid\"}");
  struct Read {
    const wchar_t* json;
    ClientRedundancyState state;
  } reads[] = {
      {L"{\"CurrentServer\":\"B\",\"ServerState\":\"Standby\",\"NetworkIdx\":1}",
       {1, Redundancy::ServicesControl::Standby, 1}},
      {L"{\"CurrentServer\":\"b\",\"ServerState\":\"Invalid\",\"NetworkIdx\":-1}", {}},
      {L"{\"CurrentServer\":1,\"ServerState\":2,\"NetworkIdx\":4294967296}", {}},
      {L"{\"CurrentServer\":\"B \"}", {}},
      {L"[\"B\"]", {}},
  };
  for (const Read& r : reads) {
    // Starts from server 1, Active and index 9, so a result equal to {} shows that all three
    // members were reset. An index of -1 or 4294967296 does not fit and becomes 0.
    ClientRedundancyState state{1, Redundancy::ServicesControl::Active, 9};
    EXPECT_TRUE(state.SetFromJson(Parse(r.json)));
    EXPECT_EQ(state, r.state) << r.json;
  }
}

// Each limit is clamped on one side only: MaxLevel is at most 12 and MinLevel at least -52, so 20
// and -80 become 12 and -52. Nothing compares the two with each other, so the inverted extremes in
// the third row pass unchanged.
TEST(ServerLevelIndicatorsConfig, LevelsAreClamped) {
  struct Case {
    const wchar_t* json;
    LevelIndicatorType type;
    int maxLevel, minLevel;
  } cases[] = {
      {L"{\"MaxLevel\":20,\"MinLevel\":-80}", LevelIndicatorType::Default, 12, -52},
      {L"{\"MaxLevel\":6,\"MinLevel\":-40,\"IndicatorType\":\"Squares\"}",
       LevelIndicatorType::Squares, 6, -40},
      {L"{\"MaxLevel\":-2147483648,\"MinLevel\":2147483647}", LevelIndicatorType::Default,
       -2147483647 - 1, 2147483647},
      {L"{\"MaxLevel\":6.0,\"MinLevel\":\"-40\",\"IndicatorType\":\"squares\"}",
       LevelIndicatorType::Default, 12, -52},
      {L"{}", LevelIndicatorType::Default, 12, -52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    ServerLevelIndicatorsConfig config{LevelIndicatorType::Squares, 1, 1};
    EXPECT_TRUE(config.SetFromJson(Parse(c.json)));
    EXPECT_EQ(config.IndicatorType, c.type);
    EXPECT_EQ(config.MaxLevel, c.maxLevel);
    EXPECT_EQ(config.MinLevel, c.minLevel);
  }
  EXPECT_EQ(Written(ServerLevelIndicatorsConfig{static_cast<LevelIndicatorType>(4), 0, 0}),
            L"{\"IndicatorType\":\"\",\"MaxLevel\":0,\"MinLevel\":0}");
}

// The port is written as unsigned but read as a signed 32-bit number, so ports above 2147483647 do
// not survive a round trip.
TEST(VuParams, ClearedTargetSignedPortAndEmptiness) {
  JSON::Value out = Parse(L"{\"Other\":1}");
  VuParams{true, L"a", L"b", 3000000000u}.GetToJson(out);
  EXPECT_EQ(out.GetString(), L"{\"Enabled\":true,\"Ip\":\"a\",\"Ip2\":\"b\",\"Port\":3000000000}");
  VuParams params{true, L"a", L"b", 5};
  EXPECT_TRUE(params.SetFromJson(out));  // beyond the signed range: 0
  EXPECT_EQ(params.Port, 0u);
  // -1 fits the signed range and is then stored as unsigned, which wraps it to 4294967295 instead
  // of rejecting it.
  EXPECT_TRUE(params.SetFromJson(Parse(L"{\"Port\":-1}")));
  EXPECT_EQ(params.Port, 4294967295u);
  EXPECT_FALSE(params.Enabled);
  EXPECT_TRUE(params.Ip.empty());

  // Only Ip and Port count for emptiness. A record that is enabled and has just a second address
  // still counts as empty.
  EXPECT_TRUE(VuParams().IsEmpty());
  EXPECT_TRUE((VuParams{true, L"", L"x", 0}).IsEmpty());
  EXPECT_FALSE((VuParams{false, L"a", L"", 0}).IsEmpty());
  EXPECT_FALSE((VuParams{false, L"", L"", 1}).IsEmpty());
}

TEST(CustomAttribute, TitlesAndTheOneStrictLookup) {
  CustomAttribute attribute;
  attribute.Id = L"old";
  attribute.Titles[Language::ru] = L"старое";
  // Titles are replaced as a whole, so the old Russian title disappears. "de" is not a known
  // language and the Russian entry is not text, which leaves one title.
  EXPECT_TRUE(attribute.SetFromJson(
      Parse(L"{\"Id\":\"a\",\"EnableFilter\":1,\"Titles\":{\"en\":\"Room\",\"de\":\"Raum\","
            L"\"ru\":5}}")));
  EXPECT_EQ(attribute.Titles, (std::map<Language, std::wstring>{{Language::en, L"Room"}}));
  EXPECT_TRUE(attribute.EnableFilter);
  EXPECT_TRUE(attribute.FromJson(Parse(L"{\"Titles\":[\"Room\"]}")));
  EXPECT_TRUE(attribute.Titles.empty());
  EXPECT_EQ(attribute.Id, L"");

  // Gives the members values again, so the checks after the exception can show what the failed
  // read did to them.
  attribute.Id = L"x";
  attribute.EnableForGroups = true;
  attribute.Titles[Language::en] = L"t";
  try {
    // The read clears members before it fails. A caller that catches the exception is left with an
    // emptied record and not the previous one; to keep the old values it has to read into a copy.
    attribute.SetFromJson(Parse(L"[]"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
  EXPECT_EQ(attribute.Id, L"");
  EXPECT_FALSE(attribute.EnableForGroups);
  EXPECT_TRUE(attribute.Titles.empty());

  JSON::Value out;
  attribute.ToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"EnableFilter\":false,\"EnableForAbonents\":false,\"EnableForDevices\":false,"
            L"\"EnableForGroups\":false,\"Id\":\"\",\"Titles\":{}}");
  // A language number outside the table is written under an empty key, which sorts before "ru" in
  // the result.
  attribute.Titles[static_cast<Language>(5)] = L"?";
  attribute.Titles[Language::ru] = L"р";
  out.Clear();
  attribute.GetToJson(out);
  EXPECT_EQ(out[L"Titles"].GetString(), L"{\"\":\"?\",\"ru\":\"р\"}");
}

// Reading the list stops at the first element that is not an unsigned 32-bit integer and keeps
// what came before: [3,4,"x",5] gives 3 and 4, and the valid 5 is lost. Gain may be negative, but
// 2147483648 exceeds a signed int and gives the default 5.
TEST(MicBoardConfig, ListUpToTheFirstBadElement) {
  EXPECT_EQ(std::wstring(Qn24MicBoardSpecificConfig::Name), L"Qn24MicBoardSpecific");
  // The "Other" key is dropped by the write, as the target is cleared first.
  JSON::Value out = Parse(L"{\"Other\":1}");
  Qn24MicBoardSpecificConfig().GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"Gain\":5,\"GainAdjustingMode\":\"ImmediateGainUpdate\",\"GpoList\":[],"
            L"\"Name\":\"Qn24MicBoardSpecific\"}");
  struct Case {
    const wchar_t* json;
    std::vector<std::uint32_t> list;
    int gain;
  } cases[] = {
      {L"{\"GpoList\":[3,4,\"x\",5]}", {3, 4}, 5},
      {L"{\"GpoList\":[1,-1,2],\"Gain\":-7}", {1}, -7},
      {L"{\"GpoList\":[4294967295,4294967296]}", {4294967295u}, 5},
      {L"{\"GpoList\":{\"a\":1},\"Gain\":2147483648}", {}, 5},
      {L"[]", {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    Qn24MicBoardSpecificConfig config;
    // The preset values differ from the defaults. None of the inputs names GainAdjustingMode, so
    // each read has to bring it back to ImmediateGainUpdate.
    config.Gain = 1;
    config.GainAdjustingMode = Qn24MicBoardGainAdjustingMode::ZeroCrossingGainUpdate;
    config.GpoList = {9};
    EXPECT_TRUE(config.SetFromJson(Parse(c.json)));
    EXPECT_EQ(config.GpoList, c.list);
    EXPECT_EQ(config.Gain, c.gain);
    EXPECT_EQ(config.GainAdjustingMode, Qn24MicBoardGainAdjustingMode::ImmediateGainUpdate);
  }
}

// Returns true for empty text, so callers check the length first. Lower-case digits are refused.
bool IsUpperHex(const std::wstring& text) {
  for (wchar_t c : text)
    if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  return true;
}

TEST(IntercomIds, NewIdentifiersNamesAndGuids) {
  std::set<std::wstring> ids;
  for (int i = 0; i < 200; ++i) {
    std::wstring id = L"previous content";
    GenerateNewIntercomId(id);
    // A fatal assertion, because the indexing and substr below rely on this length: one '#' and
    // eight hex digits, with the previous content replaced.
    ASSERT_EQ(id.size(), 9u);
    EXPECT_EQ(id[0], L'#');
    EXPECT_TRUE(IsUpperHex(id.substr(1))) << id;
    ids.insert(id);
  }
  // More than 190 distinct values out of 200 tolerates up to nine repeats, so a chance collision
  // does not fail the test.
  EXPECT_GT(ids.size(), 190u);  // new identifiers, not one repeated

  std::wstring name = L"Пульт-";
  // Unlike the identifier, the name is extended: four hex digits are appended to the six-character
  // prefix, making ten.
  GenerateNewIntercomName(name);
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 6), L"Пульт-");
  EXPECT_TRUE(IsUpperHex(name.substr(6))) << name;

  std::wstring guid = L"x";
  GenerateGUID(guid);
  // The groups are 8, 4, 4 and 16 digits with three hyphens: 8 + 4 + 4 + 16 + 3 = 35. The usual
  // text form of a GUID has 36 characters, with one more hyphen inside the last group.
  ASSERT_EQ(guid.size(), 35u);
  EXPECT_EQ(guid[8], L'-');
  EXPECT_EQ(guid[13], L'-');
  EXPECT_EQ(guid[18], L'-');
  EXPECT_TRUE(
      IsUpperHex(guid.substr(0, 8) + guid.substr(9, 4) + guid.substr(14, 4) + guid.substr(19)));
  std::wstring other;
  GenerateGUID(other);
  EXPECT_NE(guid, other);
  InitVelCommonLibrary();
}

}  // namespace
