/*
 * Maps the indicator settings to and from JSON, writing the type by name through the conversion
 * table and limiting the level range on reading only.
 */
#include "intercom/settings/level_indicators.h"

#include <algorithm>

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

namespace {

// Both the fallback and the limit for the levels read below.
constexpr std::int32_t kHighestLevel = 12;
constexpr std::int32_t kLowestLevel = -52;

}  // namespace

const cmn::EnumConvert<LevelIndicatorType> LEVEL_INDICATOR_TYPE_CONV({
    {LevelIndicatorType::Default, L"Default"},
    {LevelIndicatorType::Squares, L"Squares"},
});

const std::wstring& LevelIndicatorTypeToString(LevelIndicatorType type) {
  return LEVEL_INDICATOR_TYPE_CONV.Name(type);
}

LevelIndicatorType StringToLevelIndicatorType(const std::wstring& text) {
  return LEVEL_INDICATOR_TYPE_CONV.Value(text);
}

void ServerLevelIndicatorsConfig::GetToJson(JSON::Value& out) const {
  out[L"IndicatorType"] = LevelIndicatorTypeToString(IndicatorType);
  out[L"MaxLevel"] = MaxLevel;
  out[L"MinLevel"] = MinLevel;
}

bool ServerLevelIndicatorsConfig::SetFromJson(const JSON::Value& in) {
  static const std::wstring defaultType = L"Default";
  // A missing type takes the same path as a stored one: the text "Default" goes through the table.
  IndicatorType =
      StringToLevelIndicatorType(intercom::detail::TextOr(in, L"IndicatorType", defaultType));
  // Limited from above only: 20 becomes 12, 5 stays 5.
  MaxLevel = std::min(in.TryGet(L"MaxLevel", kHighestLevel), kHighestLevel);
  // Limited from below only: -80 becomes -52, -40 stays.
  MinLevel = std::max(in.TryGet(L"MinLevel", kLowestLevel), kLowestLevel);
  return true;
}

}  // namespace VelmoraCommon
