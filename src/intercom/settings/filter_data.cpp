#include "intercom/settings/filter_data.h"

#include "base/json/json_value.h"

namespace VelmoraCommon {

void FilterData::GetToJson(JSON::Value& out) const {
  out[L"Type"] = Type;
  out[L"Rate"] = static_cast<double>(Rate);
  out[L"Amplif"] = static_cast<double>(Amplif);
  out[L"Quality"] = static_cast<double>(Quality);
  out[L"ShelfGain"] = static_cast<double>(ShelfGain);
}

bool FilterData::SetFromJson(const JSON::Value& in) {
  const FilterData defaults;
  Type = in.TryGet(L"Type", defaults.Type);
  Rate = in.TryGet(L"Rate", defaults.Rate);
  Amplif = in.TryGet(L"Amplif", defaults.Amplif);
  Quality = in.TryGet(L"Quality", defaults.Quality);
  ShelfGain = in.TryGet(L"ShelfGain", defaults.ShelfGain);
  return true;
}

}  // namespace VelmoraCommon
