#pragma once
// How the server's level indicators look and which range of levels they
// show.
// Thread contract: value type; one thread per object (the table is
// read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

enum class LevelIndicatorType : std::uint32_t { Default = 0, Squares = 1 };

extern const cmn::EnumConvert<LevelIndicatorType> LEVEL_INDICATOR_TYPE_CONV;

// The empty text for a value outside the table.
const std::wstring& LevelIndicatorTypeToString(LevelIndicatorType type);
// Default for a text outside the table.
LevelIndicatorType StringToLevelIndicatorType(const std::wstring& text);

struct ServerLevelIndicatorsConfig {
  LevelIndicatorType IndicatorType = LevelIndicatorType::Default;
  std::int32_t MaxLevel = 12;
  std::int32_t MinLevel = -52;

  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped key gives its default; a maximum above 12 reads
  // as 12, a minimum below -52 as -52. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelmoraCommon
