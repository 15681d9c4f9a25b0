// The JSON form of the natural ratio lives with the JSON tree, which the
// time area must not include.
#include "base/json/json_value.h"
#include "base/time/ratio.h"

namespace ratio {

void NaturalRatio32::GetToJson(JSON::Value& value) const {
  value.Clear();
  value[0u] = numerator;
  value[1u] = denominator;
}

namespace {

bool ReadTerm(const JSON::Value& item, std::uint32_t& out) {
  if (item.Type() != JSON::ObjectType_Int) return false;
  const long long v = item;
  if (v < 0 || v > 0xFFFFFFFFLL) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

bool NaturalRatio32::SetFromJson(const JSON::Value& value) {
  if (value.Type() != JSON::ObjectType_Array || value.ArraySize() != 2) return false;
  std::uint32_t num, den;
  if (!ReadTerm(value[0u], num) || !ReadTerm(value[1u], den)) return false;
  numerator = num;
  denominator = den;
  return true;
}

}  // namespace ratio
