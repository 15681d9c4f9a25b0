/*
 * Checks how PhonoRotatorInfo and MediaZoneInfo are read and written: day restrictions as
 * hexadecimal text, both records as JSON, and the rotation values also from a database row and as
 * a values map. The two JSON readers treat old content differently. The rotation reader keeps most
 * fields whose member is missing or of the wrong kind, whereas the zone reader replaces its whole
 * list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"
#include "mediafiles/elements/media_zone_info.h"
#include "mediafiles/elements/phono_rotator_info.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::FakeRowLoader;

template <class T>
std::wstring Written(const T& record) {
  // A key that the record does not know must be gone afterwards, so a record with nothing set
  // gives exactly "{}".
  JSON::Value v = Doc(LR"({"stale":1})");
  record.GetToJson(v);
  return v.GetString();
}

TEST(DayRestrictions, TextToBytesAndBack) {
  struct Case {
    std::wstring text;
    std::wstring back;  // the day-restriction text of the bytes read
  };
  // Each piece of two characters after the prefix gives a byte, and zero bytes at the end are not
  // written back. "0x0f0" gives 0F 00 and comes back as "0f"; "0x0f1" gives 0F 01 and comes back
  // whole. 340 digits would be 170 bytes; 168 are kept, which are 336 digits.
  const Case cases[] = {
      {L"0x01ff", L"01ff"},
      {L"01ff", L"01ff"},
      {L"0X01", L"0001"},  // only a lower-case prefix is skipped
      {L"0x0f0", L"0f"},   // the last piece has one character: 0
      {L"0x0f1", L"0f01"},
      {L"000500", L"0005"},  // leading zero bytes stay, trailing ones go
      {L"", L""},
      {L"0x", L""},
      {L"zz", L""},
      {L" f-1+a", L"0fff0a"},                              // blanks and signs, as strtol reads them
      {L"ЖЖ", L""},                                        // not hexadecimal: 0 bytes
      {std::wstring(340, L'a'), std::wstring(336, L'a')},  // 168 bytes at most
      {L"0x" + std::wstring(340, L'1'), std::wstring(336, L'1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.text));
    PhonoRotatorInfo info;
    // A value from before must not show through, above all in the cases that give an empty text.
    info.UpdateDayRestrictions(L"ff");
    info.UpdateDayRestrictions(c.text);
    EXPECT_EQ(info.GetDayRestrictions(), c.back);
  }
}

TEST(PhonoRotatorInfo, JsonLeavesOutWhatIsNotSet) {
  PhonoRotatorInfo info;
  EXPECT_EQ(Written(info), L"{}");
  // The values map names unset fields as well, with 3 for the numbers and NULL for the days,
  // though the JSON form leaves them out.
  const ValuesMap fresh = {{"Mood", L"3"},
                           {"Energy", L"3"},
                           {"Tempo", L"3"},
                           {"Tempo_End", L"3"},
                           {"Texture", L"3"},
                           {"Texture_End", L"3"},
                           {"DayRestrictions", L"NULL"}};
  EXPECT_EQ(info.GetValuesMap(), fresh);

  info.UpdateDayRestrictions(L"0x01ff");
  // Zero is a set value and must be written. The other numbers sit at the edges: the largest
  // 32-bit value, and 2^63, which must not come out negative.
  info.mood = 0;
  info.tempoEnd = 4294967295u;
  info.rotationDateAllow = 0x8000000000000000ull;
  info.rotationDateUseYear = true;
  EXPECT_EQ(Written(info),
            LR"({"DayRestrictions":"0x01ff","Mood":0,"RotationDateAllow":9223372036854775808,)"
            LR"("RotationDateUseYear":1,"TempoEnd":4294967295})");
  EXPECT_EQ(info.GetValuesMap().at("DayRestrictions"), L"0x01ff");
  EXPECT_EQ(info.GetValuesMap().at("Tempo_End"), L"4294967295");

  PhonoRotatorInfo back;
  JSON::Value json;
  info.GetToJson(json);
  EXPECT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(Written(back), Written(info));
}

TEST(PhonoRotatorInfo, JsonReaderKeepsFieldsOfTheWrongKind) {
  PhonoRotatorInfo info;
  info.energy = 9;
  info.rotationDateDisable = 5;
  info.UpdateDayRestrictions(L"ab");
  EXPECT_TRUE(info.SetFromJson(Doc(LR"({"Mood":7})")));
  EXPECT_EQ(info.mood, 7u);
  EXPECT_EQ(info.energy, 9u);
  EXPECT_EQ(info.rotationDateDisable, 5u);
  EXPECT_EQ(info.GetDayRestrictions(), L"");  // cleared: no "DayRestrictions"

  // None of the four 32-bit members is usable: one is negative, one is 2^32, one is a string and
  // one is a fraction type, even though 2.0 is whole. Their fields keep 7, 9 and the initial 3.
  EXPECT_TRUE(info.SetFromJson(
      Doc(LR"({"Mood":-1,"Energy":4294967296,"TempoStart":"5","TextureEnd":2.0,)"
          LR"("RotationDateAllow":1.5,"RotationDateUseYear":true,"DayRestrictions":"0x0a"})")));
  EXPECT_EQ(info.mood, 7u);
  EXPECT_EQ(info.energy, 9u);
  EXPECT_EQ(info.tempoStart, 3u);
  EXPECT_EQ(info.textureEnd, 3u);
  EXPECT_EQ(info.rotationDateAllow, 0u);
  EXPECT_TRUE(info.rotationDateUseYear);
  EXPECT_EQ(info.GetDayRestrictions(), L"0a");
  EXPECT_TRUE(info.SetFromJson(Doc(LR"({"RotationDateUseYear":0.0})")));
  EXPECT_FALSE(info.rotationDateUseYear);
  // The 64-bit date takes -1 and wraps it to all one bits, where the 32-bit fields above refuse a
  // negative number.
  EXPECT_TRUE(info.SetFromJson(Doc(LR"({"RotationDateUseYear":"yes","RotationDateAllow":-1})")));
  EXPECT_FALSE(info.rotationDateUseYear);
  EXPECT_EQ(info.rotationDateAllow, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(info.SetFromJson(Doc(L"[1]")));
  EXPECT_EQ(info.mood, 7u);
}

TEST(PhonoRotatorInfo, Row) {
  PhonoRotatorInfo info;
  // The row has no column for this date, so reading the row must leave it at 11.
  info.rotationDateAllow = 11;
  auto row = std::make_shared<FakeRowLoader>(std::vector<FakeRowLoader::Row>{{
      {"Mood", std::int64_t{1}},
      {"Energy", std::int64_t{-1}},
      {"Tempo", std::int64_t{2}},
      {"Tempo_End", std::int64_t{3}},
      {"Texture", std::int64_t{4}},
      {"DayRestrictions", std::string("0x00ff")},
  }});
  info.SetFromDb(row);
  // The reader asks for its seven columns in this order, also for "Texture_End", which the row
  // lacks. That one becomes 0, not the initial 3, and the -1 in "Energy" wraps to 4294967295.
  EXPECT_EQ(row->Asked(), (std::vector<std::string>{"Mood", "Energy", "Tempo", "Tempo_End",
                                                    "Texture", "Texture_End", "DayRestrictions"}));
  const ValuesMap expected = {{"Mood", L"1"},
                              {"Energy", L"4294967295"},
                              {"Tempo", L"2"},
                              {"Tempo_End", L"3"},
                              {"Texture", L"4"},
                              {"Texture_End", L"0"},
                              {"DayRestrictions", L"0x00ff"}};
  EXPECT_EQ(info.GetValuesMap(), expected);
  EXPECT_EQ(info.rotationDateAllow, 11u);
}

TEST(MediaZoneInfo, JsonForm) {
  MediaZoneInfo zones;
  EXPECT_EQ(Written(zones), L"{}");
  // Each array item gives one zone, even the 7 that is no object, so positions in the list are
  // kept. A missing or unusable member becomes index 0 or the time -1.0, while the whole number 1
  // is accepted as a time.
  EXPECT_TRUE(
      zones.SetFromJson(Doc(LR"({"ZoneValue":[{"ZoneIndex":2,"ZoneBegin":1.5,"ZoneEnd":1},{},7,)"
                            LR"({"ZoneIndex":-1,"ZoneBegin":"x","ZoneEnd":null}]})")));
  EXPECT_EQ(zones.zones, (std::vector<ZoneValue>{
                             {2, 1.5, 1.0}, {0, -1.0, -1.0}, {0, -1.0, -1.0}, {0, -1.0, -1.0}}));
  EXPECT_EQ(Written(zones),
            LR"({"ZoneValue":[{"ZoneBegin":1.5,"ZoneEnd":1.0,"ZoneIndex":2},)"
            LR"({"ZoneBegin":-1.0,"ZoneEnd":-1.0,"ZoneIndex":0},)"
            LR"({"ZoneBegin":-1.0,"ZoneEnd":-1.0,"ZoneIndex":0},)"
            LR"({"ZoneBegin":-1.0,"ZoneEnd":-1.0,"ZoneIndex":0}]})");
  MediaZoneInfo back;
  JSON::Value json;
  zones.GetToJson(json);
  EXPECT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(back.zones, zones.zones);

  EXPECT_TRUE(back.SetFromJson(Doc(LR"({"ZoneValue":[]})")));
  EXPECT_TRUE(back.zones.empty());
  // The list is filled again to show that it is cleared before the wrong kind is noticed: after
  // the exception the old zones are gone.
  back.zones = zones.zones;
  EXPECT_THROW(back.SetFromJson(Doc(LR"({"ZoneValue":{}})")), JSON::Exception);
  EXPECT_TRUE(back.zones.empty());
  EXPECT_THROW(back.SetFromJson(Doc(L"[]")), JSON::Exception);
}

}  // namespace
}  // namespace media
