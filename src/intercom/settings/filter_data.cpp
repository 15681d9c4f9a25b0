/*
 * Converts a filter to and from a JSON object under one shared set of keys, with the struct's own
 * initialisers as the fallback when reading.
 */
#include "intercom/settings/filter_data.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::FloatOr;

void FilterData::GetToJson(JSON::Value& out) const {
  out[L"Type"] = Type;
  out[L"Rate"] = static_cast<double>(Rate);
  out[L"Amplif"] = static_cast<double>(Amplif);
  out[L"Quality"] = static_cast<double>(Quality);
  out[L"ShelfGain"] = static_cast<double>(ShelfGain);
}

bool FilterData::SetFromJson(const JSON::Value& in) {
  // Fallbacks come from a fresh object, not from the current members: reading an object without
  // "Rate" into a filter at 300 gives 6000.
  const FilterData defaults;
  Type = in.TryGet(L"Type", defaults.Type);
  Rate = FloatOr(in, L"Rate", defaults.Rate);
  Amplif = FloatOr(in, L"Amplif", defaults.Amplif);
  Quality = FloatOr(in, L"Quality", defaults.Quality);
  ShelfGain = FloatOr(in, L"ShelfGain", defaults.ShelfGain);
  return true;
}

}  // namespace VelmoraCommon
