/*
 * Moves a rotation record between its fields and three outer forms: a JSON object, a database row
 * and a values map. One table drives the six numbers in all of them, while the day restrictions
 * pass through hexadecimal text both ways. Reading JSON is partly a merge: numbers and dates
 * without a usable member keep their values, but the day restrictions are replaced on each read. A
 * caller that wants only what the JSON says must therefore start from a new record.
 */
#include "mediafiles/elements/phono_rotator_info.h"

#include <algorithm>
#include <optional>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "mediafiles/internal/hex_text.h"

namespace media {
namespace {

constexpr wchar_t kvnm_Mood[] = L"Mood";
constexpr wchar_t kvnm_Energy[] = L"Energy";
constexpr wchar_t kvnm_TempoStart[] = L"TempoStart";
constexpr wchar_t kvnm_TempoEnd[] = L"TempoEnd";
constexpr wchar_t kvnm_TextureStart[] = L"TextureStart";
constexpr wchar_t kvnm_TextureEnd[] = L"TextureEnd";
constexpr wchar_t kvnm_RotationDateAllow[] = L"RotationDateAllow";
constexpr wchar_t kvnm_RotationDateDisable[] = L"RotationDateDisable";
constexpr wchar_t kvnm_RotationDateUseYear[] = L"RotationDateUseYear";
constexpr wchar_t kvnm_DayRestrictions[] = L"DayRestrictions";

// The six numbers with their JSON keys and their columns (the values map
// uses the column names).
struct NumberField {
  std::uint32_t PhonoRotatorInfo::*field;
  const wchar_t* jsonKey;
  const char* column;
};
// The two names differ for the ranges: tempoStart is "TempoStart" in JSON but "Tempo" in the row
// and the values map.
constexpr NumberField kNumbers[] = {
    {&PhonoRotatorInfo::mood, kvnm_Mood, "Mood"},
    {&PhonoRotatorInfo::energy, kvnm_Energy, "Energy"},
    {&PhonoRotatorInfo::tempoStart, kvnm_TempoStart, "Tempo"},
    {&PhonoRotatorInfo::tempoEnd, kvnm_TempoEnd, "Tempo_End"},
    {&PhonoRotatorInfo::textureStart, kvnm_TextureStart, "Texture"},
    {&PhonoRotatorInfo::textureEnd, kvnm_TextureEnd, "Texture_End"},
};

// Only a member that converts to `Read` replaces the field; any other keeps it.
template <class Read, class T>
void ReadIfPresent(const JSON::Value& json, std::wstring_view key, T& field) {
  if (std::optional<Read> value = json.TryGetOpt<Read>(key)) field = static_cast<T>(*value);
}

}  // namespace

void PhonoRotatorInfo::UpdateDayRestrictions(const std::wstring& text) {
  dayRestrictions_.fill(0);
  const std::vector<std::uint8_t> bytes =
      impl::HexPiecesToBytes(text::UTF16_UTF8(text), kDayRestrictionBytes);
  // The limit given to HexPiecesToBytes keeps this copy inside the array, and after a shorter
  // result the zeros of the fill remain.
  std::copy(bytes.begin(), bytes.end(), dayRestrictions_.begin());
}

std::wstring PhonoRotatorInfo::GetDayRestrictions() const {
  auto last = std::find_if(dayRestrictions_.rbegin(), dayRestrictions_.rend(),
                           [](std::uint8_t b) { return b != 0; });
  // The distance from the last byte that is not 0 to rend() counts that byte and all before it.
  // Bytes 1, 0, 2 followed by zeros give 3 and the text "010002"; when all are zero, the search
  // ends at rend() and the count is 0.
  const auto count = static_cast<std::size_t>(dayRestrictions_.rend() - last);
  return text::ASCII_UTF16(impl::BytesToLowerHex(dayRestrictions_.data(), count));
}

// The empty text stays without a prefix because GetToJson and GetValuesMap take an empty result to
// mean that no byte is set.
std::wstring PhonoRotatorInfo::DayRestrictionsWithPrefix() const {
  const std::wstring text = GetDayRestrictions();
  return text.empty() ? text : L"0x" + text;
}

void PhonoRotatorInfo::SetFromDb(DbMediaElemLoaderPtr loader) {
  for (const NumberField& number : kNumbers)
    this->*number.field = static_cast<std::uint32_t>(loader->GetInt(number.column, 0));
  UpdateDayRestrictions(text::UTF8_UTF16(loader->GetText("DayRestrictions", std::string())));
}

bool PhonoRotatorInfo::SetFromJson(const JSON::Value& json) {
  for (const NumberField& number : kNumbers)
    ReadIfPresent<unsigned int>(json, number.jsonKey, this->*number.field);
  UpdateDayRestrictions(json.TryGet<std::wstring>(kvnm_DayRestrictions, std::wstring()));
  ReadIfPresent<unsigned long long>(json, kvnm_RotationDateAllow, rotationDateAllow);
  ReadIfPresent<unsigned long long>(json, kvnm_RotationDateDisable, rotationDateDisable);
  ReadIfPresent<bool>(json, kvnm_RotationDateUseYear, rotationDateUseYear);
  return true;
}

void PhonoRotatorInfo::GetToJson(JSON::Value& json) const {
  json.Clear();
  json.SetTypeObject();
  // A number equal to 3 is left out. A new record that reads the object gets 3 from its default,
  // whereas a record already in use keeps its old number.
  for (const NumberField& number : kNumbers)
    if (this->*number.field != kNotSet) json[number.jsonKey] = this->*number.field;
  const std::wstring days = DayRestrictionsWithPrefix();
  if (!days.empty()) json[kvnm_DayRestrictions] = days;
  if (rotationDateAllow != 0) json[kvnm_RotationDateAllow] = rotationDateAllow;
  if (rotationDateDisable != 0) json[kvnm_RotationDateDisable] = rotationDateDisable;
  if (rotationDateUseYear) json[kvnm_RotationDateUseYear] = 1;
}

ValuesMap PhonoRotatorInfo::GetValuesMap() const {
  ValuesMap map;
  for (const NumberField& number : kNumbers)
    map[number.column] = std::to_wstring(this->*number.field);
  const std::wstring days = DayRestrictionsWithPrefix();
  map["DayRestrictions"] = days.empty() ? kValuesMapNull : days;
  return map;
}

}  // namespace media
