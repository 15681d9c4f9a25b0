#pragma once
// The rotation information of a sound item: six small classification
// numbers (mood, energy, tempo range, texture range; 3 means not set), 168
// day-restriction bytes that the record does not interpret, and a rotation
// date window. JSON writes only what is set; the row and the values map
// carry the numbers and the day restrictions, not the dates.
//
// Day-restriction text: the bytes from the first up to the last one that is
// not 0, two lower-case hexadecimal digits each; all zero gives the empty
// text. JSON and the values map put "0x" in front of a non-empty text.
// Thread contract: owner thread.

#include <array>
#include <cstdint>
#include <string>

#include "mediafiles/elements/db_media_elem_loader.h"
#include "mediafiles/elements/values_map.h"

namespace JSON {
class Value;
}

namespace media {

class PhonoRotatorInfo {
 public:
  static constexpr std::size_t kDayRestrictionBytes = 168;
  static constexpr std::uint32_t kNotSet = 3;
  using DayRestrictions = std::array<std::uint8_t, kDayRestrictionBytes>;

  // Replaces the day restrictions from a text: after a first "0x", each two
  // characters are one byte (a last single character too) read as base 16,
  // up to 168 bytes; the rest are 0. Characters that are not hexadecimal
  // digits read as described in mediafiles/internal/hex_text.h.
  void UpdateDayRestrictions(const std::wstring& text);
  // The day-restriction text without "0x".
  std::wstring GetDayRestrictions() const;

  // "Mood", "Energy", "Tempo", "Tempo_End", "Texture", "Texture_End"
  // (integers taken bit for bit), then "DayRestrictions" (text). The dates
  // keep their values.
  void SetFromDb(DbMediaElemLoaderPtr loader);
  // Each number replaced by an integer from 0 to 4294967295 under its key,
  // kept otherwise; the day restrictions from the "DayRestrictions" string
  // (cleared when it is missing or not a string); the dates from integers,
  // the year flag from a JSON truth value. Throws nothing; always true.
  bool SetFromJson(const JSON::Value& json);
  // Empties `json` into an object with the members that are set.
  void GetToJson(JSON::Value& json) const;
  // The six numbers in decimal (also when 3) and "DayRestrictions" ("NULL"
  // when all bytes are 0).
  ValuesMap GetValuesMap() const;

  std::uint32_t mood = kNotSet;
  std::uint32_t energy = kNotSet;
  std::uint32_t tempoStart = kNotSet;
  std::uint32_t tempoEnd = kNotSet;
  std::uint32_t textureStart = kNotSet;
  std::uint32_t textureEnd = kNotSet;
  std::uint64_t rotationDateAllow = 0;
  std::uint64_t rotationDateDisable = 0;
  bool rotationDateUseYear = false;

 private:
  std::wstring DayRestrictionsWithPrefix() const;

  DayRestrictions dayRestrictions_{};
};

}  // namespace media
