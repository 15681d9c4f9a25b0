/*
 * Builds media element records filled with pseudo-random values and turns records into JSON text,
 * so that a test can compare two of them as strings. The random values come from one seeded
 * generator that the record builders share, so a record depends on the seed and on the draws made
 * before it; adding or moving a draw changes what follows. Metadata is filled through the model's
 * own JSON or row reader, the other records through setters and public fields.
 */
#pragma once
// Random element-model records for the round-trip tests, and the texts by
// which two records compare (the forms they write).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"
#include "mediafiles/elements/media_metadata.h"
#include "mediafiles/elements/media_zone_info.h"
#include "mediafiles/elements/phono_rotator_info.h"
#include "mediafiles/elements/rmt_elem.h"
#include "mediafiles/elements/user_attribute.h"

namespace elements_test {

class RandomRecords {
 public:
  // `numberBits` bounds the 64-bit numbers: 53 for peers that keep numbers
  // as doubles, 63 for a database's signed integers, 64 for all.
  RandomRecords(unsigned seed, unsigned numberBits) : text_(seed), numberBits_(numberBits) {}

  // Zero and numbers below 1000 get a case each, so that edge values turn up often. Otherwise the
  // top bits are shifted away: with 53 bits the shift is 11 and the result stays below 2^53.
  // numberBits_ must be at least 1, as a shift by 64 is undefined.
  std::uint64_t U64() {
    const std::uint64_t value = text_.U64();
    switch (text_.Pick(4)) {
      case 0:
        return 0;
      case 1:
        return value % 1000;
      default:
        return numberBits_ >= 64 ? value : value >> (64 - numberBits_);
    }
  }
  std::uint32_t U32() { return text_.Pick(3) == 0 ? text_.Pick(5) : text_.U32(); }
  std::wstring Text(unsigned maxLength = 12) { return text_(maxLength); }
  unsigned Pick(unsigned n) { return text_.Pick(n); }

  // Every field that the JSON form carries.
  std::shared_ptr<media::MediaMetadata> Metadata() {
    JSON::Value json;
    json[L"Type"] = Pick(6);
    JSON::Value& info = json[L"FONO_INFO"][L"FONO_STRING_INFO"];
    info.SetTypeObject();
    for (const wchar_t* key : {L"Album", L"Comment", L"DbName", L"Name", L"Genre", L"AlbumArtist",
                               L"Title", L"EndCode", L"FirstReportLine", L"LastReportLine"})
      info[key] = Text();
    for (const wchar_t* key : {L"CreateDT", L"ModifyDT", L"NextPlayTime"}) info[key] = U64();
    info[L"Year"] = U32();
    info[L"Archive"] = Pick(2);
    for (const wchar_t* key : {L"Categories", L"Artists", L"Authors"}) {
      JSON::Value& values = info[key];
      // Pick may give 0, and the list is then present but empty.
      values.SetTypeArray();
      for (unsigned i = 0, n = Pick(4); i < n; ++i) {
        values[i][L"ID"] = U32();
        values[i][L"Name"] = Text();
      }
    }
    JSON::Value& extra = json[L"ValStorage"][L"MediaMetadata"];
    extra.SetTypeObject();
    // The prefix keeps the key from being empty when Text gives nothing. Two equal keys leave one
    // property.
    for (unsigned i = 0, n = Pick(3); i < n; ++i) extra[L"x-" + Text(6)] = Text();
    auto m = std::make_shared<media::MediaMetadata>();
    EXPECT_TRUE(m->SetFromJson(json));
    return m;
  }

  // Every field that the row carries.
  std::shared_ptr<media::MediaMetadata> MetadataFromRow() {
    FakeRowLoader::Row row;
    for (const char* column :
         {"Name", "Album", "Comment", "EndCode", "FirstReportLine", "LastReportLine", "Headline"})
      row[column] = Utf8(Text());
    // With 63 bits the cast keeps the number nonnegative; with 64 the top bit can make it
    // negative.
    row["ModifyFT"] = static_cast<std::int64_t>(U64());
    row["NextPlayTime"] = static_cast<std::int64_t>(U64());
    row["Archive"] = std::int64_t{Pick(2)};
    row["SongYear"] = std::int64_t{U32()};
    auto m = std::make_shared<media::MediaMetadata>();
    m->SetFromDb(std::make_shared<FakeRowLoader>(std::vector<FakeRowLoader::Row>{row}));
    return m;
  }

  std::shared_ptr<media::PhonoRotatorInfo> Rotation() {
    auto info = std::make_shared<media::PhonoRotatorInfo>();
    for (std::uint32_t* field : {&info->mood, &info->energy, &info->tempoStart, &info->tempoEnd,
                                 &info->textureStart, &info->textureEnd})
      *field = Pick(3) == 0 ? media::PhonoRotatorInfo::kNotSet : U32();
    std::string days;
    // Up to 169 bytes as digit pairs, one more than the 168 that the day restrictions keep, so the
    // cut at the limit can occur too.
    for (unsigned i = 0, n = Pick(4) == 0 ? 0 : Pick(170); i < n; ++i)
      days += "0123456789abcdef"[Pick(16)], days += "0123456789abcdef"[Pick(16)];
    info->UpdateDayRestrictions(std::wstring(days.begin(), days.end()));
    info->rotationDateAllow = U64();
    info->rotationDateDisable = U64();
    info->rotationDateUseYear = Pick(2) == 0;
    return info;
  }

  media::MediaZoneInfo Zones() {
    media::MediaZoneInfo zones;
    // The braced list is evaluated from left to right, which fixes the order of the draws.
    // Division by 1024 is exact in a double, while a multiple of 0.001 is usually rounded, so both
    // kinds of number get written.
    for (unsigned i = 0, n = Pick(4); i < n; ++i)
      zones.zones.push_back({U32(), Pick(2) ? -1.0 : U32() / 1024.0, U32() * 0.001});
    return zones;
  }

  media::UserAttribute Attribute() {
    media::UserAttribute attribute(U32(), Text());
    for (unsigned i = 0, n = Pick(5); i < n; ++i)
      attribute.AddValue(media::CreateUserAttributeValue(
          U32(), Text(), static_cast<media::PhonoElemType>(Pick(6))));
    return attribute;
  }

  std::shared_ptr<media::RmtElem> Rmt() {
    auto e = std::make_shared<media::RmtElem>();
    e->SetAtStart(Pick(2) == 0);
    // 999 bytes is the longest command that the text form can hold.
    std::vector<std::uint8_t> cmd(Pick(8) == 0 ? Pick(1000) : Pick(12));
    for (std::uint8_t& b : cmd) b = static_cast<std::uint8_t>(text_.U32());
    e->SetCmd(cmd);
    // Mostly 0 to 255, which the text form can write; the other draws may go beyond it.
    e->SetPreroll(Pick(4) == 0 ? U32() : Pick(256));
    e->SetExtStr(Text());
    e->SetName(Text());
    e->SetShName(Text());
    return e;
  }

  media::RmtList RmtList() {
    media::RmtList list;
    for (unsigned i = 0, n = Pick(4); i < n; ++i) list.push_back(Rmt());
    return list;
  }

 private:
  RandomText text_;
  unsigned numberBits_;
};

// The element object a metadata record writes, with a value storage so that
// its further properties are written too.
inline std::wstring MetadataJson(const media::IMediaMetadata& m) {
  JSON::Value json;
  json[L"FONO_INFO"].SetTypeObject();
  json[L"ValStorage"].SetTypeObject();
  m.GetToJson(json);
  return json.GetString();
}

template <class T>
std::wstring JsonOf(const T& record) {
  JSON::Value json;
  record.GetToJson(json);
  return json.GetString();
}

// The JSON shape depends on the length: one element is written as an object, none or several as an
// array.
inline std::wstring RmtListJson(const media::RmtList& list) {
  JSON::Value json;
  media::RmtListToJson(json, list);
  return json.GetString();
}

}  // namespace elements_test
